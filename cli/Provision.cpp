// provision: one module after another from a plan, each verified at its new settings and
// reported in one CSV row that is on the disk from the moment the module is started.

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
#include "IniText.h"
#include "Registers.h"
#include "RemoteEntry.h"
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

Plan ReadPlan(const std::string& path) {
    Plan plan;
    std::set<std::string> seen;
    const PlanItem* station = nullptr;
    PlanItem stationItem{};
    ReadIniLines(path, "the plan", [&](const IniLine& l) {
        const std::string& where = l.where;
        const std::string& text = l.text;
        if (text.front() == '[') {
            if (text != "[plan]")
                throw UsageError{where + "unknown section " + Shown(text)};
            return;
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
            return;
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
    });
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

// The result of a row whose module is being written: a row that still says so at the next
// start was cut short (a kill, a power loss), and the module may hold any of its values.
constexpr char kUnconfirmed[] = "unconfirmed";

// One module of the run, step by step; its row in the report follows every step.
class ModuleSetup {
public:
    ModuleSetup(Context& ctx, const Plan& plan, Report& report, Session& s)
        : ctx_(ctx), plan_(plan), report_(report), s_(s) {}

    enum class Next { Carry, Stop, Again };
    struct Done {
        int code = kDone;
        Next next = Next::Carry;
        Json json;  // the row, when one was written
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
    void NotSent(std::size_t from);
    void Apply(Done* done);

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

ModuleSetup::Done ModuleSetup::Module(int count) {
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
ModuleSetup::Done ModuleSetup::Fail(const std::string& result, int code, Next next) {
    row_["result"] = result;
    return Finish(code, next);
}

ModuleSetup::Done ModuleSetup::Finish(int code, Next next) {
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
    for (const auto& c : report_.Columns()) done.json[c] = row_[c];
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
bool ModuleSetup::Identify(Done* done) {
    Transaction t = s_.MakeTransaction(ctx_);
    const auto at = static_cast<std::uint8_t>(ctx_.opt.station);
    const Exchange id = t.Run(idRow_, Requests::ReadOf(idRow_, at));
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
bool ModuleSetup::LockAndRead(Done* done) {
    std::string error;
    std::vector<Report::Row> rows;
    if (!report_.Lock(ctx_.io.err, Interrupted, &error) || !report_.Read(&rows, &error)) {
        // Nothing is written to the module yet: Ctrl-C while another run holds the report
        // ends the run with nothing to complete.
        ctx_.io.err << "velta: " << error << "\n";
        *done = {Interrupted() ? kInterrupted : kUsage, Next::Stop, {}};
        return false;
    }
    taken_ = TakenOf(rows);
    return true;
}

// A module the report has changed before is either the same one again (the operator did
// not swap it) or a second module with its ID: the operator decides.
bool ModuleSetup::AskRepeat(Done* done) {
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
bool ModuleSetup::ReadOld(Done* done) {
    Transaction t = s_.MakeTransaction(ctx_);
    const auto at = static_cast<std::uint8_t>(ctx_.opt.station);
    std::vector<const Parameters::Row*> reads = {&stationRow_};
    for (const PlanItem& item : plan_.items)
        if (item.row != &stationRow_)
            reads.push_back(item.row);
    for (const Parameters::Row* row : reads) {
        const Exchange ex = t.Run(*row, Requests::ReadOf(*row, at));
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
bool ModuleSetup::ChooseStation(Done* done) {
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
            t.Run(idRow_, Requests::ReadOf(idRow_, static_cast<std::uint8_t>(next)));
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

// Before anything is written to the module, its row names every value about to be written,
// the station among them, marked unconfirmed, and is on the disk: from here the station
// counts as taken, whatever becomes of the run. Without that row nothing is sent.
bool ModuleSetup::Started(Done* done) {
    for (const Change& c : changes_)
        row_[Key(*c.row, "_new")] = Parameters::ValueText(*c.row, c.raw);
    row_["result"] = kUnconfirmed;
    if (!report_.Append(row_)) {
        SayRowNotWritten(ctx_.io.err, report_.Path(), errno, report_.Line(row_));
        *done = {kNotRecorded, Next::Stop, {}};
        return false;
    }
    inReport_ = true;
    return true;
}

// The values from change `from` on never reached the module: the row stops naming them.
void ModuleSetup::NotSent(std::size_t from) {
    for (std::size_t i = from; i < changes_.size(); ++i) row_[Key(*changes_[i].row, "_new")] = "";
}

// Writes the plan, restarts and verifies, through the routine that set --restart uses.
void ModuleSetup::Apply(Done* done) {
    ApplySteps steps;
    steps.restart = true;
    // After the restart, the module at the new station must be this one.
    steps.alsoCheck = {{&idRow_, id_}};
    const Applied a = ApplyChanges(s_, ctx_, ctx_.opt.station, changes_, steps);
    target_ = a.target;
    if (a.writes.empty()) {
        NotSent(0);
        *done = Fail("interrupted before the first write", kInterrupted);
        return;
    }
    if (a.writes.size() != changes_.size() || a.writes.back().outcome != Outcome::Answered) {
        const std::size_t at = a.writes.size() - 1;
        const Exchange& ex = a.writes.back();
        const std::string set = "set " + std::string(changes_[at].row->key) + ": ";
        const Next next = ex.outcome == Outcome::PortError ? Next::Stop : Next::Carry;
        if (ex.attempts == 0) {
            // Stopped before it went out.
            NotSent(at);
            *done = ex.interrupted ? Fail(at == 0 ? "interrupted before the first write"
                                                  : set + "interrupted before it was sent",
                                          kInterrupted)
                                   : Fail(set + ex.Reason(), ExitOf(ex), next);
        } else if (ex.outcome == Outcome::Refused) {
            // The module said it did not take it.
            NotSent(at);
            *done = Fail(set + ex.Reason(), ExitOf(ex));
        } else {
            // Sent, never echoed: the module may hold it, so the row keeps naming it.
            NotSent(at + 1);
            const std::string why = ex.outcome == Outcome::PortError ? ex.Reason()
                                    : ex.interrupted                 ? "interrupted"
                                                                     : "no echo";
            *done = Fail(set + why + ": may have been written",
                         ex.interrupted ? int(kInterrupted) : ExitOf(ex), next);
        }
        return;
    }
    if (!a.Restarted()) {
        if (!a.restartSent)
            *done = Fail("interrupted before the restart", kInterrupted);
        else
            *done = Fail("restart: " + a.restart.Reason(),
                         a.restart.interrupted ? int(kInterrupted) : ExitOf(a.restart),
                         a.restart.outcome == Outcome::PortError ? Next::Stop : Next::Carry);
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
        if (k.ex.interrupted) {
            *done = Fail("verify: interrupted", kInterrupted);
        } else if (k.ex.outcome != Outcome::Answered) {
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
        *done = Fail("verify: interrupted", kInterrupted);
        return;
    }
    *done = Fail("ok", kDone);
}

}  // namespace

// A row that a kill or a power loss left as it was before the module's first write went out:
// still unconfirmed, or shorter than the report's columns.
bool CutShort(const Report::Row& row, const std::vector<std::string>& columns) {
    const auto result = row.find("result");
    return row.size() < columns.size() || result == row.end() || result->second == kUnconfirmed ||
           result->second == "started";
}

// The keys of a row: the station, then the plan's others.
std::vector<const Parameters::Row*> RowKeys(const Plan& plan) {
    const Parameters::Row* station = Parameters::Find("station");
    std::vector<const Parameters::Row*> keys = {station};
    for (const PlanItem& item : plan.items)
        if (item.row != station)
            keys.push_back(item.row);
    return keys;
}

std::string Field(const Report::Row& row, const std::string& column) {
    const auto it = row.find(column);
    return it == row.end() ? std::string() : it->second;
}

// "station 12 (was 1), update_time 5 (was 1)": what the module of a cut row may hold.
std::string MayHold(const Report::Row& row, const Plan& plan) {
    std::string text;
    const auto field = [&](const std::string& column) { return Field(row, column); };
    for (const Parameters::Row* key_ : RowKeys(plan)) {
        const std::string key(key_->key);
        if (field(key + "_new").empty())
            continue;
        text += (text.empty() ? "" : ", ") + key + " " + field(key + "_new");
        if (!field(key + "_old").empty())
            text += " (was " + field(key + "_old") + ")";
    }
    return text.empty() ? "nothing of the plan" : text;
}

// The line and station where the module of a cut row may answer now: at its new settings
// (restarted), at its old ones, at --station.
std::vector<Target> PossiblePlaces(const Context& ctx, const Report::Row& row, const Plan& plan) {
    std::vector<Change> changes;
    for (const Parameters::Row* key : RowKeys(plan))
        if (const auto raw =
                Parameters::EncodeText(*key, Field(row, std::string(key->key) + "_new")))
            changes.push_back({key, *raw});
    std::vector<Target> places = {TargetOf(ctx.opt.line, ctx.opt.station, changes)};
    const auto old = row.find("station_old");
    if (old != row.end())
        if (const auto raw = Whole(old->second, 1, 247))
            places.push_back({ctx.opt.line, static_cast<int>(*raw)});
    places.push_back({ctx.opt.line, ctx.opt.station});
    std::vector<Target> once;
    for (const Target& t : places)
        if (std::none_of(once.begin(), once.end(), [&](const Target& o) {
                return o.station == t.station && LineText(o.line) == LineText(t.line);
            }))
            once.push_back(t);
    return once;
}

// Reads the module of a cut row back where it may answer, and completes the row with what it
// holds; false when it answers nowhere (the row stays as it is).
bool ReadBack(Context& ctx, Session& s, const Plan& plan, Report::Row* row) {
    const Parameters::Row& idRow = *Parameters::Find("random_id");
    for (const Target& at : PossiblePlaces(ctx, *row, plan)) {
        std::string error;
        if (!s.Reconfigure(at.line, &error)) {
            ctx.io.err << "velta: " << error << "\n";
            continue;
        }
        Transaction t = s.MakeTransaction(ctx);
        const auto station = static_cast<std::uint8_t>(at.station);
        const Exchange id = t.Run(idRow, Requests::ReadOf(idRow, station));
        if (id.outcome != Outcome::Answered ||
            Parameters::ValueText(idRow, id.result.raw) != (*row)["id"])
            continue;
        bool all = true, read = true;
        for (const Parameters::Row* key : RowKeys(plan)) {
            const std::string column = std::string(key->key) + "_new";
            if ((*row)[column].empty())
                continue;  // never sent
            const Exchange ex = t.Run(*key, Requests::ReadOf(*key, station));
            if (ex.outcome != Outcome::Answered) {
                read = false;  // the row keeps naming what it may hold
                continue;
            }
            // What it holds now: the value the row names, its old one (the write never
            // landed), or something else, which the row then names.
            const std::string now = Parameters::ValueText(*key, ex.result.raw);
            const bool named = now == (*row)[column];
            all = all && named;
            (*row)[column] =
                !named && now == (*row)[std::string(key->key) + "_old"] ? std::string() : now;
        }
        (*row)["result"] = std::string("read back after a cut: ") +
                           (!read ? "some values did not answer"
                            : all ? "holds the plan"
                                  : "holds part of the plan") +
                           " (at station " + std::to_string(at.station) + ", " + LineText(at.line) +
                           ")";
        return true;
    }
    return false;
}

// Shows each row a kill or a power loss cut short, with what its module may hold; without
// --once, offers to read that module back and complete its row.
void CutRows(Context& ctx, Session& s, const Plan& plan, Report& report) {
    std::string error;
    std::vector<Report::Row> rows;
    if (!report.Lock(ctx.io.err, Interrupted, &error) || !report.Read(&rows, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return;
    }
    report.Unlock();
    bool hint = false;
    for (const Report::Row& cut : rows) {
        if (!CutShort(cut, report.Columns()))
            continue;
        Report::Row row = cut;
        const std::string id = row["id"].empty() ? "?" : row["id"];
        ctx.io.err << "velta: the row of module ID " << id << " (" << row["time"]
                   << ") was cut short: the module may hold " << MayHold(row, plan)
                   << "; its station counts as taken\n";
        if (ctx.opt.once || row["id"].empty()) {
            hint = hint || ctx.opt.once;
            continue;
        }
        ctx.io.err << "Connect module ID " << id
                   << " and press Enter to read it back and complete its row (s and Enter "
                      "skips it): ";
        ctx.io.err.flush();
        std::string answer;
        if (!std::getline(ctx.io.in, answer) || Interrupted())
            return;
        if (Trim(answer) == "s")
            continue;
        if (!ReadBack(ctx, s, plan, &row)) {
            ctx.io.err << "velta: module ID " << id
                       << " answers at none of its possible stations: its row stays as it is\n";
            continue;
        }
        // Found again under the lock, by its time and ID: other runs may have added rows.
        bool kept = false;
        std::vector<Report::Row> now;
        if (report.Lock(ctx.io.err, Interrupted, &error) && report.Read(&now, &error)) {
            for (std::size_t i = 0; i < now.size() && !kept; ++i)
                if (now[i]["time"] == Field(cut, "time") && now[i]["id"] == row["id"])
                    kept = report.UpdateAt(i, row);
            if (!kept)
                error = "its row is no longer in " + report.Path();
        }
        report.Unlock();
        if (kept)
            ctx.io.out << "module ID " << id << ": " << row["result"] << "\n";
        else
            ctx.io.err << "velta: " << error << "; the row:\n" << report.Line(row) << "\n";
    }
    if (hint)
        ctx.io.err << "velta: without --once, provision offers to read such a module back\n";
    std::string reason;
    s.Reconfigure(ctx.opt.line, &reason);
}

int CmdProvision(Context& ctx) {
    if (ctx.args.size() != 1)
        throw UsageError{"provision needs one PLAN file"};
    if (ctx.opt.report.empty())
        throw UsageError{"provision needs --report FILE"};
    const Plan plan = ReadPlan(ctx.args[0]);

    std::string error;
    auto s = Session::Resolve(ctx, &error);
    if (!s)
        throw UsageError{error};
    // Behind a server that sets the line itself the module could not be verified at its new
    // rate: refused before anything is written.
    for (const PlanItem& item : plan.items)
        if (serial::LineSetByServer(s->Device()) &&
            (item.row->reg == Registers::BaudCode || item.row->reg == Registers::ParityCode ||
             item.row->reg == Registers::StopBitsCode))
            throw UsageError{s->Name() + " is a port whose line its server sets (" + s->Device() +
                             "): a plan that sets " + std::string(item.row->key) +
                             " cannot be verified through it; use rfc2217:// or a local port"};

    // The report is checked before the port is opened: a wrong one stops the run at once.
    Report report(ctx.opt.report, ColumnsOf(plan));
    std::vector<Report::Row> rows;
    if (!report.Open(&error) || !report.Lock(ctx.io.err, Interrupted, &error) ||
        !report.Read(&rows, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return Interrupted() ? kInterrupted : kUsage;
    }
    report.Unlock();

    if (!s->Open(ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }
    CutRows(ctx, *s, plan, report);

    ModuleSetup bench(ctx, plan, report, *s);
    int code = kDone;
    bool notRecorded = false;
    Json modules = Json::Array();
    bool ask = !ctx.opt.once, open = true;
    for (int count = 1; !Interrupted() && ctx.io.out;) {
        if (ask) {
            ctx.io.err << "Connect module " << count << " and press Enter (q and Enter to stop): ";
            ctx.io.err.flush();
            std::string answer;
            if (!std::getline(ctx.io.in, answer) || Trim(answer) == "q" || Interrupted())
                break;
        }
        // A port that failed with the last module is tried again once the operator is ready:
        // an adapter pulled out and plugged in again between two modules.
        if (!open && !(open = s->Open(ctx.opt.line, &error))) {
            ctx.io.err << "velta: " << error << "; connect it and press Enter to try again\n";
            ask = true;
            continue;
        }
        const ModuleSetup::Done done = bench.Module(count);
        if (done.json.Size() != 0)
            modules.Append(done.json);
        code = std::max(code, done.code);
        notRecorded = notRecorded || done.code == kNotRecorded;
        if (ctx.opt.once)
            break;
        if (done.next == ModuleSetup::Next::Stop) {
            if (done.code != kPortError)
                break;
            s->Close();
            open = false;
        }
        // Again: the operator has connected another module in place of one seen before.
        ask = done.next != ModuleSetup::Next::Again;
        if (ask)
            ++count;
    }
    if (ctx.opt.json) {
        Json doc = Json::Object();
        doc["command"] = "provision";
        doc["report"] = ctx.opt.report;
        doc["modules"] = modules;
        PrintJson(ctx.io.out, doc);
    }
    // A row that is not in the report matters more than how the run ended.
    if (notRecorded)
        return kNotRecorded;
    return Interrupted() ? int(kInterrupted) : code;
}

}  // namespace cli
