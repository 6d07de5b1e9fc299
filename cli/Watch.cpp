// watch: timestamped readings of one or more stations to the terminal and to CSV, each row kept
// as soon as it is taken, through a port that drops out and comes back.

#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <set>

#include "Command.h"
#include "RowFile.h"
#include "Status.h"
#include "WatchLog.h"

namespace cli {

namespace {

// Pauses between tries of a port that fails: doubled from the first to the last.
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 5000;

// One station's row of a round.
struct Reading {
    int station = 0;
    std::vector<std::string> fields;  // per key, empty when there is no value
    std::vector<std::string> shown;   // per key, for the terminal
    QJsonObject values;
    std::string status;  // empty for a good row
    int code = kDone;
    bool anyValue = false;
};

std::string Key(const Parameters::Row& row) {
    return std::string(row.key);
}

records::Status StatusOfOutcome(Outcome outcome) {
    switch (outcome) {
        case Outcome::Answered:
            return records::Status::Ok;
        case Outcome::Refused:
            return records::Status::Refused;
        case Outcome::NoAnswer:
            return records::Status::NoAnswer;
        case Outcome::PortError:
            return records::Status::PortError;
    }
    return records::Status::PortError;
}

Reading GapReading(const std::vector<const Parameters::Row*>& rows, int station,
                   const std::string& reason) {
    Reading r;
    r.station = station;
    r.fields.assign(rows.size(), "");
    r.shown.assign(rows.size(), "-");
    r.status = reason;
    r.code = kPortError;
    return r;
}

// Reads one station; a port error ends the reading where it happened.
Reading ReadStation(Transaction& t, const std::vector<const Parameters::Row*>& rows, int station,
                    bool* portFailed) {
    Reading r;
    r.station = station;
    const auto got = ReadKeys(t, rows, station);
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Parameters::Row& row = *rows[i];
        const QString key = QString::fromUtf8(row.key.data(), row.key.size());
        if (!got[i]) {
            // Not asked after the station kept silent or the port failed.
            r.fields.push_back("");
            r.shown.push_back("-");
            continue;
        }
        const Exchange& ex = *got[i];
        if (ex.outcome == Outcome::Answered) {
            const std::uint16_t raw = ex.result.raw;
            r.fields.push_back(Parameters::ValueText(row, raw));
            r.shown.push_back(ValueWithUnit(row, raw));
            r.values[key] = ValueJson(row, raw);
            r.anyValue = true;
            continue;
        }
        const std::string reason = records::StatusText(StatusOfOutcome(ex.outcome), ex.Reason());
        QJsonObject o;
        o["status"] = StatusOf(ex);
        o["reason"] = QString::fromStdString(ex.Reason());
        r.values[key] = o;
        r.fields.push_back("");
        r.shown.push_back(records::StatusText(
            ex.outcome == Outcome::Refused ? records::Status::Refused : records::Status::NoAnswer));
        problems.push_back(Key(row) + ": " + reason);
        r.code = std::max(r.code, ExitOf(ex));
        if (ex.outcome == Outcome::PortError) {
            *portFailed = true;
            r.status = reason;
        }
    }
    // One reason for the whole row when no key answered, else which keys failed and why.
    if (r.status.empty() && !problems.empty()) {
        if (!r.anyValue &&
            std::count_if(got.begin(), got.end(), [](const auto& e) { return e.has_value(); }) == 1)
            r.status = problems.front().substr(Key(*rows.front()).size() + 2);
        else
            for (const auto& p : problems) r.status += (r.status.empty() ? "" : "; ") + p;
    }
    return r;
}

// The log file: a new one gets the header, one with the same columns is appended to, one with
// other columns is refused untouched.
void OpenLog(records::RowFile& log, const std::string& path, const std::string& header) {
    std::string error;
    switch (log.Open(path, header, &error)) {
        case records::RowFile::Opened::Ok:
            return;
        case records::RowFile::Opened::OtherColumns:
            throw UsageError{path + " has other columns (" + Shown(error) + ") than this watch (" +
                             header + "): use another file"};
        case records::RowFile::Opened::Failed:
            throw UsageError{records::OpenFailedText(path, error)};
    }
}

// Appends a row to the log at its path (opened again when it was replaced under the run);
// false, with the row on standard error, when it cannot be kept.
bool KeepRow(Context& ctx, records::RowFile& log, const std::string& row) {
    std::string error;
    if (log.Replaced()) {
        const auto opened = log.Reopen(&error);
        if (opened == records::RowFile::Opened::OtherColumns)
            error = "it has other columns (" + Shown(error) + ")";
        if (opened != records::RowFile::Opened::Ok) {
            ctx.io.err << "velta: " << ctx.opt.csv << " was replaced: "
                       << (opened == records::RowFile::Opened::Failed
                               ? records::OpenFailedText(ctx.opt.csv, error)
                               : error)
                       << "; the row that is not in it:\n"
                       << row << "\n";
            return false;
        }
    }
    if (log.Append(row))
        return true;
    ctx.io.err << "velta: " << records::RowNotWrittenText(ctx.opt.csv, errno, row) << "\n";
    ctx.io.err.flush();
    return false;
}

}  // namespace

int CmdWatch(Context& ctx) {
    std::vector<const Parameters::Row*> rows;
    std::set<std::string> seen;
    for (const auto& key : ctx.args) {
        const Parameters::Row* row = &KeyRow(key);
        if (seen.insert(key).second)
            rows.push_back(row);
    }
    if (rows.empty())
        rows.push_back(Parameters::Find("temperature"));
    std::vector<std::string> keys;
    for (const auto* row : rows) keys.push_back(Key(*row));
    const std::vector<int> stations = StationsOf(ctx.opt);

    std::string error;
    auto s = Session::Resolve(ctx, &error);
    if (!s)
        throw UsageError{error};

    records::RowFile log;
    const bool csv = !ctx.opt.csv.empty();
    if (csv)
        OpenLog(log, ctx.opt.csv, records::WatchHeader(keys));

    // A port that never opened is most likely the wrong one: say so at once.
    if (!s->Open(ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }
    bool open = true;
    std::vector<std::size_t> width = {29, 7};
    for (const auto& key : keys) width.push_back(std::max<std::size_t>(key.size(), 9));
    const auto terminalLine = [&](std::vector<std::string> cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            line += cells[i];
            if (i + 1 < cells.size())
                line += std::string(
                    (i < width.size() && cells[i].size() < width[i] ? width[i] - cells[i].size()
                                                                    : 0) +
                        2,
                    ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        ctx.io.out << line << "\n";
    };
    if (!ctx.opt.json) {
        std::vector<std::string> head = {"TIME", "STATION"};
        for (const auto& key : keys) head.push_back(key);
        head.push_back("STATUS");
        terminalLine(head);
        ctx.io.out.flush();
    }

    Transaction t = s->MakeTransaction(ctx);
    int code = kDone;
    const std::int64_t intervalUs = static_cast<std::int64_t>(ctx.opt.intervalS * 1e6);
    const std::int64_t giveUpUs = static_cast<std::int64_t>(ctx.opt.giveUpS * 1e6);
    std::int64_t lastReadingUs = ctx.env.clock();
    int retryMs = kFirstRetryMs;
    for (long n = 0; (ctx.opt.count < 0 || n < ctx.opt.count) && !Interrupted(); ++n) {
        const std::int64_t start = ctx.env.clock();
        std::string reason;
        if (!open && s->Open(s->Line(), &reason)) {
            open = true;
            if (!ctx.opt.json)
                ctx.io.err << "velta: " << s->Name() << " is back\n";
        }
        bool failed = !open;
        for (int station : stations) {
            const std::string time = records::LocalTimestamp();
            Reading r;
            if (failed) {
                r = GapReading(rows, station, reason);
            } else {
                r = ReadStation(t, rows, station, &failed);
                if (failed) {
                    // The rest of the round and every round until it opens again are gaps.
                    reason = r.status;
                    s->Close();
                    open = false;
                    if (!ctx.opt.json)
                        ctx.io.err << "velta: " << s->Name() << ": " << reason
                                   << "; trying again\n";
                }
            }
            if (r.anyValue)
                lastReadingUs = ctx.env.clock();
            code = std::max(code, r.code);
            if (ctx.opt.json) {
                QJsonObject doc;
                doc["time"] = QString::fromStdString(time);
                doc["station"] = station;
                doc["values"] = r.values;
                doc["status"] = KindOf(r.code);
                if (!r.status.empty())
                    doc["reason"] = QString::fromStdString(r.status);
                ctx.io.out << QJsonDocument(doc).toJson(QJsonDocument::Compact).toStdString()
                           << "\n";
            } else {
                std::vector<std::string> cells = {time, std::to_string(station)};
                cells.insert(cells.end(), r.shown.begin(), r.shown.end());
                cells.push_back(r.status);
                terminalLine(cells);
            }
            ctx.io.out.flush();
            if (csv && !KeepRow(ctx, log, records::WatchRow(time, station, r.fields, r.status)))
                return kNotRecorded;
        }
        if (!ctx.io.out)
            break;  // the reader has gone (a closed pipe): the end, as at Ctrl-C
        if (giveUpUs > 0 && ctx.env.clock() - lastReadingUs >= giveUpUs) {
            ctx.io.err << "velta: no reading for " << ctx.opt.giveUpS << " s; giving up\n";
            return kPortError;
        }
        if (ctx.opt.count >= 0 && n + 1 >= ctx.opt.count)
            break;
        // While the port fails, its tries thin out, up to one every few seconds.
        std::int64_t pauseUs = intervalUs;
        if (!open) {
            pauseUs = std::max<std::int64_t>(pauseUs, std::int64_t{retryMs} * 1000);
            retryMs = std::min(retryMs * 2, kLongestRetryMs);
        } else {
            retryMs = kFirstRetryMs;
        }
        std::int64_t wakeUs = start + pauseUs;
        if (giveUpUs > 0)
            wakeUs = std::min(wakeUs, lastReadingUs + giveUpUs);
        const std::int64_t left = wakeUs - ctx.env.clock();
        if (left > 0)
            ctx.Sleep(static_cast<int>((left + 999) / 1000));
    }
    return code;
}

}  // namespace cli
