#include "ServeLine.h"

#include <algorithm>
#include <map>
#include <optional>

#include "Parsing.h"
#include "Platform.h"
#include "PublishOutput.h"
#include "WatchLog.h"
#include "Words.h"

namespace cli {
namespace {

// Waits are cut in slices so that a stop is seen at once.
constexpr std::int64_t kSliceUs = 100'000;
// A port whose device is not there yet is looked for again this often.
constexpr std::int64_t kResolveEveryUs = 5'000'000;

std::string StationsText(const std::vector<int>& stations) {
    std::string text;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        std::size_t j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1) ++j;
        text += (text.empty() ? "" : ",") + std::to_string(stations[i]);
        if (j > i)
            text += "-" + std::to_string(stations[j]);
        i = j;
    }
    return text;
}

// The line's news as events: the port down and back, a station silent and back.
class EventsOutput : public WatchOutput {
public:
    explicit EventsOutput(EventSink say) : say_(std::move(say)) {}
    std::optional<int> Take(const Reading& r) override {
        if (r.code == kPortError || (Interrupted() && !r.anyValue))
            return std::nullopt;  // a gap of the port, said as the port's
        bool& silent = silent_[r.station];
        if (!r.anyValue && !silent)
            say_(Level::Warning, "station " + std::to_string(r.station) + " silent: " + r.status);
        else if (r.anyValue && silent)
            say_(Level::Info, "station " + std::to_string(r.station) + " back");
        silent = !r.anyValue;
        return std::nullopt;
    }
    void PortDown(const std::string& port, const std::string& reason) override {
        say_(Level::Warning,
             "line down: " + port + ": " + reason + "; tried again, at most 5 s apart");
    }
    void PortBack(const std::string& port) override { say_(Level::Info, "line up: " + port); }

private:
    EventSink say_;
    std::map<int, bool> silent_;
};

// The CSV log, rotated; a row it cannot keep is said with the row, and the service goes on.
class LogOutput : public WatchOutput {
public:
    LogOutput(records::RotatingLog& log, EventSink say) : log_(log), say_(std::move(say)) {}
    std::optional<int> Take(const Reading& r) override {
        if (Interrupted() && !r.anyValue)
            return std::nullopt;
        const std::string row = records::WatchRow(r.time, r.station, r.fields, r.status);
        std::string error, note;
        if (!log_.Append(row, r.timeMs, &error, &note))
            say_(Level::Error, error);
        if (!note.empty())
            say_(Level::Warning, note);
        return std::nullopt;
    }

private:
    records::RotatingLog& log_;
    EventSink say_;
};

// The gateway's clients get the line between two readings: one request at most, so that
// the round keeps its pace and a client waits no longer than a reading.
class GatewayTurn : public WatchOutput {
public:
    explicit GatewayTurn(Gateway& gateway) : gateway_(gateway) {}
    std::optional<int> Take(const Reading&) override {
        gateway_.Step(0);
        return std::nullopt;
    }

private:
    Gateway& gateway_;
};

}  // namespace

ServeLine::ServeLine(const LineConfig& config, const Context& base, EventLog& log)
    : config_(config), ctx_{Io{base.io.out, portWords_, base.io.in}, base.env, {}, {}}, log_(log) {
    ctx_.env.sleep = nullptr;
    ctx_.opt.port = config_.port;
    ctx_.opt.line = config_.line;
    ctx_.opt.timeoutMs = config_.timeoutMs;
    ctx_.opt.retries = config_.retries;
    ctx_.opt.intervalS = config_.intervalS;
    for (const auto& key : config_.keys) rows_.push_back(Parameters::Find(key));
}

ServeLine::~ServeLine() {
    Finish();
}

void ServeLine::Say(Level level, const std::string& text) {
    log_.Say(level, config_.name, text);
}

bool ServeLine::Start(std::string* error) {
    outputs_.push_back(std::make_unique<EventsOutput>(log_.For(config_.name)));
    if (!config_.csv.empty()) {
        csv_ = std::make_unique<records::RotatingLog>(
            config_.csv, records::WatchHeader(config_.keys), config_.rotate, config_.csvSync);
        if (!csv_->Open(error))
            return false;
        outputs_.push_back(std::make_unique<LogOutput>(*csv_, log_.For(config_.name)));
    }
    if (config_.publish) {
        auto link = ctx_.env.mqtt ? ctx_.env.mqtt() : mqtt::MakeMosquittoLink();
        publisher_ = std::make_unique<Publisher>(config_.mqtt, std::move(link),
                                                 log_.For(config_.name), ctx_.env.clock);
        if (!publisher_->Open(error))
            return false;
        outputs_.push_back(std::make_unique<PublishOutput>(*publisher_, rows_));
    }
    if (!config_.gateway.empty()) {
        // The line as the schedule keeps it: a request while it is closed is told so, and the
        // schedule opens it again at its next round.
        const LineCall line = [this](const ByteArray& frame) {
            if (!session_ || !session_->IsOpen()) {
                LineReply closed;
                closed.kind = LineReply::Kind::PortError;
                closed.why = config_.port + " is closed after a failure";
                return closed;
            }
            Transaction t = session_->MakeTransaction(ctx_);
            return AskLine(t, frame);
        };
        gateway_ = std::make_unique<Gateway>(
            GatewayOptions{config_.gateway, config_.gatewayReadOnly}, line,
            [this](const std::string& said) { Say(Level::Info, "gateway: " + said); });
        if (!gateway_->Listen(error))
            return false;
        outputs_.push_back(std::make_unique<GatewayTurn>(*gateway_));
    }
    Say(Level::Info, "serving " + config_.port + " at " + LineText(config_.line) + ", stations " +
                         StationsText(config_.stations) + ", every " +
                         SecondsText(config_.intervalS) + " s" +
                         (csv_ ? ", to " + config_.csv : "") +
                         (publisher_ ? ", to MQTT " + publisher_->StatusTopic() : "") +
                         (gateway_ ? ", Modbus TCP on " + gateway_->Address() : ""));
    resolveDueUs_ = ctx_.env.clock();
    return true;
}

bool ServeLine::Resolve() {
    std::string reason;
    auto s = [&]() -> std::optional<Session> {
        try {
            return Session::Resolve(ctx_, &reason);
        } catch (const PortMissing& missing) {
            // An adapter not plugged in yet: looked for again, as any port that fails; thrown
            // on in the line's thread it would end the whole service.
            reason = missing.text;
            return std::nullopt;
        }
    }();
    // The port layer's words on "Ports" entries, as events.
    std::istringstream words(portWords_.str());
    for (std::string line; std::getline(words, line);)
        if (!line.empty())
            Say(Level::Warning, line.rfind("velta: ", 0) == 0 ? line.substr(7) : line);
    portWords_.str("");
    if (!s) {
        if (reason.rfind("--port ", 0) == 0)
            reason = reason.substr(2);  // the config's key, not an option
        if (reason != unresolved_)
            Say(Level::Warning, "line down: " + reason + "; looked for again every 5 s");
        unresolved_ = reason;
        resolveDueUs_ = ctx_.env.clock() + kResolveEveryUs;
        return false;
    }
    session_.emplace(std::move(*s));
    std::vector<WatchOutput*> to;
    for (const auto& o : outputs_) to.push_back(o.get());
    schedule_ = std::make_unique<WatchSchedule>(ctx_, *session_, rows_, config_.stations, to);
    if (publisher_ && config_.mqtt.haDiscovery)
        schedule_->ReadIds();
    return true;
}

std::int64_t ServeLine::DueUs() const {
    return schedule_ ? schedule_->DueUs() : resolveDueUs_;
}

void ServeLine::Step() {
    if (!schedule_ && !Resolve())
        return;
    schedule_->Round();
}

void ServeLine::Run(const std::atomic<bool>& stop, const std::atomic<unsigned>& hangups) {
    unsigned seenHangups = hangups.load();
    while (!stop.load()) {
        if (const unsigned h = hangups.load(); h != seenHangups) {
            seenHangups = h;
            if (csv_) {
                csv_->Reopen();
                Say(Level::Info, "log file reopened: " + csv_->Path());
            }
        }
        const std::int64_t now = ctx_.env.clock();
        if (now >= DueUs()) {
            Step();
            if (publisher_)
                publisher_->Poll(0);
            continue;
        }
        const std::int64_t slice = std::min(DueUs() - now, kSliceUs);
        if (gateway_) {
            // The clients are waited on; the broker gets its turn after each.
            gateway_->Step(static_cast<int>(std::min<std::int64_t>(slice, 20'000) / 1000));
            if (publisher_)
                publisher_->Poll(0);
        } else if (publisher_)
            publisher_->Poll(static_cast<int>((slice + 999) / 1000));
        else
            SleepSliceUs(slice);
    }
    Finish();
}

void ServeLine::Finish() {
    schedule_.reset();
    outputs_.clear();
    gateway_.reset();
    if (publisher_) {
        publisher_->Stop(300);
        publisher_.reset();
    }
    if (csv_)
        csv_->Close();
    if (session_)
        session_->Close();
    session_.reset();
}

}  // namespace cli
