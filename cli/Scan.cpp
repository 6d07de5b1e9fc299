// scan: every port and line setting; at each, every station of the list (or the station-0
// probe), each given only the time its reply takes, learned from the modules that answer.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "Command.h"
#include "Global.h"
#include "Parameters.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "Registers.h"
#include "RemoteEntry.h"

namespace cli {
namespace {

// What a module needs between the end of a request and its first reply byte, with room for a
// loaded machine, until the modules that answer have shown what they need; the line time of
// the exchange comes on top.
constexpr int kTurnaroundUs = 20000;
// Beyond the slowest turnaround seen: a quarter of it again and this much. A reply later than
// that is no loss: it is laid on its sender, who is asked again at the full time-out.
constexpr int kLearnedMarginUs = 500;
// After the last request, replies that the short waits missed are awaited as long as the
// window gives a candidate of its own scan (its probe's line time 4.5 times over, at least
// 100 ms, counted as the window counts it: from the moment the probe is handed to the port),
// so velta finds every module that the window would; a --timeout given is waited whole, from
// the request's last byte.
constexpr int kWindowWaitFloorMs = 100;
// The module's rates that this console opens, fast ones first: their waits are the shortest.
std::vector<int> DefaultBauds() {
    std::vector<int> bauds;
    for (const Parameters::Entry& e : Parameters::Find("baud")->entries)
        if (e.settable && e.rate > 0)
            bauds.insert(bauds.begin(), e.rate);
    return bauds;
}
// A read request, in characters.
constexpr int kRequestChars = 8;

// Each station is asked for its temperature and its address in one read, so that a module
// found needs only the read of its ID to confirm it. A module that refuses the pair is asked
// for its address alone.
static_assert(Registers::StationAddress == Registers::Temperature + 1);
Requests::Request ProbeOf(int station) {
    return Requests::ReadRunOf(Registers::Temperature, 2, static_cast<std::uint8_t>(station));
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const auto comma = text.find(',', pos);
        parts.push_back(text.substr(pos, comma == std::string::npos ? comma : comma - pos));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return parts;
}

std::vector<int> PortList(const std::string& text) {
    const auto port = [](const std::string& s) -> std::optional<int> {
        if (const int n = serial::PortNumberOfKey(s))
            return n;
        if (const auto n = Whole(s, 1, serial::kMaxPort))
            return static_cast<int>(*n);
        return std::nullopt;
    };
    std::vector<int> out;
    std::string bad;
    if (!ParseList(text, port, &out, &bad))
        throw UsageError{"--ports: '" + bad + "' is not a port, COM<n> or range n-m of 1..100"};
    return out;
}

// What the options ask to try on every port.
struct ScanPlan {
    std::vector<LineSettings> lines;
    std::vector<int> stations;  // the list, or the one probe station (0 by default)
    bool list = false;          // --stations: report every station that answers
};

ScanPlan ScanPlanOf(const Context& ctx) {
    std::vector<int> bauds = DefaultBauds();
    if (!ctx.opt.bauds.empty()) {
        bauds.clear();
        for (const std::string& b : Split(ctx.opt.bauds)) {
            const auto v = Whole(b, 1, 10000000);
            if (!v || Global::GetBaudCode(static_cast<int>(*v)) < 0)
                throw UsageError{"--bauds: '" + b + "' is not a rate this console opens"};
            bauds.push_back(static_cast<int>(*v));
        }
    }
    std::vector<int> parities{0};
    if (!ctx.opt.parities.empty()) {
        parities.clear();
        for (const std::string& p : Split(ctx.opt.parities)) {
            const auto code = ParityOf(p);
            if (!code)
                throw UsageError{"--parity: '" + p + "': none, odd, even, mark or space"};
            parities.push_back(*code);
        }
    }
    std::vector<int> stops{1};
    if (!ctx.opt.stopBits.empty()) {
        stops.clear();
        for (const std::string& s : Split(ctx.opt.stopBits)) {
            const auto v = Whole(s, 1, 2);
            if (!v)
                throw UsageError{"--stop-bits: '" + s + "': 1 or 2"};
            stops.push_back(static_cast<int>(*v));
        }
    }
    ScanPlan plan;
    for (int stop : stops)
        for (int parity : parities)
            for (int baud : bauds) plan.lines.push_back({baud, parity, stop});
    plan.list = !ctx.opt.stations.empty();
    // Station 0 reaches any one module; a slave that keeps silent on 0 is asked by its own.
    // Never 0 with a list: every module on the line would answer it at once.
    plan.stations =
        plan.list ? ctx.opt.stations : std::vector<int>{ctx.opt.stationGiven ? ctx.opt.station : 0};
    return plan;
}

// One port to scan.
struct ScanPort {
    serial::PCommApi* api;
    int port;
    std::string name, device;
    // Behind raw TCP or a Modbus TCP gateway the line settings are the server's: only
    // stations are tried.
    bool serverLine;
};

struct Module {
    int station;
    std::uint16_t id;
    std::optional<std::uint16_t> temperature;  // raw; nullopt when its read failed
};

// The scan of one port at one line setting.
class LineScan {
public:
    LineScan(const Context& ctx, const ScanPort& target, const LineSettings& line,
             std::int64_t* learnedUs)
        : ctx_(ctx), target_(target), line_(line), learnedUs_(*learnedUs) {
        state_->remote = !serial::EntryScheme(target_.device).empty();
        state_->matched = serial::RepliesMatched(target_.device);
    }

    // The modules that answered and confirmed; false on a port error (the failure in *error).
    bool Run(const std::vector<int>& stations, std::vector<Module>* found, std::string* error);

private:
    std::int64_t ShortWaitUs() const;
    // Reads what waits in the input, to be laid on whom it came from.
    void Discard();
    Transaction Make(int timeoutMs, int retries);
    // Frames received that were not the answer to asked: someone answered late.
    void Strays(int asked);
    // False, with the reason kept, when the exchange met a port error.
    bool PortError(const Exchange& ex);
    // A probe's answer: the station that gave it and the temperature it carried.
    void Answered(int station, const Requests::Request& asked, const Exchange& ex);

public:
    // Stations whose replies said two modules answer there.
    const std::set<int>& TwoModules() const { return twoModules_; }

private:
    // The steps: each station at the short wait; the wait for a reply to the last one; the
    // late ones again at the full time-out; the ID read that confirms each.
    bool AskEach(const std::vector<int>& stations);
    void WaitForTheLast();
    bool AskLateAgain(Transaction& full);
    bool Confirm(Transaction& full, std::vector<Module>* found);

    const Context& ctx_;
    const ScanPort& target_;
    const LineSettings line_;
    std::int64_t& learnedUs_;  // the slowest turnaround seen on this port; -1: none yet
    std::vector<ByteArray> frames_;
    // Shared by the transactions of this setting: the silence after the line's last byte.
    std::shared_ptr<LineState> state_ = std::make_shared<LineState>();
    std::set<int> listed_;
    std::vector<int> answered_;
    std::map<int, std::uint16_t> temperatures_;  // raw, from the probe's answer
    std::set<int> refusedPair_;                  // asked for the address alone
    int lastSilent_ = -1;
    std::int64_t lastAskedUs_ = 0;  // when the last request of the list went out
    std::set<int> late_;
    std::set<int> twoModules_;
    std::string error_;
};

std::int64_t LineScan::ShortWaitUs() const {
    // Behind a Modbus TCP gateway a late reply never comes through to be laid on its sender:
    // each station gets the whole time-out, and the gateway's own answer for a silent one
    // ends its wait.
    if (state_->matched)
        return std::int64_t{ctx_.opt.timeoutMs} * 1000;
    int allowanceUs = kTurnaroundUs;
    if (learnedUs_ >= 0)
        allowanceUs = static_cast<int>(
            std::min<std::int64_t>(allowanceUs, learnedUs_ + learnedUs_ / 4 + kLearnedMarginUs));
    // A wait never longer than the time-out the options give; to the microsecond, since
    // each of some 240 silent stations would otherwise wait up to a millisecond more.
    return std::min(LineTimeUs(line_, kRequestChars + 1) + allowanceUs, ctx_.opt.timeoutMs * 1000);
}

void LineScan::Discard() {
    ByteArray bytes;
    std::uint8_t buf[256];
    while (target_.api->sio_wait(target_.port, 0) > 0) {
        const int n = target_.api->sio_read(target_.port, buf, static_cast<int>(sizeof buf));
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    if (!bytes.empty())
        frames_.push_back(bytes);
}

Transaction LineScan::Make(int timeoutMs, int retries) {
    const Trace verbose = MakeTrace(ctx_);
    Transaction t(*target_.api, target_.port, line_, timeoutMs, retries, ctx_.env.clock,
                  [this, verbose](bool sent, const ByteArray& bytes, const std::string& n) {
                      if (!sent)
                          frames_.push_back(bytes);
                      if (verbose)
                          verbose(sent, bytes, n);
                  });
    t.SetState(state_);
    if (ctx_.env.sleep)
        t.SetSleep(
            [this](std::int64_t us) { ctx_.env.sleep(static_cast<int>((us + 999) / 1000)); });
    return t;
}

void LineScan::Strays(int asked) {
    for (const ByteArray& f : frames_) {
        const int from = ReplyDecoder::StationOf(f) ? *ReplyDecoder::StationOf(f) : -1;
        if (from == asked && asked != 0)
            continue;
        // A whole frame names who sent it; anything else is laid on the last one silent.
        if (f.size() >= 5 && Module1::CheckCRC(f, static_cast<int>(f.size())) &&
            listed_.count(from))
            late_.insert(from);
        else if (lastSilent_ >= 0)
            late_.insert(lastSilent_);
    }
    frames_.clear();
}

bool LineScan::PortError(const Exchange& ex) {
    if (ex.twoModulesAt)
        twoModules_.insert(*ex.twoModulesAt);
    if (ex.outcome != Outcome::PortError)
        return false;
    error_ = ex.Reason();
    return true;
}

void LineScan::Answered(int station, const Requests::Request& asked, const Exchange& ex) {
    const int at = station == 0 ? ex.result.raw : station;
    answered_.push_back(at);
    if (const auto t = ReplyDecoder::RegisterOf(asked, ex.reply, Registers::Temperature))
        temperatures_[at] = *t;
}

bool LineScan::AskEach(const std::vector<int>& stations) {
    const Parameters::Row& stationRow = *Parameters::Find("station");
    // What the last candidate left on the line belongs to none of these requests.
    Discard();
    frames_.clear();
    Transaction quick = Make(ctx_.opt.timeoutMs, 0);
    for (int station : stations) {
        if (Interrupted())
            return true;
        Discard();
        Strays(-1);
        quick.SetTimeoutUs(ShortWaitUs());
        // A reply names its station: one that comes late is laid on its sender and asked
        // again.
        const std::int64_t start = ctx_.env.clock();
        lastAskedUs_ = start;
        const Requests::Request probe = ProbeOf(station);
        const Exchange ex = quick.Run(stationRow, probe);
        if (PortError(ex))
            return false;
        if (ex.outcome == Outcome::Answered) {
            // The module's turnaround: what the exchange took beyond the bytes on the line.
            const std::int64_t took =
                ctx_.env.clock() - start -
                LineTimeUs(line_, kRequestChars + static_cast<int>(ex.reply.size()));
            learnedUs_ = std::max(learnedUs_, std::max<std::int64_t>(took, 0));
            Answered(station, probe, ex);
            frames_.pop_back();  // the answer itself
        } else if (ex.outcome == Outcome::Refused) {
            // Someone is there: asked again, for the address alone.
            refusedPair_.insert(station);
            late_.insert(station);
            frames_.pop_back();
        }
        // What came during this exchange and was not its answer is the earlier ones'.
        Strays(station);
        if (ex.outcome == Outcome::NoAnswer)
            lastSilent_ = station;
    }
    return true;
}

void LineScan::WaitForTheLast() {
    // Every reply given within the time-out of its request has come once the time-out of the
    // last request has passed: a loaded machine or a slow server delays replies past the short
    // waits, and each one that comes in that time is laid on its sender, so that none is lost.
    if (lastSilent_ < 0 || state_->matched)
        return;
    const std::int64_t requestUs = LineTimeUs(line_, kRequestChars);
    const std::int64_t windowUs =
        std::max<std::int64_t>(kWindowWaitFloorMs * 1000, requestUs * 9 / 2);
    const std::int64_t timeoutUs = std::int64_t{ctx_.opt.timeoutMs} * 1000;
    // The window's wait holds the request's own line time (at 1200 baud 67 of its 300 ms):
    // counted again after the last byte, it would wait longer than the window does.
    const std::int64_t deadline =
        lastAskedUs_ +
        (ctx_.opt.timeoutGiven ? requestUs + timeoutUs : std::min(windowUs, requestUs + timeoutUs));
    const int gapMs = (PieceGapUs(line_, *state_) + 999) / 1000;
    std::uint8_t buf[256];
    for (std::int64_t left; !Interrupted() && (left = deadline - ctx_.env.clock()) > 0;) {
        if (target_.api->sio_wait(target_.port, static_cast<int>((left + 999) / 1000)) <= 0)
            return;
        // The whole frame that has begun, up to the silence that ends it.
        ByteArray bytes;
        do {
            const int n = target_.api->sio_read(target_.port, buf, static_cast<int>(sizeof buf));
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buf, buf + n);
        } while (bytes.size() < 256 && target_.api->sio_wait(target_.port, gapMs) > 0);
        if (bytes.empty())
            return;
        frames_.push_back(bytes);
        Strays(-1);
    }
}

bool LineScan::AskLateAgain(Transaction& full) {
    const Parameters::Row& stationRow = *Parameters::Find("station");
    for (int station : late_) {
        if (Interrupted() || std::count(answered_.begin(), answered_.end(), station))
            continue;
        Discard();
        Requests::Request asked = ProbeOf(station);
        Exchange ex;
        if (!refusedPair_.count(station)) {
            ex = full.Run(stationRow, asked);
            if (PortError(ex))
                return false;
        }
        if (refusedPair_.count(station) || ex.outcome == Outcome::Refused) {
            asked = Requests::ReadOf(stationRow, static_cast<std::uint8_t>(station));
            ex = full.Run(stationRow, asked);
            if (PortError(ex))
                return false;
        }
        if (ex.outcome == Outcome::Answered)
            Answered(station, asked, ex);
    }
    frames_.clear();
    // In the order of the stations, however late each answered.
    std::sort(answered_.begin(), answered_.end());
    return true;
}

bool LineScan::Confirm(Transaction& full, std::vector<Module>* found) {
    const Parameters::Row& idRow = *Parameters::Find("random_id");
    const Parameters::Row& temperatureRow = *Parameters::Find("temperature");
    // A second exchange at the same settings confirms the first: a reply that belonged to
    // something else, or noise that looked like one, does not read the ID as well.
    for (int station : answered_) {
        if (Interrupted())
            break;
        const auto at = static_cast<std::uint8_t>(station);
        Discard();
        const Exchange id = full.Run(idRow, Requests::ReadOf(idRow, at));
        if (PortError(id))
            return false;
        if (id.outcome != Outcome::Answered) {
            if (ctx_.opt.verbose)
                ctx_.io.err << target_.name << " " << LineText(line_) << ": station " << station
                            << " answered, but not its ID (" << id.Reason() << "): not counted\n";
            continue;
        }
        std::optional<std::uint16_t> temperature;
        if (const auto known = temperatures_.find(station); known != temperatures_.end()) {
            temperature = known->second;
        } else {
            const Exchange t = full.Run(temperatureRow, Requests::ReadOf(temperatureRow, at));
            if (PortError(t))
                return false;
            if (t.outcome == Outcome::Answered)
                temperature = t.result.raw;
        }
        found->push_back({station, id.result.raw, temperature});
    }
    return true;
}

bool LineScan::Run(const std::vector<int>& stations, std::vector<Module>* found,
                   std::string* error) {
    listed_ = std::set<int>(stations.begin(), stations.end());
    if (!AskEach(stations)) {
        *error = error_;
        return false;
    }
    WaitForTheLast();
    if (ctx_.opt.secondPass && !Interrupted()) {
        // What a lossy line dropped the first time: the silent ones once more, as before.
        std::vector<int> again;
        for (int station : stations)
            if (!std::count(answered_.begin(), answered_.end(), station) && !late_.count(station) &&
                !(station == 0 && !answered_.empty()))
                again.push_back(station);
        if (!again.empty() && !AskEach(again)) {
            *error = error_;
            return false;
        }
        WaitForTheLast();
    }
    Transaction full = Make(ctx_.opt.timeoutMs, ctx_.opt.retries);
    if (!AskLateAgain(full) || !Confirm(full, found)) {
        *error = error_;
        return false;
    }
    return true;
}

std::string ComName(int port) {
    return "COM" + std::to_string(port);
}

// The ports to scan: --port P, --ports LIST or every port of the map.
std::vector<ScanPort> PortsToScan(const Context& ctx, std::unique_ptr<Session>& session,
                                  std::shared_ptr<serial::PCommApi>& map, Json& skipped) {
    std::vector<ScanPort> targets;
    const auto serverLine = [](const std::string& device) {
        return serial::LineSetByServer(device);
    };
    if (!ctx.opt.port.empty()) {
        if (!ctx.opt.ports.empty())
            throw UsageError{"give --port or --ports, not both"};
        std::string error;
        auto resolved = Session::Resolve(ctx, &error);
        if (!resolved)
            throw UsageError{error};
        session = std::make_unique<Session>(std::move(*resolved));
        const std::string device = session->Device();
        targets.push_back(
            {&session->Api(), session->Port(), session->Name(), device, serverLine(device)});
        return targets;
    }
    map = PortMapLayer(ctx);
    std::vector<int> ports;
    if (ctx.opt.ports.empty()) {
        for (int n = 1; n <= serial::kMaxPort; ++n)
            if (!map->sio_portpath(n).empty())
                ports.push_back(n);
    } else {
        ports = PortList(ctx.opt.ports);
    }
    for (int n : ports) {
        const std::string device = map->sio_portpath(n);
        if (device.empty()) {
            Json o = Json::Object();
            o["port"] = ComName(n);
            o["reason"] = "no such port";
            skipped.Append(o);
            if (ctx.opt.verbose)
                ctx.io.err << ComName(n) << " not scanned: no such port\n";
            continue;
        }
        targets.push_back({map.get(), n, ComName(n), device, serverLine(device)});
    }
    return targets;
}

Json ModuleJson(const ScanPort& target, const std::optional<LineSettings>& line, const Module& m) {
    Json o = Json::Object();
    o["port"] = target.name;
    o["device"] = target.device;
    if (line) {
        o["baud"] = line->baud;
        o["parity"] = ParityName(line->parity);
        o["stop_bits"] = line->stopBits;
        o["line"] = LineText(*line);
    } else {
        // Never a rate this console did not set.
        o["baud"] = nullptr;
        o["line"] = nullptr;
        o["line_set_by"] = "server";
    }
    o["station"] = m.station;
    o["id"] = m.id;
    const Parameters::Row& temperature = *Parameters::Find("temperature");
    o["temperature"] = m.temperature ? ValueJson(temperature, *m.temperature) : Json();
    return o;
}

std::vector<std::string> ModuleRow(const ScanPort& target, const std::optional<LineSettings>& line,
                                   const Module& m) {
    const Parameters::Row& temperature = *Parameters::Find("temperature");
    return {target.name,
            target.device,
            line ? LineText(*line) : "server's",
            std::to_string(m.station),
            std::to_string(m.id),
            m.temperature ? ValueWithUnit(temperature, *m.temperature) : "?"};
}

// What the scan has found and left out so far.
struct Tally {
    Json found = Json::Array(), skipped = Json::Array(), twoModules = Json::Array();
    std::vector<std::vector<std::string>> table = {
        {"PORT", "DEVICE", "LINE", "STATION", "ID", "TEMPERATURE"}};
    int candidates = 0;
    int scanned = 0;  // ports scanned through, without a port error

    void Skip(const Context& ctx, const ScanPort& target, const std::string& why) {
        Json o = Json::Object();
        o["port"] = target.name;
        o["device"] = target.device;
        o["reason"] = why;
        skipped.Append(o);
        if (!ctx.opt.json || ctx.opt.verbose)
            ctx.io.err << target.name << " (" << target.device << ") not scanned: " << why << "\n";
    }
};

// Every line setting of the plan on one open port, until the probe's first module.
void ScanOpenPort(const Context& ctx, const ScanPlan& plan, const ScanPort& target, Tally& tally) {
    if (target.serverLine && !ctx.opt.json)
        ctx.io.err << target.name << " (" << target.device
                   << "): the line settings are the server's; velta does not choose the rate "
                      "and tries only the stations\n";
    // Behind a raw server: one pass, timed as for the first rate asked.
    const std::vector<LineSettings> lines =
        target.serverLine ? std::vector<LineSettings>{plan.lines.front()} : plan.lines;
    std::int64_t learnedUs = -1;
    bool foundHere = false;
    for (const LineSettings& line : lines) {
        // The station-0 probe stops at the first module of the port; a list goes on.
        if (Interrupted() || (foundHere && !plan.list))
            break;
        ++tally.candidates;
        serial::PortFailure failure;
        if (!target.serverLine && !SetUpLine(*target.api, target.port, line, &failure)) {
            if (ctx.opt.verbose)
                ctx.io.err << target.name << " " << LineText(line) << ": " << FailureText(failure)
                           << "\n";
            continue;
        }
        std::vector<Module> modules;
        std::string error;
        LineScan scan(ctx, target, line, &learnedUs);
        const bool ok = scan.Run(plan.stations, &modules, &error);
        if (ctx.opt.verbose)
            ctx.io.err << target.name << " " << LineText(line) << ": " << modules.size()
                       << " answered\n";
        const std::optional<LineSettings> shown =
            target.serverLine ? std::nullopt : std::optional(line);
        for (int station : scan.TwoModules()) {
            Json o = Json::Object();
            o["port"] = target.name;
            o["line"] = shown ? Json(LineText(line)) : Json();
            o["station"] = station;
            tally.twoModules.Append(o);
            ctx.io.err << target.name << " " << (shown ? LineText(line) : "server's line")
                       << ": two modules at station " << station << "?\n";
        }
        for (const Module& m : modules) {
            tally.found.Append(ModuleJson(target, shown, m));
            tally.table.push_back(ModuleRow(target, shown, m));
            foundHere = true;
        }
        if (!ok) {
            tally.Skip(ctx, target, "port error: " + error);
            return;
        }
    }
    ++tally.scanned;
}

void ScanPortOf(const Context& ctx, const ScanPlan& plan, const ScanPort& target, Tally& tally) {
    if (target.api->sio_open(target.port) < 0) {
        tally.Skip(ctx, target, FailureText(target.api->sio_failure(target.port)));
        return;
    }
    ScanOpenPort(ctx, plan, target, tally);
    target.api->sio_close(target.port);
}

// Entries that reach one device are scanned one after the other: a link and its target, and
// every remote entry (two may reach one server's line, which takes one client at a time).
std::string DeviceKey(const std::string& device) {
    if (!serial::EntryScheme(device).empty())
        return "remote";
#ifdef _WIN32
    // A COM port's name is its device; resolving it could open the port.
    return device;
#else
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(device, ec);
    return ec ? device : canonical.string();
#endif
}

// Different devices are scanned at once, each group in a thread with a port layer of its own,
// so that a silent port's waits run beside the others' instead of before them. Each port's
// findings and words are kept apart and given in the order of the ports, as one after the
// other would give them.
void ScanAtOnce(const Context& ctx, const ScanPlan& plan, serial::PortLayer& layer,
                const std::vector<ScanPort>& targets, Tally& tally) {
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < targets.size(); ++i)
        groups[DeviceKey(targets[i].device)].push_back(i);
    const serial::PortPaths paths = layer.Map();
    std::vector<Tally> tallies(targets.size());
    std::vector<std::ostringstream> words(targets.size());
    // A failure in a thread is raised here, as one port after the other would have raised it.
    std::vector<std::exception_ptr> failed(groups.size());
    std::vector<std::thread> threads;
    for (const auto& [key, members] : groups) {
        std::exception_ptr* failure = &failed[threads.size()];
        threads.emplace_back([&, members = members, failure] {
            try {
                serial::PortLayer own(paths);
                for (std::size_t i : members) {
                    if (Interrupted())
                        break;
                    const Context local{
                        {ctx.io.out, words[i], ctx.io.in}, ctx.env, ctx.opt, ctx.args};
                    ScanPort target = targets[i];
                    target.api = &own;
                    ScanPortOf(local, plan, target, tallies[i]);
                }
            } catch (...) {
                *failure = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failed)
        if (f)
            std::rethrow_exception(f);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Tally& t = tallies[i];
        ctx.io.err << words[i].str();
        for (const auto& v : t.found.Items()) tally.found.Append(v);
        for (const auto& v : t.skipped.Items()) tally.skipped.Append(v);
        for (const auto& v : t.twoModules.Items()) tally.twoModules.Append(v);
        tally.table.insert(tally.table.end(), t.table.begin() + 1, t.table.end());
        tally.candidates += t.candidates;
        tally.scanned += t.scanned;
    }
}

int Report(const Context& ctx, const Tally& tally, std::size_t ports, double elapsedMs) {
    if (ctx.opt.json) {
        Json doc = Json::Object();
        doc["command"] = "scan";
        doc["modules"] = tally.found;
        doc["skipped"] = tally.skipped;
        doc["two_modules"] = tally.twoModules;
        doc["candidates"] = tally.candidates;
        doc["elapsed_ms"] = elapsedMs;
        PrintJson(ctx.io.out, doc);
    } else if (tally.found.Size() == 0) {
        ctx.io.out << "No module answered (" << tally.candidates << " line settings on " << ports
                   << " ports).\n";
    } else {
        PrintTable(ctx.io.out, tally.table);
    }
    // A station two modules share answers for neither: the bus needs a look.
    if (tally.twoModules.Size() != 0)
        return kNoAnswer;
    if (tally.found.Size() != 0)
        return kDone;
    // No port could be scanned through: that is the ports' fault, not the modules'.
    return tally.scanned == 0 && tally.skipped.Size() != 0 ? kPortError : kNoAnswer;
}

}  // namespace

int CmdScan(Context& ctx) {
    if (!ctx.args.empty())
        throw UsageError{"scan takes no arguments ('" + Shown(ctx.args[0]) + "')"};
    const ScanPlan plan = ScanPlanOf(ctx);
    std::unique_ptr<Session> session;
    std::shared_ptr<serial::PCommApi> map;
    Tally tally;
    const std::vector<ScanPort> targets = PortsToScan(ctx, session, map, tally.skipped);
    const auto ports = targets.size() + tally.skipped.Size();

    const std::int64_t started = ctx.env.clock();
    // Only the console's own port layer is known to keep one device's calls apart from
    // another's; a layer given to velta is scanned through one port at a time.
    auto* layer = dynamic_cast<serial::PortLayer*>(map.get());
    if (layer && targets.size() > 1) {
        ScanAtOnce(ctx, plan, *layer, targets, tally);
    } else {
        for (const ScanPort& target : targets) {
            if (Interrupted())
                break;
            ScanPortOf(ctx, plan, target, tally);
        }
    }
    return Report(ctx, tally, ports, (ctx.env.clock() - started) / 1000.0);
}

}  // namespace cli
