// ports, read, set, restart, reset and raw.

#include <algorithm>
#include <map>
#include <set>

#include "Apply.h"
#include "Command.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "Registers.h"
#include "RemoteEntry.h"

namespace cli {
namespace {

using Requests::Request;

// Throws before the caller touches the port, so a stray word never leads to a restart or reset
// being sent. Only the first extra argument is named in the message.
void NoArguments(const Context& ctx, const char* command) {
    if (!ctx.args.empty())
        throw UsageError{std::string(command) + " takes no arguments ('" + Shown(ctx.args[0]) +
                         "')"};
}

// Copies member by member, and a key already in the target is overwritten. The order of calls
// therefore decides which value stays, as when a failed exchange's status is merged into an entry.
void Merge(Json& into, const Json& from) {
    for (const auto& [key, value] : from.Members()) into[key] = value;
}

// The members shared by the JSON documents of the commands that open a port. The station is the
// one in the options at the time of the call, so a command that changes it, as reset does, must do
// so first.
Json Header(const Context& ctx, const char* command, const Session& s) {
    Json o = Json::Object();
    o["command"] = command;
    o["port"] = s.Name();
    o["device"] = s.Device();
    o["line"] = LineText(s.Line());
    // The rate above only times the requests: the server's own settings are the line's.
    if (s.LineSetByServer())
        o["line_set_by"] = "server";
    o["station"] = ctx.opt.station;
    return o;
}

// Resolves and opens the port, or prints why not; the exit code in *code.
std::optional<Session> OpenSession(const Context& ctx, int* code,
                                   const LineSettings* line = nullptr) {
    // There are two ways to fail. A port that cannot be resolved is thrown as a usage error, while
    // one that resolves but does not open is printed, puts kPortError in *code and returns
    // nullopt. On success *code is left as it was, so callers start it at kDone.
    std::string error;
    auto s = Session::Resolve(ctx, &error);
    if (!s)
        throw UsageError{error};
    if (!s->Open(line ? *line : ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        *code = kPortError;
        return std::nullopt;
    }
    return s;
}

// The wording for one exchange, shared by the tables and the messages. The switch has no default,
// and the return after it only serves a value outside the four outcomes.
std::string ExchangeText(const Exchange& ex) {
    switch (ex.outcome) {
        case Outcome::Refused:
            return "refused: " + ex.Reason();
        case Outcome::NoAnswer:
            return ex.Reason();
        case Outcome::PortError:
            return "port error: " + ex.Reason();
        case Outcome::Answered:
            return "ok";
    }
    return "";
}

// The number in "exception" appears only when the module refused. "reason" appears for each
// outcome but Answered, so a script can tell a plain success by its absence.
Json ExchangeJson(const Exchange& ex) {
    Json o = Json::Object();
    o["status"] = StatusOf(ex);
    if (ex.outcome == Outcome::Refused) {
        o["exception"] = ex.result.exception;
        o["reason"] = ex.Reason();
    } else if (ex.outcome != Outcome::Answered) {
        o["reason"] = ex.Reason();
    }
    return o;
}

}  // namespace

// Callers keep the address of the returned row in their lists, so it must refer to the catalogue's
// own row and not to a copy.
const Parameters::Row& KeyRow(const std::string& key) {
    const Parameters::Row* row = Parameters::Find(key);
    if (!row)
        throw UsageError{"unknown key '" + Shown(key) + "' (see velta help keys)"};
    return *row;
}

int CmdPorts(Context& ctx) {
    NoArguments(ctx, "ports");
    std::shared_ptr<serial::PCommApi> api = ctx.env.api;
    // Filled only when the map is built here. With a port layer from the environment it stays
    // empty and no port is listed as unusable.
    serial::UnusablePorts unusable;
    if (!api)
        api = std::make_shared<serial::PortLayer>(serial::BuildPortMap("velta-console", &unusable));
    // The heading counts as a row, which is why a size of 1 further down means that no port was
    // found.
    std::vector<std::vector<std::string>> rows = {{"PORT", "DEVICE", "STATUS"}};
    Json list = Json::Array();
    for (int n = 1; n <= serial::kMaxPort; ++n) {
        Json o = Json::Object();
        o["port"] = "COM" + std::to_string(n);
        std::string status = "opens";
        std::string device = api->sio_portpath(n);
        // Tested before the empty device path, because an unusable entry may have no path in the
        // port layer and would otherwise be skipped as a number without a port.
        if (const auto it = unusable.find(n); it != unusable.end()) {
            // An entry this build cannot serve is shown with why, never left out.
            device = it->second.entry;
            status = "unusable: " + EntryFaultText(it->second.fault);
            o["opens"] = false;
            o["usable"] = false;
            o["reason"] = UnusableText(n, it->second);
        } else if (device.empty()) {
            continue;
        } else if (api->sio_open(n) < 0) {
            status = FailureText(api->sio_failure(n));
            o["opens"] = false;
            o["reason"] = status;
        } else {
            // The port is opened only to learn whether it can be. It must be closed again at once,
            // or the listing would hold each port while it tries the next ones.
            api->sio_close(n);
            o["opens"] = true;
        }
        o["device"] = device;
        list.Append(o);
        rows.push_back({"COM" + std::to_string(n), device, status});
    }
    if (ctx.opt.json) {
        Json doc = Json::Object();
        doc["command"] = "ports";
        doc["ports"] = list;
        PrintJson(ctx.io.out, doc);
    } else if (rows.size() == 1) {
        ctx.io.out << "No serial port on this machine.\n";
    } else {
        PrintTable(ctx.io.out, rows);
    }
    // A port that does not open is a finding of the list and not a failure of the command, so the
    // exit code stays 0.
    return kDone;
}

int CmdRead(Context& ctx) {
    std::vector<const Parameters::Row*> rows;
    // A key given twice is asked once, at its first place: "read a b a" reads a, then b.
    std::set<std::string> seen;
    for (const auto& key : ctx.args) {
        const Parameters::Row& row = KeyRow(key);
        if (seen.insert(key).second)
            rows.push_back(&row);
    }
    if (rows.empty())
        for (const auto& row : Parameters::All()) rows.push_back(&row);

    const std::vector<int> stations = StationsOf(ctx.opt);
    // Follows the option and not the number of stations, so --stations with a single entry still
    // gives the station column and the "stations" array. Scripts can rely on the shape from the
    // option alone.
    const bool several = !ctx.opt.stations.empty();
    int code = kDone;
    auto s = OpenSession(ctx, &code);
    if (!s)
        return code;
    // One transaction serves all the stations, as they share the open port and its line settings.
    Transaction t = s->MakeTransaction(ctx);
    std::vector<std::vector<std::string>> table;
    Json perStation = Json::Array();
    for (int station : stations) {
        Json values = Json::Array();
        // The result runs parallel to rows: got[i] belongs to rows[i], and an empty entry marks a
        // key that was not asked. Reordering either list alone would put values under the wrong
        // keys.
        const auto got = ReadKeys(t, rows, station);
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (!got[i])
                continue;  // not asked: the station kept silent or the port failed
            const Exchange& ex = *got[i];
            const Parameters::Row* row = rows[i];
            Json o = ExchangeJson(ex);
            o["key"] = row->key;
            std::string text;
            if (ex.outcome == Outcome::Answered) {
                const std::uint16_t raw = ex.result.raw;
                Merge(o, ValueJson(*row, raw));
                text = ValueWithUnit(*row, raw);
            } else {
                text = ExchangeText(ex);
            }
            // The highest code wins over all keys and stations. With one key unanswered (2) and
            // another refused (3), the command ends with 3, whichever came first.
            code = std::max(code, ExitOf(ex));
            values.Append(o);
            if (several)
                table.push_back({std::to_string(station), std::string(row->key), text});
            else
                table.push_back({std::string(row->key), text});
        }
        // Tests the exchanges that took place and passes over the empty entries, which must not be
        // dereferenced.
        const auto met = [&](bool (*what)(const Exchange&)) {
            return std::any_of(got.begin(), got.end(),
                               [&](const auto& e) { return e && what(*e); });
        };
        if (met(Silent))
            ctx.io.err << "velta: " << NoAnswerText(*s, station) << "\n";
        // The station's entry is added before the check for a port failure, so what was read up to
        // the failure is still printed. Stations after it are not tried and do not appear in the
        // output.
        Json o = Json::Object();
        o["station"] = station;
        o["values"] = values;
        perStation.Append(o);
        if (met([](const Exchange& e) { return e.outcome == Outcome::PortError; }))
            break;
    }
    if (ctx.opt.json) {
        Json doc = Header(ctx, "read", *s);
        if (several) {
            // Header has put in the single station of the options, which says nothing when a list
            // was given. Each entry of "stations" carries its own number instead.
            doc.Remove("station");
            doc["stations"] = perStation;
        } else {
            doc["values"] = perStation.Items()[0]["values"];
        }
        PrintJson(ctx.io.out, doc);
    } else {
        PrintTable(ctx.io.out, table);
    }
    return code;
}

namespace {

// The KEY=VALUE arguments of set, each checked against its row.
std::vector<Change> ParseChanges(const Context& ctx) {
    std::vector<Change> changes;
    std::set<std::string> seen;
    for (const auto& arg : ctx.args) {
        // Splits at the first '=', so a value may hold further ones: "k=a=b" gives the key k and
        // the value "a=b". An '=' in first place would leave the key empty and is refused.
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError{"'" + Shown(arg) + "': give KEY=VALUE"};
        const std::string key = arg.substr(0, eq);
        const Parameters::Row& row = KeyRow(key);
        // A repeated key is an error here, unlike in read, since two values for one parameter
        // leave open which is meant.
        if (!seen.insert(key).second)
            throw UsageError{key + " is given twice"};
        std::string why;
        // The text becomes the raw register value here, so a value its row does not accept is
        // reported before the port is opened.
        const auto raw = Parameters::EncodeText(row, arg.substr(eq + 1), &why);
        if (!raw)
            throw UsageError{key + ": " + Escaped(why)};
        changes.push_back({&row, *raw});
    }
    if (changes.empty())
        throw UsageError{"set needs KEY=VALUE (see velta help keys)"};
    return changes;
}

// What set shows and returns, filled in as the steps go.
struct SetReport {
    std::vector<std::vector<std::string>> table;
    Json results = Json::Array();
    // Starts at success and is only raised, through std::max, by ReadBack and RestartReport. A
    // later good value cannot hide an earlier failure.
    int code = kDone;
};

// Reads a written value back and says per key: set, different, or why not.
bool ReadBack(Transaction& t, const Context& ctx, const Change& c, const Exchange& write,
              SetReport& out) {
    const Parameters::Row& row = *c.row;
    Json o = Json::Object();
    o["key"] = row.key;
    o["wrote"] = ValueJson(row, c.raw);
    std::string text;
    // Holds this key's own result apart from the overall code, because the return value must judge
    // this write alone and not the ones before it.
    int itemCode = ExitOf(write);
    if (write.outcome != Outcome::Answered) {
        text = ExchangeText(write);
        Merge(o, ExchangeJson(write));
    } else if (const Exchange ex = t.Run(row, Requests::ReadOf(row, ctx.opt.station));
               ex.outcome != Outcome::Answered) {
        itemCode = ExitOf(ex);
        text = "written, but the read back failed: " + ExchangeText(ex);
        Merge(o, ExchangeJson(ex));
    } else if (const std::uint16_t back = ex.result.raw; back != c.raw) {
        // The write was acknowledged but the register holds something else. With 5 written and 7
        // read, both values are shown and the key ends with kMismatch (5), not with a
        // communication error.
        o["read_back"] = ValueJson(row, back);
        text = "read back different: wrote " + ValueWithUnit(row, c.raw) + ", reads " +
               ValueWithUnit(row, back);
        o["status"] = "different";
        itemCode = kMismatch;
    } else {
        o["read_back"] = ValueJson(row, back);
        // The register already reads as written in both cases. The longer text only warns that the
        // module goes on working with the old value until it restarts.
        text = row.atRestart ? "set (takes effect at restart)" : "set";
        o["status"] = "set";
    }
    out.code = std::max(out.code, itemCode);
    out.results.Append(o);
    out.table.push_back({std::string(row.key), text});
    // True only for a value that was read back as written. ApplyChanges receives this as the
    // answer of afterWrite.
    return itemCode == kDone;
}

// The restart and the check of every value at the line and station the module came back at.
Json RestartReport(const Applied& a, SetReport& out) {
    Json r = ExchangeJson(a.restart);
    // Without a restart there is no new line or station to report and nothing to verify, so the
    // entry ends with the outcome of the command itself.
    if (!a.Restarted()) {
        out.table.push_back({"restart", ExchangeText(a.restart)});
        out.code = std::max(out.code, ExitOf(a.restart));
        return r;
    }
    out.table.push_back({"restart", "done"});
    r["line"] = LineText(a.target.line);
    r["station"] = a.target.station;
    const std::string where =
        " at " + LineText(a.target.line) + ", station " + std::to_string(a.target.station);
    if (!a.Reconnected()) {
        // Every value is written and the restart went out: say so, as well as why the new
        // line could not be checked.
        out.table.push_back({"verify", "not done: " + a.reconnectError});
        r["reconnect"] = a.reconnectError;
        out.code = std::max<int>(out.code, kPortError);
        return r;
    }
    Json verified = Json::Array();
    for (const Checked& k : a.verified) {
        const Parameters::Row& row = *k.row;
        // ExchangeJson sets a general status first. For an answered read it is replaced below by
        // "verified" or "different", while a failed read keeps the status of its exchange.
        Json o = ExchangeJson(k.ex);
        o["key"] = row.key;
        std::string text;
        if (k.Same()) {
            text = "verified";
            o["status"] = "verified";
        } else if (k.ex.outcome == Outcome::Answered) {
            text = "verified different: reads " + ValueWithUnit(row, k.ex.result.raw);
            o["status"] = "different";
            out.code = std::max<int>(out.code, kMismatch);
        } else {
            // Silence after the restart counts as a mismatch: the module should answer at the
            // settings just written, and it does not. A code of 2 thus becomes 5, while a refusal
            // or a port error keeps its own code.
            text = "not verified: " + ExchangeText(k.ex);
            out.code =
                std::max(out.code, ExitOf(k.ex) == kNoAnswer ? int(kMismatch) : ExitOf(k.ex));
        }
        if (k.ex.outcome == Outcome::Answered)
            o["read_back"] = ValueJson(row, k.ex.result.raw);
        verified.Append(o);
        out.table.push_back({std::string(row.key), text + where});
    }
    r["verified"] = verified;
    return r;
}

}  // namespace

int CmdSet(Context& ctx) {
    // All arguments are checked before the port is opened, so an error in the third one means that
    // the first two are not written either.
    const std::vector<Change> changes = ParseChanges(ctx);
    if (ctx.opt.restart) {
        // Behind a server that sets the line itself the module could not be found again at
        // its new line settings: refused before anything is written.
        std::string error;
        // This session is only resolved, not opened. It tells what kind of port it is, and
        // OpenSession resolves the port again for the work itself.
        const auto s = Session::Resolve(ctx, &error);
        if (!s)
            throw UsageError{error};
        for (const Change& c : changes)
            if (s->LineSetByServer() &&
                (c.row->reg == Registers::BaudCode || c.row->reg == Registers::ParityCode ||
                 c.row->reg == Registers::StopBitsCode))
                throw UsageError{s->Name() + " is a port whose line its server sets (" +
                                 s->Device() + "): " + std::string(c.row->key) +
                                 " with --restart cannot be verified through it; set it without "
                                 "--restart, or use rfc2217:// or a local port"};
    }
    int code = kDone;
    auto s = OpenSession(ctx, &code);
    if (!s)
        return code;
    Transaction t = s->MakeTransaction(ctx);
    SetReport out;
    ApplySteps steps;
    steps.keepGoing = true;
    steps.restart = ctx.opt.restart;
    // Called with each change and the outcome of its write. It captures the transaction, the
    // context and the report by reference, so it must not be kept beyond this function.
    steps.afterWrite = [&](const Change& c, const Exchange& write) {
        return ReadBack(t, ctx, c, write, out);
    };
    // Built before ApplyChanges gets the session, so the document's line and station are those the
    // command started with. Where the module came back after a restart stands under "restart".
    Json doc = Header(ctx, "set", *s);
    const Applied a = ApplyChanges(*s, ctx, ctx.opt.station, changes, steps);
    if (a.restartSent)
        doc["restart"] = RestartReport(a, out);
    if (a.Restarted() && !a.Reconnected())
        ctx.io.err << "velta: " << a.reconnectError << "\n";
    else if (ctx.opt.restart)
        out.table.push_back({"restart", "not sent: not every value was set"});
    if (ctx.opt.json) {
        doc["results"] = out.results;
        PrintJson(ctx.io.out, doc);
    } else {
        PrintTable(ctx.io.out, out.table);
    }
    return out.code;
}

int CmdRestart(Context& ctx) {
    NoArguments(ctx, "restart");
    int code = kDone;
    auto s = OpenSession(ctx, &code);
    if (!s)
        return code;
    Transaction t = s->MakeTransaction(ctx);
    const Parameters::Row& row = Parameters::Restart();
    // Only the command's own exchange is judged. Unlike set with --restart, this neither looks for
    // the module at new settings nor reads anything back.
    const Exchange ex = t.Run(row, Requests::CommandOf(row, ctx.opt.station));
    if (ctx.opt.json) {
        Json doc = Header(ctx, "restart", *s);
        Merge(doc, ExchangeJson(ex));
        PrintJson(ctx.io.out, doc);
    } else {
        ctx.io.out << (ex.outcome == Outcome::Answered ? "restarted" : ExchangeText(ex)) << "\n";
    }
    return ExitOf(ex);
}

int CmdReset(Context& ctx) {
    NoArguments(ctx, "reset");
    // Without --station the reset goes to station 0. The option is changed in the context itself,
    // so that both the request and the JSON header show it.
    if (!ctx.opt.stationGiven)
        ctx.opt.station = 0;
    int code = kDone;
    auto s = OpenSession(ctx, &code);
    if (!s)
        return code;
    Transaction t = s->MakeTransaction(ctx);
    const Parameters::Row& row = Parameters::Reset();
    const Request req = Requests::CommandOf(row, static_cast<std::uint8_t>(ctx.opt.station));
    const bool waiting = ctx.opt.waitS > 0;
    // Short attempts while waiting, so that one falls inside the module's 2 s window.
    if (waiting)
        t.SetTimeout(std::min(ctx.opt.timeoutMs, 250));
    // The clock counts microseconds, so --wait 10 gives an end 10,000,000 after now. Without
    // --wait the end is now, but the loop still makes one attempt because the time is checked
    // after it.
    const std::int64_t end = ctx.env.clock() + static_cast<std::int64_t>(ctx.opt.waitS * 1e6);
    if (waiting && !ctx.opt.json)
        ctx.io.err << "Sending the reset for up to " << ctx.opt.waitS
                   << " s: power the module up now.\n";
    Exchange ex;
    int attempts = 0;
    while (true) {
        // Ends at an answer or at a port error, which waiting would not mend. Silence and refusals
        // are tried again until the time is up or a signal arrives, and the last exchange is the
        // one reported.
        ex = t.Run(row, req);
        attempts += ex.attempts;
        if (ex.outcome == Outcome::Answered || ex.outcome == Outcome::PortError)
            break;
        if (!waiting || ctx.env.clock() >= end || Interrupted())
            break;
        // A refusal comes back at once, so without this pause the loop would flood the line with
        // requests. Silence needs none, as it has already used up the timeout.
        if (ex.outcome == Outcome::Refused)
            ctx.Sleep(20);
    }
    if (ctx.opt.json) {
        Json doc = Header(ctx, "reset", *s);
        Merge(doc, ExchangeJson(ex));
        doc["attempts"] = attempts;
        PrintJson(ctx.io.out, doc);
    } else if (ex.outcome == Outcome::Answered) {
        ctx.io.out << "reset: the module now runs at 9600 8N1, station 1\n";
    } else {
        std::string text = ExchangeText(ex);
        // The module takes a reset only within 2 s of power-up: say how to give it one.
        if (ex.outcome == Outcome::Refused && waiting)
            text +=
                " (the module was not powered up while velta waited: switch it off, run "
                "the reset with --wait again and switch it on within that time)";
        else if (ex.outcome == Outcome::Refused)
            text +=
                " (the module takes a reset only within 2 s of power-up: run 'velta reset "
                "--wait 10' and switch the module on within those 10 s)";
        ctx.io.out << text << "\n";
    }
    return ExitOf(ex);
}

namespace {

// The frame of `raw`: hex pairs with single blanks or none; the CRC appended unless the
// pairs already end in theirs (as copied from a trace).
ByteArray RawFrame(const Context& ctx) {
    // Joining with one blank makes separate arguments and one quoted argument equal: 01 03 and "01
    // 03" give the same text.
    std::string text;
    for (const auto& a : ctx.args) text += (text.empty() ? "" : " ") + a;
    if (text.empty())
        throw UsageError{"raw needs the frame as hex pairs"};
    std::string spaced = text;
    // Unbroken hex is cut into pairs for the parser, which is told that a blank separates them:
    // "010300" becomes "01 03 00". Text of odd length is not cut and goes to the parser as it
    // stands.
    if (text.find(' ') == std::string::npos && text.size() % 2 == 0) {
        spaced.clear();
        for (std::size_t i = 0; i < text.size(); i += 2)
            spaced += (i ? " " : "") + text.substr(i, 2);
    }
    auto bytes = Module1::GetByteArrForHexString(spaced, " ");
    if (!bytes || bytes->empty())
        throw UsageError{"'" + Shown(text) +
                         "' is not hex pairs, with single blanks between them or none"};
    // Four bytes are the least that can hold a station, a function and the two bytes of a CRC.
    // Anything shorter is taken to be without one.
    const bool hasCrc =
        bytes->size() >= 4 && Module1::CheckCRC(*bytes, static_cast<int>(bytes->size()));
    if (!hasCrc)
        *bytes = Module1::WithCRC(std::move(*bytes));
    // Measured after the CRC is in place, since the limit covers it. A frame typed without its CRC
    // may thus be at most two bytes shorter than kMaxFrame.
    if (bytes->size() > kMaxFrame)
        throw UsageError{"raw: a Modbus frame is at most " + std::to_string(kMaxFrame) +
                         " bytes with its CRC, not " + std::to_string(bytes->size())};
    return *bytes;
}

// A reply to a read of several registers: each register by its row, or why the reply does
// not fit the request.
Json RawOnly(std::uint16_t raw) {
    // For a register with no row in the catalogue: its number is shown as read, without unit or
    // meaning.
    Json o = Json::Object();
    o["raw"] = raw;
    return o;
}

// Puts "values" into the document only if the reply fits the request; otherwise it returns the
// reason alone. CmdRaw looks for that member to tell the two apart.
std::string BlockText(const Requests::Request& req, const ByteArray& r, Json& doc) {
    if (const auto fault = ReplyDecoder::Match(req, r); fault != ReplyDecoder::Fault::None)
        return ReplyDecoder::FaultText(fault);
    std::string text;
    Json values = Json::Array();
    for (std::size_t i = 0; i < req.count; ++i) {
        const auto reg = static_cast<std::uint16_t>(req.reg + i);
        const std::uint16_t raw = ReplyDecoder::RegisterOf(req, r, reg).value_or(0);
        const Parameters::Row* row = Parameters::FindRegister(reg);
        Json o = row ? ValueJson(*row, raw) : RawOnly(raw);
        o["register"] = reg;
        if (row)
            o["key"] = row->key;
        values.Append(o);
        char name[8];
        // "0x" and four digits take 6 characters and the closing zero makes 7, which fits the
        // buffer of 8. The cast above keeps the number within four digits.
        std::snprintf(name, sizeof name, "0x%04X", reg);
        text += ", " + (row ? std::string(row->key) + " = " + ValueWithUnit(*row, raw)
                            : std::string(name) + " = " + std::to_string(raw));
    }
    doc["values"] = values;
    // Each entry begins with ", ", and the first of these is cut off here. This needs at least one
    // register, which CmdRaw ensures by calling only for a count above 1.
    return text.substr(2);
}

}  // namespace

int CmdRaw(Context& ctx) {
    // Parsed before the port is opened, so malformed hex ends as a usage error with nothing sent.
    const ByteArray sent = RawFrame(ctx);
    const ByteArray* frame = &sent;
    int code = kDone;
    auto s = OpenSession(ctx, &code);
    if (!s)
        return code;
    Transaction t = s->MakeTransaction(ctx);
    const Exchange ex = t.RunRaw(*frame);
    Json doc = Header(ctx, "raw", *s);
    doc["sent"] = Module1::GetHEXString(*frame);
    std::vector<std::vector<std::string>> table = {{"sent", Module1::GetHEXString(*frame)}};
    // A gateway carries the PDU alone, under the station as its unit: that is what went.
    const bool pdu = serial::RepliesMatched(s->Device());
    const auto pduText = [](const ByteArray& f) {
        // The PDU lies between the station byte and the two CRC bytes. A frame of fewer than 3
        // bytes has none, and PduOf is not asked for it.
        return f.size() < 3 ? std::string() : Module1::GetHEXString(ReplyDecoder::PduOf(f));
    };
    if (pdu) {
        doc["sent_pdu"] = pduText(*frame);
        table.push_back({"sent pdu", pduText(*frame)});
    }
    if (ex.outcome == Outcome::PortError) {
        ctx.io.err << "velta: " << ExchangeText(ex) << "\n";
        return kPortError;
    }
    if (ex.outcome == Outcome::NoAnswer) {
        table.push_back({"received", "nothing"});
        doc["status"] = "no_answer";
        code = kNoAnswer;
    } else {
        const ByteArray& r = ex.reply;
        doc["received"] = Module1::GetHEXString(r);
        const bool crc = Module1::CheckCRC(r, static_cast<int>(r.size()));
        std::string check = crc ? "CRC ok" : "bad CRC";
        // A reply with a bad CRC is still shown in full, but it counts as no answer for the exit
        // code.
        code = crc ? kDone : kNoAnswer;
        doc["crc"] = crc;
        if (pdu)
            doc["received_pdu"] = pduText(r);
        if (const auto exception = ReplyDecoder::ExceptionOf(r)) {
            check += ", exception: " + ReplyDecoder::ExceptionText(*exception);
            doc["exception"] = *exception;
            // The gateway found no module: nobody refused.
            code = ReplyDecoder::IsGatewayException(*exception) ? kNoAnswer : kRefused;
        } else if (const auto req = Requests::RequestOf(*frame);
                   crc && req && req->function == Registers::FnReadHolding && req->count > 1) {
            const std::string text = BlockText(*req, r, doc);
            // The text holds either the decoded registers or the reason why the reply does not
            // fit. In the second case no "values" were stored and the code becomes kNoAnswer.
            check += ", " + text;
            if (!doc.Find("values"))
                code = kNoAnswer;
        } else if (crc && req) {
            // A request of this module's kind: check the reply the way every command does.
            const Parameters::Row* row = Parameters::FindRegister(req->reg);
            // Decode needs a row even for a register the catalogue does not know, so the first one
            // is lent to it. Only the check of the reply is used then, and the value is not
            // printed under that row's name.
            const Parameters::Row& as = row ? *row : Parameters::All()[0];
            const auto result = ReplyDecoder::Decode(as, *req, r);
            if (!result.Ok()) {
                check += ", " + ReplyDecoder::FaultText(result.fault);
                code = kNoAnswer;
            } else if (row && req->function == Registers::FnReadHolding) {
                check += ", " + std::string(row->key) + " = " + ValueWithUnit(*row, result.raw);
                doc["key"] = row->key;
                doc["value"] = ValueJson(*row, result.raw);
            }
        }
        // kNoAnswer covers two cases that are told apart here. A gateway's exception that it found
        // no module gives "no_answer", while a reply that came but failed its CRC or did not fit
        // gives "bad_reply".
        doc["status"] = code == kDone           ? "ok"
                        : code == kRefused      ? "refused"
                        : doc.Find("exception") ? "no_answer"
                                                : "bad_reply";
        table.push_back({"received", Module1::GetHEXString(r) + "  (" + check + ")"});
        if (pdu)
            table.push_back({"received pdu", pduText(r)});
    }
    if (ctx.opt.json)
        PrintJson(ctx.io.out, doc);
    else
        PrintTable(ctx.io.out, table);
    return code;
}

}  // namespace cli
