// Which port --port names, and opening it at the line settings.

#include <QJsonDocument>
#include <QString>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <iomanip>
#include <map>
#include <set>

#include "Command.h"
#include "Global.h"
#include "Platform.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "Registers.h"
#include "RemoteEntry.h"

namespace cli {
namespace {

// The window's settings store holds the port map that both front ends use.
constexpr char kConsoleApp[] = "velta-console";

// "COM<n>" in any letter case or the bare n, as --ports takes them, n 1..100; else 0.
int ComNumber(const std::string& text) {
    if (!text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int n = std::stoi(text);
        return n >= 1 && n <= serial::kMaxPort ? n : 0;
    }
    return serial::PortNumberOfKey(text);
}

// socket://HOST:PORT is what other serial tools call a raw TCP port.
std::string RemoteForm(const std::string& given) {
    constexpr std::string_view kSocket = "socket://";
    return given.starts_with(kSocket) ? "tcp://" + given.substr(kSocket.size()) : given;
}

int ModeOf(const LineSettings& line) {
    static constexpr int kParity[] = {serial::mode::kParityNone, serial::mode::kParityOdd,
                                      serial::mode::kParityEven, serial::mode::kParityMark,
                                      serial::mode::kParitySpace};
    return serial::mode::kData8 | (line.stopBits == 2 ? serial::mode::kStop2 : 0) |
           kParity[std::clamp(line.parity, 0, 4)];
}

}  // namespace

void Context::Sleep(int ms) const {
    if (env.sleep) {
        env.sleep(ms);
        return;
    }
    // In slices, so that Ctrl-C ends a long pause at once.
    const std::int64_t end = SteadyUs() + static_cast<std::int64_t>(ms) * 1000;
    while (!Interrupted()) {
        const std::int64_t left = end - SteadyUs();
        if (left <= 0)
            break;
        SleepSliceUs(std::min<std::int64_t>(left, 50000));
    }
}

std::string ParityName(int code) {
    static constexpr const char* kNames[] = {"none", "odd", "even", "mark", "space"};
    return code >= 0 && code <= 4 ? kNames[code] : "?";
}

std::optional<int> ParityOf(const std::string& text) {
    for (int code = 0; code <= 4; ++code)
        if (ParityName(code) == text)
            return code;
    return std::nullopt;
}

std::string LineText(const LineSettings& line) {
    static constexpr char kLetters[] = "NOEMS";
    return std::to_string(line.baud) + " 8" + kLetters[std::clamp(line.parity, 0, 4)] +
           std::to_string(line.stopBits);
}

namespace {

std::string SettingName(serial::LineSetting setting) {
    switch (setting) {
        case serial::LineSetting::Rate:
            return "rate";
        case serial::LineSetting::DataBits:
            return "data bits";
        case serial::LineSetting::Parity:
            return "parity";
        case serial::LineSetting::StopBits:
            return "stop bits";
        case serial::LineSetting::None:
            break;
    }
    return "";
}

bool SameWords(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A failure the kind and the system's words tell alone (a local device).
std::string KindText(const serial::PortFailure& f) {
    std::string text;
    switch (f.kind) {
        case serial::PortError::Permission:
            text = Words().permission;
            break;
        case serial::PortError::Busy:
            text = "held by another program";
            break;
        case serial::PortError::Gone:
            text = Words().gone;
            break;
        case serial::PortError::BadSetting:
            text = "the device does not take the line settings";
            break;
        case serial::PortError::Other:
        case serial::PortError::None:
            break;
    }
    if (!f.text.empty() && !SameWords(text, f.text))
        text += text.empty() ? f.text : ": " + f.text;
    return text.empty() ? "port error" : text;
}

}  // namespace

std::string FailureText(const serial::PortFailure& f) {
    using serial::PortFault;
    const std::string server = "the server at " + f.address;
    const std::string within = " within " + std::to_string(f.ms) + " ms";
    switch (f.fault) {
        case PortFault::None:
            break;
        case PortFault::NoEntry:
            return "no such port";
        case PortFault::NoBackend:
            return "this build cannot open " + f.address;
        case PortFault::AlreadyOpen:
            return "already open";
        case PortFault::BadEntry:
            return "not a remote port: " + f.address + " (tcp://HOST:PORT or rfc2217://HOST:PORT)";
        case PortFault::BadArgument:
            return "invalid argument";
        case PortFault::NoSuchHost:
            return "cannot look up the host of " + f.address + ": " + f.text;
        case PortFault::ConnectTimeout:
            return "no connection to " + f.address + within;
        case PortFault::ConnectFailed:
            return "cannot connect to " + f.address + ": " + f.text;
        case PortFault::Closed:
            return server + " closed the connection" + (f.peer.empty() ? "" : ": " + f.peer);
        case PortFault::Broken:
            return "the connection to " + f.address + " failed: " + f.text +
                   (f.peer.empty() ? "" : " (" + f.peer + ")");
        case PortFault::NotReading:
            return server + " takes no data (more than " + std::to_string(f.asked) +
                   " bytes wait to be sent)";
        case PortFault::NotTelnet:
            return server +
                   " closed the connection during the Telnet negotiation (not an RFC 2217 "
                   "server?)" +
                   (f.peer.empty() ? "" : ": " + f.peer);
        case PortFault::NoNegotiation:
            return server + " did not answer the RFC 2217 negotiation" + within;
        case PortFault::OptionRefused:
            return server + " refused the RFC 2217 COM port option or binary transmission";
        case PortFault::NoAnswer:
            return server + " did not answer" +
                   (f.setting == serial::LineSetting::None
                        ? std::string()
                        : " the " + SettingName(f.setting) + " setting") +
                   within;
        case PortFault::NotTaken:
            return server + " does not take " + SettingName(f.setting) + " " +
                   std::to_string(f.asked) + " (it answered " + std::to_string(f.answered) + ")";
        case PortFault::WriteTimeout:
            return "writing to " + f.address + " timed out after " + std::to_string(f.ms) + " ms";
    }
    return KindText(f);
}

std::string EntryFaultText(serial::EntryFault fault) {
    switch (fault) {
        case serial::EntryFault::NotADevice:
            return Words().notADevice;
        case serial::EntryFault::NoBackend:
            return "no such kind of port in this build (it serves tcp:// and rfc2217://)";
        case serial::EntryFault::BadAddress:
            return "not tcp://HOST:PORT or rfc2217://HOST:PORT";
    }
    return "cannot be used";
}

std::string UnusableText(int port, const serial::UnusableEntry& u) {
    return "the \"Ports\" entry COM" + std::to_string(port) + "=" + u.entry +
           " cannot be used: " + EntryFaultText(u.fault);
}

std::shared_ptr<serial::PCommApi> PortMapLayer(const Context& ctx, int quiet) {
    if (ctx.env.api)
        return ctx.env.api;
    // Said each time the map is read, so an entry never vanishes without a word.
    for (const auto& [n, u] : serial::UnusableEntries(kConsoleApp))
        if (n != quiet)
            ctx.io.err << "velta: " << UnusableText(n, u) << "\n";
    return std::make_shared<serial::PortLayer>(serial::BuildPortMap(kConsoleApp));
}

bool SetUpLine(serial::PCommApi& api, int port, const LineSettings& line,
               serial::PortFailure* failure) {
    const int code = Global::GetBaudCode(line.baud);
    if (code < 0 || api.sio_ioctl(port, code, ModeOf(line)) < 0 || api.sio_flowctrl(port, 0) < 0 ||
        api.sio_DTR(port, 1) < 0 || api.sio_RTS(port, 1) < 0 ||
        api.sio_SetWriteTimeouts(port, 1000) < 0) {
        if (failure)
            *failure = api.sio_failure(port);
        return false;
    }
    return true;
}

std::optional<Session> Session::Resolve(const Context& ctx, std::string* error) {
    Session s;
    const std::string given = RemoteForm(ctx.opt.port);
    const int com = ComNumber(given);
    if (!given.empty() && com == 0) {
        // A path or a remote entry of its own, outside the port map.
        if (serial::EntryScheme(given).empty()) {
            if (!IsLocalDevice(given)) {
                std::error_code ec;
                *error = "--port " + given + ": " +
                         (std::filesystem::exists(given, ec) ? Words().notADevice : Words().gone);
                return std::nullopt;
            }
        } else if (!serial::HasBackend(serial::EntryScheme(given))) {
            *error = "--port " + given + ": unknown kind of port";
            return std::nullopt;
        } else if (!serial::ParseRemoteEntry(given)) {
            *error = "--port " + ctx.opt.port +
                     ": give HOST:PORT, PORT 1 to 65535, an IPv6 host in brackets";
            return std::nullopt;
        }
        s.api_ = ctx.env.api ? ctx.env.api
                             : std::make_shared<serial::PortLayer>(serial::PortPaths{{1, given}});
        s.port_ = 1;
        s.name_ = ctx.opt.port;
        s.device_ = s.api_->sio_portpath(1);
        if (s.device_.empty())
            s.device_ = given;
        return s;
    }

    s.api_ = PortMapLayer(ctx, com);
    if (com != 0) {
        s.port_ = com;
    } else {
        std::vector<int> mapped;
        for (int n = 1; n <= serial::kMaxPort; ++n)
            if (!s.api_->sio_portpath(n).empty())
                mapped.push_back(n);
        if (mapped.size() != 1) {
            *error = mapped.empty() ? "no serial port on this machine: give --port PATH"
                                    : "--port is needed: " + std::to_string(mapped.size()) +
                                          " ports (see velta ports)";
            return std::nullopt;
        }
        s.port_ = mapped.front();
    }
    s.name_ = "COM" + std::to_string(s.port_);
    s.device_ = s.api_->sio_portpath(s.port_);
    if (s.device_.empty() && !ctx.env.api) {
        const auto unusable = serial::UnusableEntries(kConsoleApp);
        if (const auto it = unusable.find(s.port_); it != unusable.end()) {
            *error = "--port " + given + ": " + UnusableText(s.port_, it->second);
            return std::nullopt;
        }
    }
    if (s.device_.empty()) {
        *error = "--port " + given + ": no such port on this machine (see velta ports)";
        return std::nullopt;
    }
    return s;
}

Session::Session(Session&& o) noexcept
    : api_(std::move(o.api_)),
      port_(o.port_),
      name_(std::move(o.name_)),
      device_(std::move(o.device_)),
      line_(o.line_),
      open_(o.open_),
      state_(std::move(o.state_)) {
    o.open_ = false;
}

Session::~Session() {
    Close();
}

bool Session::Open(const LineSettings& line, std::string* error) {
    if (api_->sio_open(port_) < 0) {
        // A port given by its path is named once.
        *error = "cannot open " + name_ + (device_ == name_ ? "" : " (" + device_ + ")") + ": " +
                 FailureText(api_->sio_failure(port_));
        return false;
    }
    open_ = true;
    state_ = std::make_shared<LineState>();
    state_->remote = !serial::EntryScheme(device_).empty();
    state_->timed = !state_->remote && LineIsTimed(device_);
    return Reconfigure(line, error);
}

bool Session::Reconfigure(const LineSettings& line, std::string* error) {
    serial::PortFailure failure;
    if (!SetUpLine(*api_, port_, line, &failure)) {
        *error = "cannot set " + name_ + " to " + LineText(line) + ": " + FailureText(failure);
        return false;
    }
    line_ = line;
    return true;
}

void Session::Close() {
    if (open_)
        api_->sio_close(port_);
    open_ = false;
}

Transaction Session::MakeTransaction(const Context& ctx) const {
    Transaction t(*api_, port_, line_, ctx.opt.timeoutMs, ctx.opt.retries, ctx.env.clock,
                  MakeTrace(ctx));
    if (state_)
        t.SetState(state_);
    return t;
}

Trace MakeTrace(const Context& ctx) {
    if (!ctx.opt.verbose)
        return {};
    std::ostream* err = &ctx.io.err;
    return [err](bool sent, const ByteArray& bytes, const std::string& note) {
        *err << (sent ? "sent:     " : "received: ") << Module1::GetHEXString(bytes);
        if (!note.empty())
            *err << "  (" << note << ")";
        *err << "\n";
        err->flush();
    };
}

std::optional<long> Whole(const std::string& s, long lo, long hi) {
    long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

bool ParseList(const std::string& text,
               const std::function<std::optional<int>(const std::string&)>& number,
               std::vector<int>* out, std::string* bad) {
    out->clear();
    std::size_t pos = 0;
    while (true) {
        const auto comma = text.find(',', pos);
        const std::string part = text.substr(pos, comma == std::string::npos ? comma : comma - pos);
        const auto dash = part.find('-');
        const std::optional<int> lo = number(part.substr(0, dash));
        const std::optional<int> hi =
            dash == std::string::npos ? lo : number(part.substr(dash + 1));
        if (!lo || !hi || *hi < *lo) {
            *bad = part;
            return false;
        }
        for (int n = *lo; n <= *hi; ++n)
            if (std::find(out->begin(), out->end(), n) == out->end())
                out->push_back(n);
        if (comma == std::string::npos)
            return true;
        pos = comma + 1;
    }
}

std::vector<int> StationsOf(const Options& opt) {
    return opt.stations.empty() ? std::vector<int>{opt.station} : opt.stations;
}

bool Silent(const Exchange& ex) {
    return ex.outcome == Outcome::NoAnswer && ex.reply.empty() && !ex.interrupted;
}

std::vector<std::optional<Exchange>> ReadKeys(Transaction& t,
                                              const std::vector<const Parameters::Row*>& rows,
                                              int station) {
    const auto address = static_cast<std::uint8_t>(station);
    // The runs: rows whose registers follow one another, each register asked once.
    std::map<std::uint16_t, std::vector<std::size_t>> byRegister;
    for (std::size_t i = 0; i < rows.size(); ++i) byRegister[rows[i]->reg].push_back(i);
    struct Run {
        std::uint16_t first = 0, count = 0;
        std::size_t firstAsked = 0;  // the run's first row in the order given
    };
    std::vector<Run> runs;
    for (const auto& [reg, at] : byRegister) {
        if (runs.empty() || runs.back().first + runs.back().count != reg ||
            runs.back().count == ReplyDecoder::kMaxReadCount) {
            runs.push_back({reg, 0, at.front()});
        }
        runs.back().count++;
        runs.back().firstAsked = std::min(runs.back().firstAsked, at.front());
    }
    // Asked in the order the keys were given.
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.firstAsked < b.firstAsked; });

    std::vector<std::optional<Exchange>> out(rows.size());
    const auto ended = [](const Exchange& ex) {
        return Silent(ex) || ex.outcome == Outcome::PortError;
    };
    const auto rowsOf = [&](const Run& run) {
        std::vector<std::size_t> at;
        for (std::uint16_t r = run.first; r != run.first + run.count; ++r)
            at.insert(at.end(), byRegister[r].begin(), byRegister[r].end());
        std::sort(at.begin(), at.end());
        return at;
    };
    std::set<std::pair<int, std::uint16_t>>& refused = t.State().refusedRuns;
    for (const Run& run : runs) {
        const std::vector<std::size_t> at = rowsOf(run);
        if (run.count > 1 && !refused.count({station, run.first})) {
            const ReplyDecoder::Request request =
                ReplyDecoder::ReadRunOf(run.first, run.count, address);
            Exchange ex = t.Run(*rows[at.front()], request);
            if (ended(ex)) {
                out[at.front()] = ex;
                return out;
            }
            if (ex.outcome != Outcome::Refused) {
                for (std::size_t i : at) {
                    Exchange one = ex;
                    if (ex.outcome == Outcome::Answered)
                        one.result = ReplyDecoder::Decode(*rows[i], request, ex.reply);
                    out[i] = one;
                }
                continue;
            }
            // This module does not take the run in one: key by key, now and from now on.
            refused.insert({station, run.first});
        }
        for (std::size_t i : at) {
            // A key given twice is asked once.
            const auto same = std::find_if(at.begin(), at.end(), [&](std::size_t j) {
                return j < i && rows[j]->reg == rows[i]->reg && out[j];
            });
            if (same != at.end()) {
                out[i] = out[*same];
                continue;
            }
            out[i] = t.Run(*rows[i], ReplyDecoder::ReadOf(*rows[i], address));
            if (ended(*out[i]))
                return out;
        }
    }
    return out;
}

std::string NoAnswerText(const Session& s, int station) {
    return "no answer from station " + std::to_string(station) + " at " + LineText(s.Line()) +
           " on " + s.Name() + "; try 'velta scan'";
}

void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> width;
    // Width in characters, not bytes: units and captions carry UTF-8.
    const auto chars = [](const std::string& s) {
        return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
            return (static_cast<unsigned char>(c) >> 6) != 0b10;
        }));
    };
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (width.size() <= i)
                width.push_back(0);
            width[i] = std::max(width[i], chars(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(width[i] - chars(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }
}

std::string Shown(const std::string& text) {
    constexpr std::size_t kMost = 60;
    std::size_t end = std::min(text.size(), kMost);
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) >> 6) == 0b10)
        --end;
    std::string out;
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return end < text.size() ? out + "..." : out;
}

void PrintJson(std::ostream& out, const QJsonObject& doc) {
    out << QJsonDocument(doc).toJson(QJsonDocument::Indented).toStdString();
}

QJsonObject ValueJson(const Parameters::Row& row, std::uint16_t raw) {
    using Parameters::Reading;
    QJsonObject o;
    o["raw"] = raw;
    o["text"] = QString::fromStdString(Parameters::ValueText(row, raw));
    const auto s = static_cast<std::int16_t>(raw);
    switch (row.reading) {
        case Reading::TenthsOrError:
            o["value"] = s == Registers::ErrorValue ? QJsonValue() : QJsonValue(s / 10.0);
            break;
        case Reading::Tenths:
            o["value"] = s / 10.0;
            break;
        case Reading::Word:
        case Reading::Echo:
            o["value"] = raw;
            break;
        case Reading::Switch:
        case Reading::Code:
            o["value"] = QString::fromStdString(Parameters::ValueText(row, raw));
            break;
    }
    if (!row.unit.empty())
        o["unit"] = QString::fromUtf8(row.unit.data(), row.unit.size());
    return o;
}

std::string ValueWithUnit(const Parameters::Row& row, std::uint16_t raw) {
    std::string text = Parameters::ValueText(row, raw);
    if (!row.unit.empty() && text != "error" && row.reading != Parameters::Reading::Code)
        text += " " + std::string(row.unit);
    return text;
}

int ExitOf(const Exchange& ex) {
    switch (ex.outcome) {
        case Outcome::Answered:
            return kDone;
        case Outcome::Refused:
            return kRefused;
        case Outcome::NoAnswer:
            return kNoAnswer;
        case Outcome::PortError:
            return kPortError;
    }
    return kPortError;
}

const char* KindOf(int code) {
    switch (code) {
        case kDone:
            return "ok";
        case kUsage:
            return "usage";
        case kNoAnswer:
            return "no_answer";
        case kRefused:
            return "refused";
        case kPortError:
            return "port_error";
        case kMismatch:
            return "different";
        case kNotRecorded:
            return "not_recorded";
        case kTaken:
            return "taken";
    }
    return "error";
}

const char* StatusOf(const Exchange& ex) {
    return KindOf(ExitOf(ex));
}

}  // namespace cli
