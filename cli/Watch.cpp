// watch: timestamped readings to the terminal and to CSV, each row kept as soon as it is taken.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "Command.h"
#include "Platform.h"

namespace cli {

// ISO 8601, local time with its offset: 2026-12-31T09:30:00.125+01:00.
std::string LocalTimestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Appends one line and makes sure it is on the disk before the next reading.
bool AppendLine(std::FILE* f, const std::string& line) {
    return std::fputs((line + "\n").c_str(), f) >= 0 && SyncToDisk(f);
}

int CmdWatch(Context& ctx) {
    std::vector<const Parameters::Row*> rows;
    std::set<std::string> seen;
    for (const auto& key : ctx.args) {
        const Parameters::Row* row = Parameters::Find(key);
        if (!row)
            throw UsageError{"unknown key '" + key + "' (see velta help keys)"};
        if (seen.insert(key).second)
            rows.push_back(row);
    }
    if (rows.empty())
        rows.push_back(Parameters::Find("temperature"));

    std::string error;
    auto s = Session::Resolve(ctx, &error);
    if (!s)
        throw UsageError{error};

    std::FILE* csv = nullptr;
    if (!ctx.opt.csv.empty()) {
        csv = std::fopen(ctx.opt.csv.c_str(), "a");
        if (!csv) {
            ctx.io.err << "velta: cannot write " << ctx.opt.csv << ": " << std::strerror(errno)
                       << "\n";
            return kUsage;
        }
    }
    struct Closer {
        std::FILE* f;
        ~Closer() {
            if (f)
                std::fclose(f);
        }
    } closer{csv};

    if (!s->Open(ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }
    std::string header = "time";
    for (const auto* row : rows) header += "," + std::string(row->key);
    if (csv && std::ftell(csv) == 0 && !AppendLine(csv, header)) {
        ctx.io.err << "velta: cannot write " << ctx.opt.csv << ": " << std::strerror(errno) << "\n";
        return kUsage;
    }
    if (!ctx.opt.json) {
        std::vector<std::string> cols = {"TIME                         "};
        for (const auto* row : rows) cols.push_back(std::string(row->key));
        std::string line;
        for (const auto& c : cols) line += c + "  ";
        ctx.io.out << line.substr(0, line.size() - 2) << "\n";
        ctx.io.out.flush();
    }

    Transaction t = s->MakeTransaction(ctx);
    int code = kDone;
    const std::int64_t intervalUs = static_cast<std::int64_t>(ctx.opt.intervalS * 1e6);
    for (long n = 0; (ctx.opt.count < 0 || n < ctx.opt.count) && !Interrupted(); ++n) {
        const std::int64_t start = ctx.env.clock();
        const std::string time = LocalTimestamp();
        std::string terminal = time, csvLine = CsvField(time);
        QJsonObject doc;
        doc["time"] = QString::fromStdString(time);
        QJsonObject values;
        for (const auto* row : rows) {
            const Exchange ex = t.Run(*row, ReplyDecoder::ReadOf(*row, ctx.opt.station));
            std::string text, field;
            if (ex.outcome == Outcome::Answered) {
                const std::uint16_t raw = ex.result.raw;
                text = ValueWithUnit(*row, raw);
                field = Parameters::ValueText(*row, raw);
                values[QString::fromUtf8(row->key.data(), row->key.size())] = ValueJson(*row, raw);
            } else {
                text = ex.outcome == Outcome::Refused ? "refused" : "no answer";
                QJsonObject o;
                o["status"] = StatusOf(ex);
                o["reason"] = QString::fromStdString(ex.Reason());
                values[QString::fromUtf8(row->key.data(), row->key.size())] = o;
                code = std::max(code, ExitOf(ex));
            }
            if (ex.outcome == Outcome::PortError) {
                ctx.io.err << "velta: " << ex.Reason() << "\n";
                return kPortError;
            }
            const std::size_t width = std::max<std::size_t>(row->key.size(), 1);
            terminal +=
                "  " + text + std::string(text.size() < width ? width - text.size() : 0, ' ');
            csvLine += "," + CsvField(field);
        }
        if (ctx.opt.json) {
            doc["values"] = values;
            ctx.io.out << QJsonDocument(doc).toJson(QJsonDocument::Compact).toStdString() << "\n";
        } else {
            while (!terminal.empty() && terminal.back() == ' ') terminal.pop_back();
            ctx.io.out << terminal << "\n";
        }
        ctx.io.out.flush();
        if (csv && !AppendLine(csv, csvLine)) {
            ctx.io.err << "velta: cannot write " << ctx.opt.csv << ": " << std::strerror(errno)
                       << "\n";
            return kUsage;
        }
        if (ctx.opt.count >= 0 && n + 1 >= ctx.opt.count)
            break;
        const std::int64_t left = start + intervalUs - ctx.env.clock();
        if (left > 0)
            ctx.Sleep(static_cast<int>((left + 999) / 1000));
    }
    return code;
}

}  // namespace cli
