// provision: one module after another from a plan, each verified at its new settings and
// reported in one CSV row that is on the disk from the moment the module is started.

#include <QJsonArray>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Apply.h"
#include "Command.h"
#include "Registers.h"
#include "Report.h"
#include "RowFile.h"
#include "WatchLog.h"

namespace cli {

namespace {

struct PlanItem {
    const Parameters::Row* row;
    std::uint16_t raw;
};

struct Plan {
    std::vector<PlanItem> items;  // station, when fixed, comes last
    int stationFrom = -1;         // -1: the station is not counted
};

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A plan is a few lines that a person wrote: anything much bigger is the wrong file.
constexpr std::size_t kMaxPlanBytes = 64 * 1024;
constexpr std::size_t kMaxPlanLine = 1000;

// The plan's text: a regular file of at most kMaxPlanBytes, its byte-order mark (which
// Windows editors write) skipped.
std::string PlanText(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec)
        throw UsageError{"cannot read the plan " + path + ": " + ec.message()};
    if (!std::filesystem::is_regular_file(status))
        throw UsageError{"the plan " + path + " is not a regular file"};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError{"cannot read the plan " + path + ": " + std::strerror(errno)};
    std::string text(kMaxPlanBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxPlanBytes)
        throw UsageError{"the plan " + path + " is larger than " +
                         std::to_string(kMaxPlanBytes / 1024) + " KiB"};
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

Plan ReadPlan(const std::string& path) {
    std::istringstream in(PlanText(path));
    Plan plan;
    std::set<std::string> seen;
    std::string line;
    const PlanItem* station = nullptr;
    PlanItem stationItem{};
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string where = path + ":" + std::to_string(n) + ": ";
        if (line.size() > kMaxPlanLine)
            throw UsageError{where + "longer than " + std::to_string(kMaxPlanLine) + " bytes"};
        if (std::any_of(line.begin(), line.end(), [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') ||
                       c == 0x7F;
            }))
            throw UsageError{where + "holds control bytes: not a text file"};
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        if (text.front() == '[') {
            if (text != "[plan]")
                throw UsageError{where + "unknown section " + Shown(text)};
            continue;
        }
        const auto eq = text.find('=');
        if (eq == std::string::npos)
            throw UsageError{where + "not KEY = VALUE: " + Shown(text)};
        const std::string key = Trim(text.substr(0, eq)), value = Trim(text.substr(eq + 1));
        if (!seen.insert(key).second)
            throw UsageError{where + Shown(key) + " is given twice"};
        if (key == "station_from") {
            const auto raw = Parameters::EncodeText(*Parameters::Find("station"), value);
            if (!raw)
                throw UsageError{where + "station_from '" + Shown(value) + "': 1 to 247"};
            plan.stationFrom = *raw;
            continue;
        }
        const Parameters::Row* row = Parameters::Find(key);
        if (!row)
            throw UsageError{where + "unknown key '" + Shown(key) + "'"};
        std::string why;
        const auto raw = Parameters::EncodeText(*row, value, &why);
        if (!raw)
            throw UsageError{where + key + ": " + Escaped(why)};
        if (row->reg == Registers::StationAddress) {
            stationItem = {row, *raw};
            station = &stationItem;
        } else {
            plan.items.push_back({row, *raw});
        }
    }
    if (station && plan.stationFrom >= 0)
        throw UsageError{path + ": give station or station_from, not both"};
    if (station)
        plan.items.push_back(*station);
    if (plan.items.empty() && plan.stationFrom < 0)
        throw UsageError{path + ": the plan sets nothing"};
    return plan;
}

std::vector<std::string> ColumnsOf(const Plan& plan) {
    std::vector<std::string> keys;
    for (const PlanItem& item : plan.items)
        if (item.row->reg != Registers::StationAddress)
            keys.push_back(std::string(item.row->key));
    return records::ReportColumns(keys);
}

using records::Report;

void SayRowNotWritten(std::ostream& err, const std::string& path, int errnum,
                      const std::string& line) {
    err << "velta: " << records::RowNotWrittenText(path, errnum, line) << "\n";
    err.flush();
}

std::string Key(const Parameters::Row& row, const char* suffix) {
    return std::string(row.key) + suffix;
}

// What the report says about stations and modules, read under its lock.
struct Taken {
    // Stations whose write a module echoed, whatever happened after.
    std::set<int> stations;
    // Modules that were changed: random ID to the station they were given (or "").
    std::map<std::string, std::string> ids;
};

Taken TakenOf(const std::vector<Report::Row>& rows) {
    Taken t;
    for (const auto& row : rows) {
        bool changed = false;
        for (const auto& [column, field] : row)
            changed =
                changed || (column.size() > 4 &&
                            column.compare(column.size() - 4, 4, "_new") == 0 && !field.empty());
        const auto station = row.find("station_new");
        if (station != row.end() && !station->second.empty())
            t.stations.insert(std::atoi(station->second.c_str()));
        const auto id = row.find("id");
        if (changed && id != row.end() && !id->second.empty())
            t.ids[id->second] = station == row.end() ? "" : station->second;
    }
    return t;
}

// One module of the run, step by step; its row in the report follows every step.
class Bench {
public:
    Bench(Context& ctx, const Plan& plan, Report& report, Session& s)
        : ctx_(ctx), plan_(plan), report_(report), s_(s) {}

    enum class Next { Carry, Stop, Again };
    struct Done {
        int code = kDone;
        Next next = Next::Carry;
        QJsonObject json;  // the row, when one was written
    };

    Done Module(int count);

private:
    Done Fail(const std::string& result, int code, Next next = Next::Carry);
    Done Finish(int code, Next next = Next::Carry);
    bool Identify(Done* done);
    bool LockAndRead(Done* done);
    bool AskRepeat(Done* done);
    bool ReadOld(Done* done);
    bool ChooseStation(Done* done);
    bool Started(Done* done);
    void Apply(Done* done);
    bool Keep(Done* done);

    Context& ctx_;
    const Plan& plan_;
    Report& report_;
    Session& s_;
    const Parameters::Row& idRow_ = *Parameters::Find("random_id");
    const Parameters::Row& stationRow_ = *Parameters::Find("station");

    // Stations found held on the line in this run; the report knows only what it gave.
    std::set<int> heldOnLine_;

    // The module at hand.
    int count_ = 0;
    Report::Row row_;
    bool inReport_ = false;  // its row is in the file
    bool repeatAllowed_ = false;
    std::uint16_t id_ = 0;
    std::map<const Parameters::Row*, std::uint16_t> old_;
    std::vector<Change> changes_;
    Taken taken_;
    Target target_;
};

Bench::Done Bench::Module(int count) {
    count_ = count;
    row_ = {{"time", records::LocalTimestamp()}};
    inReport_ = false;
    repeatAllowed_ = ctx_.opt.allowRepeat;
    old_.clear();
    changes_.clear();
    Done done;
    std::string error;
    if (!s_.Reconfigure(ctx_.opt.line, &error)) {
        ctx_.io.err << "velta: " << error << "\n";
        return {kPortError, Next::Stop, {}};
    }
    // Each step says whether the next one runs; one that stops has settled the row.
    if (Identify(&done) && LockAndRead(&done) && AskRepeat(&done) && ReadOld(&done) &&
        ChooseStation(&done) && Started(&done))
        Apply(&done);
    report_.Unlock();
    return done;
}

// The row completed with this result; kept in the report under the lock.
Bench::Done Bench::Fail(const std::string& result, int code, Next next) {
    row_["result"] = result;
    return Finish(code, next);
}

Bench::Done Bench::Finish(int code, Next next) {
    Done done{code, next, {}};
    std::string error;
    if (!inReport_ && !report_.Lock(ctx_.io.err, Interrupted, &error)) {
        ctx_.io.err << "velta: " << error << "; the row that is not in it:\n"
                    << report_.Line(row_) << "\n";
        return {kNotRecorded, Next::Stop, {}};
    }
    if (!(inReport_ ? report_.Update(row_) : report_.Append(row_))) {
        SayRowNotWritten(ctx_.io.err, report_.Path(), errno, report_.Line(row_));
        return {kNotRecorded, Next::Stop, {}};
    }
    inReport_ = true;
    for (const auto& c : report_.Columns())
        done.json[QString::fromStdString(c)] = QString::fromStdString(row_[c]);
    if (!ctx_.opt.json) {
        const std::string& id = row_["id"];
        ctx_.io.out << "module " << count_ << ": ID " << (id.empty() ? "?" : id) << ": "
                    << row_["result"];
        if (code == kDone)
            ctx_.io.out << " (station " << target_.station << ", " << LineText(target_.line) << ")";
        ctx_.io.out << "\n";
        ctx_.io.out.flush();
    }
    return done;
}

// Who is on the line: its random ID, read where --station says.
bool Bench::Identify(Done* done) {
    Transaction t = s_.MakeTransaction(ctx_);
    const auto at = static_cast<std::uint8_t>(ctx_.opt.station);
    const Exchange id = t.Run(idRow_, ReplyDecoder::ReadOf(idRow_, at));
    if (id.outcome == Outcome::PortError) {
        ctx_.io.err << "velta: " << id.Reason() << "\n";
        *done = {kPortError, Next::Stop, {}};
        return false;
    }
    if (id.outcome != Outcome::Answered) {
        *done = Fail("read " + std::string(idRow_.key) + ": " + id.Reason(), ExitOf(id));
        return false;
    }
    id_ = id.result.raw;
    row_["id"] = Parameters::ValueText(idRow_, id_);
    return true;
}

// The report as it is now, under the lock that is held until the module's row is complete,
// so that no other run chooses from it in the meantime.
bool Bench::LockAndRead(Done* done) {
    std::string error;
    std::vector<Report::Row> rows;
    if (!report_.Lock(ctx_.io.err, Interrupted, &error) || !report_.Read(&rows, &error)) {
        // Nothing is written to the module yet: Ctrl-C while another run holds the report
        // is a clean end.
        ctx_.io.err << "velta: " << error << "\n";
        *done = {Interrupted() ? kDone : kUsage, Next::Stop, {}};
        return false;
    }
    taken_ = TakenOf(rows);
    return true;
}

// A module the report has changed before is either the same one again (the operator did
// not swap it) or a second module with its ID: the operator decides.
bool Bench::AskRepeat(Done* done) {
    const auto seen = taken_.ids.find(row_["id"]);
    if (repeatAllowed_ || seen == taken_.ids.end())
        return true;
    const std::string where = seen->second.empty() ? "" : " (station " + seen->second + ")";
    report_.Unlock();
    if (ctx_.opt.once) {
        ctx_.io.err << "velta: module ID " << row_["id"] << " is already in the report" << where
                    << ": connect another module, or give --allow-repeat to set it up again\n";
        *done = {kTaken, Next::Stop, {}};
        return false;
    }
    ctx_.io.err << "Module ID " << row_["id"] << " is already in the report" << where
                << ". y and Enter sets it up again; Enter alone after connecting another "
                   "module; q and Enter stops: ";
    ctx_.io.err.flush();
    std::string answer;
    if (!std::getline(ctx_.io.in, answer) || Interrupted() || Trim(answer) == "q") {
        *done = {kTaken, Next::Stop, {}};
        return false;
    }
    if (Trim(answer) != "y") {
        *done = {kDone, Next::Again, {}};
        return false;
    }
    repeatAllowed_ = true;
    return LockAndRead(done);
}

// What the module holds, so that the report says what changed.
bool Bench::ReadOld(Done* done) {
    Transaction t = s_.MakeTransaction(ctx_);
    const auto at = static_cast<std::uint8_t>(ctx_.opt.station);
    std::vector<const Parameters::Row*> reads = {&stationRow_};
    for (const PlanItem& item : plan_.items)
        if (item.row != &stationRow_)
            reads.push_back(item.row);
    for (const Parameters::Row* row : reads) {
        const Exchange ex = t.Run(*row, ReplyDecoder::ReadOf(*row, at));
        if (ex.outcome != Outcome::Answered) {
            *done = Fail("read " + std::string(row->key) + ": " + ex.Reason(), ExitOf(ex),
                         ex.outcome == Outcome::PortError ? Next::Stop : Next::Carry);
            return false;
        }
        old_[row] = ex.result.raw;
        row_[Key(*row, "_old")] = Parameters::ValueText(*row, ex.result.raw);
    }
    for (const PlanItem& item : plan_.items) changes_.push_back({item.row, item.raw});
    return true;
}

// The station this module gets: the plan's, or the next one that the report has not given
// and nothing on the line answers at. It is asked before it is written, so that two modules
// never share it.
bool Bench::ChooseStation(Done* done) {
    const bool fixed = !changes_.empty() && changes_.back().row == &stationRow_;
    if (!fixed && plan_.stationFrom < 0)
        return true;
    int next = fixed ? changes_.back().raw : plan_.stationFrom;
    if (!fixed) {
        for (int st : taken_.stations)
            if (st >= next)
                next = st + 1;
        for (int st : heldOnLine_)
            if (st >= next)
                next = st + 1;
    }
    Transaction t = s_.MakeTransaction(ctx_);
    for (; next <= 247; ++next) {
        // The module itself answers at its own station.
        if (next == old_[&stationRow_])
            break;
        const Exchange ex =
            t.Run(idRow_, ReplyDecoder::ReadOf(idRow_, static_cast<std::uint8_t>(next)));
        if (ex.outcome == Outcome::PortError || ex.interrupted) {
            *done = Fail("ask station " + std::to_string(next) + ": " + ex.Reason(), ExitOf(ex),
                         Next::Stop);
            return false;
        }
        if (Silent(ex))
            break;
        heldOnLine_.insert(next);
        if (fixed) {
            *done = Fail(
                "station " + std::to_string(next) + " answers on the line: another module holds it",
                kTaken);
            return false;
        }
        ctx_.io.err << "velta: station " << next
                    << " answers on the line: another module holds it, trying the next\n";
    }
    if (next > 247) {
        *done = Fail("no station address is left to give", kTaken, Next::Stop);
        return false;
    }
    if (!fixed)
        changes_.push_back({&stationRow_, static_cast<std::uint16_t>(next)});
    return true;
}

// The row goes into the report before anything is written to the module.
bool Bench::Started(Done* done) {
    row_["result"] = "started";
    if (!report_.Append(row_)) {
        SayRowNotWritten(ctx_.io.err, report_.Path(), errno, report_.Line(row_));
        *done = {kNotRecorded, Next::Stop, {}};
        return false;
    }
    inReport_ = true;
    return true;
}

// Keeps the row as it now stands; false (the run stops) when the disk does not take it.
bool Bench::Keep(Done* done) {
    if (report_.Update(row_))
        return true;
    SayRowNotWritten(ctx_.io.err, report_.Path(), errno, report_.Line(row_));
    *done = {kNotRecorded, Next::Stop, {}};
    return false;
}

// Writes the plan, restarts and verifies, through the routine that set --restart uses.
void Bench::Apply(Done* done) {
    bool kept = true;
    ApplySteps steps;
    steps.restart = true;
    // After the restart, the module at the new station must be this one.
    steps.alsoCheck = {{&idRow_, id_}};
    steps.afterWrite = [&](const Change& c, const Exchange& ex) {
        if (ex.outcome != Outcome::Answered)
            return false;
        // Written means echoed: from here the row says so, and the station counts as taken.
        row_[Key(*c.row, "_new")] = Parameters::ValueText(*c.row, c.raw);
        kept = Keep(done);
        return kept;
    };
    const Applied a = ApplyChanges(s_, ctx_, ctx_.opt.station, changes_, steps);
    target_ = a.target;
    if (!kept)
        return;
    if (a.writes.empty()) {
        *done = Fail("interrupted before the first write", kNoAnswer);
        return;
    }
    if (a.writes.size() != changes_.size() || a.writes.back().outcome != Outcome::Answered) {
        const Exchange& ex = a.writes.back();
        *done =
            Fail("set " + std::string(changes_[a.writes.size() - 1].row->key) + ": " + ex.Reason(),
                 ExitOf(ex), ex.outcome == Outcome::PortError ? Next::Stop : Next::Carry);
        return;
    }
    if (!a.Restarted()) {
        *done = Fail(
            a.restartSent ? "restart: " + a.restart.Reason() : "interrupted before the restart",
            a.restartSent ? ExitOf(a.restart) : int(kNoAnswer));
        return;
    }
    if (!a.Reconnected()) {
        *done = Fail("restarted, not verified: " + a.reconnectError, kPortError, Next::Stop);
        return;
    }
    for (const Checked& k : a.verified) {
        if (k.Same())
            continue;
        const std::string key(k.row->key);
        if (k.ex.outcome != Outcome::Answered) {
            *done = Fail("verify " + key + ": " + k.ex.Reason(),
                         k.ex.outcome == Outcome::PortError ? int(kPortError) : int(kMismatch),
                         k.ex.outcome == Outcome::PortError ? Next::Stop : Next::Carry);
        } else if (k.row == &idRow_) {
            *done = Fail("verify mismatch: station " + std::to_string(a.target.station) +
                             " answers with random_id " +
                             Parameters::ValueText(idRow_, k.ex.result.raw) + ", another module",
                         kMismatch);
        } else {
            *done = Fail("verify mismatch: " + key + " reads " +
                             Parameters::ValueText(*k.row, k.ex.result.raw),
                         kMismatch);
        }
        return;
    }
    if (a.verified.size() != changes_.size() + 1) {
        *done = Fail("verify: interrupted", kNoAnswer);
        return;
    }
    *done = Fail("ok", kDone);
}

}  // namespace

int CmdProvision(Context& ctx) {
    if (ctx.args.size() != 1)
        throw UsageError{"provision needs one PLAN file"};
    if (ctx.opt.report.empty())
        throw UsageError{"provision needs --report FILE"};
    const Plan plan = ReadPlan(ctx.args[0]);

    // The report is checked before the port is opened: a wrong one stops the run at once.
    Report report(ctx.opt.report, ColumnsOf(plan));
    std::string error;
    std::vector<Report::Row> rows;
    if (!report.Open(&error) || !report.Lock(ctx.io.err, Interrupted, &error) ||
        !report.Read(&rows, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return Interrupted() ? kDone : kUsage;
    }
    report.Unlock();

    auto s = Session::Resolve(ctx, &error);
    if (!s)
        throw UsageError{error};
    if (!s->Open(ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }

    Bench bench(ctx, plan, report, *s);
    int code = kDone;
    QJsonArray modules;
    bool ask = !ctx.opt.once;
    for (int count = 1; !Interrupted() && ctx.io.out;) {
        if (ask) {
            ctx.io.err << "Connect module " << count << " and press Enter (q and Enter to stop): ";
            ctx.io.err.flush();
            std::string answer;
            if (!std::getline(ctx.io.in, answer) || Trim(answer) == "q" || Interrupted())
                break;
        }
        const Bench::Done done = bench.Module(count);
        if (!done.json.isEmpty())
            modules.append(done.json);
        code = std::max(code, done.code);
        if (done.next == Bench::Next::Stop || ctx.opt.once)
            break;
        // Again: the operator has connected another module in place of one seen before.
        ask = done.next == Bench::Next::Carry;
        if (ask)
            ++count;
    }
    if (ctx.opt.json) {
        QJsonObject doc;
        doc["command"] = "provision";
        doc["report"] = QString::fromStdString(ctx.opt.report);
        doc["modules"] = modules;
        PrintJson(ctx.io.out, doc);
    }
    return code;
}

}  // namespace cli
