// provision: one module after another from a plan, each verified at its new settings and
// reported in one CSV row that is on the disk before the next module.

#include <QJsonArray>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <set>
#include <sstream>

#include "Command.h"
#include "Registers.h"

namespace cli {

std::string LocalTimestamp();
std::string CsvField(const std::string& s);
bool AppendLine(std::FILE* f, const std::string& line);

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
            throw UsageError{where + key + ": " + why};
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

std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

}  // namespace

int CmdProvision(Context& ctx) {
    if (ctx.args.size() != 1)
        throw UsageError{"provision needs one PLAN file"};
    if (ctx.opt.report.empty())
        throw UsageError{"provision needs --report FILE"};
    const Plan plan = ReadPlan(ctx.args[0]);

    std::vector<std::string> columns = {"time", "id", "result", "station_old", "station_new"};
    for (const PlanItem& item : plan.items)
        if (item.row->reg != Registers::StationAddress) {
            columns.push_back(std::string(item.row->key) + "_old");
            columns.push_back(std::string(item.row->key) + "_new");
        }
    std::string header;
    for (const auto& c : columns) header += (header.empty() ? "" : ",") + c;

    // A report that exists says where the count of stations got to.
    int nextStation = plan.stationFrom;
    {
        std::ifstream old(ctx.opt.report);
        std::string line;
        if (old && std::getline(old, line) && !line.empty()) {
            if (line != header)
                throw UsageError{ctx.opt.report +
                                 " has other columns than this plan: use another report"};
            while (std::getline(old, line)) {
                const auto f = SplitCsv(line);
                if (f.size() >= 5 && f[2] == "ok" && plan.stationFrom >= 0) {
                    const int st = std::atoi(f[4].c_str());
                    if (st >= nextStation && st < 247)
                        nextStation = st + 1;
                }
            }
        }
    }
    std::FILE* report = std::fopen(ctx.opt.report.c_str(), "a");
    if (!report) {
        ctx.io.err << "velta: cannot write " << ctx.opt.report << ": " << std::strerror(errno)
                   << "\n";
        return kUsage;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{report};
    if (std::ftell(report) == 0 && !AppendLine(report, header)) {
        ctx.io.err << "velta: cannot write " << ctx.opt.report << "\n";
        return kUsage;
    }

    std::string error;
    auto s = Session::Resolve(ctx, &error);
    if (!s)
        throw UsageError{error};
    if (!s->Open(ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }

    const Parameters::Row& idRow = *Parameters::Find("random_id");
    const Parameters::Row& stationRow = *Parameters::Find("station");
    int code = kDone;
    QJsonArray modules;
    for (int count = 1; !Interrupted(); ++count) {
        if (!ctx.opt.once) {
            ctx.io.err << "Connect module " << count << " and press Enter (q and Enter to stop): ";
            ctx.io.err.flush();
            std::string answer;
            if (!std::getline(ctx.io.in, answer) || Trim(answer) == "q" || Interrupted())
                break;
        }
        if (nextStation > 247) {
            ctx.io.err << "velta: no station address is left to give\n";
            break;
        }
        std::string error2;
        if (!s->Reconfigure(ctx.opt.line, &error2)) {
            ctx.io.err << "velta: " << error2 << "\n";
            return kPortError;
        }
        const auto station = static_cast<std::uint8_t>(ctx.opt.station);
        Transaction t = s->MakeTransaction(ctx);
        std::map<std::string, std::string> fields;
        std::string result = "ok";
        int moduleCode = kDone;
        const auto fail = [&](const std::string& what, const Exchange& ex, int exitCode) {
            result = what + ": " + ex.Reason();
            moduleCode = exitCode;
        };

        std::vector<PlanItem> items = plan.items;
        if (plan.stationFrom >= 0)
            items.push_back({&stationRow, static_cast<std::uint16_t>(nextStation)});
        LineSettings next = ctx.opt.line;
        int newStation = station;
        for (const PlanItem& item : items) {
            if (item.row->reg == Registers::BaudCode)
                next.baud = Parameters::RateOfCode(item.raw);
            if (item.row->reg == Registers::ParityCode)
                next.parity = item.raw;
            if (item.row->reg == Registers::StopBitsCode)
                next.stopBits = item.raw + 1;
            if (item.row->reg == Registers::StationAddress)
                newStation = item.raw;
        }

        const Exchange id = t.Run(idRow, ReplyDecoder::ReadOf(idRow, station));
        if (id.outcome == Outcome::PortError)
            return kPortError;
        if (id.outcome != Outcome::Answered) {
            fail("no answer", id, ExitOf(id));
        } else {
            fields["id"] =
                Parameters::ValueText(idRow, std::get<ReplyDecoder::Word>(id.result.value).value);
            // What the module held, so the report can say what changed.
            std::vector<const Parameters::Row*> reads = {&stationRow};
            for (const PlanItem& item : items)
                if (item.row != &stationRow)
                    reads.push_back(item.row);
            for (const Parameters::Row* row : reads) {
                const Exchange ex = t.Run(*row, ReplyDecoder::ReadOf(*row, station));
                if (ex.outcome != Outcome::Answered) {
                    fail("read " + std::string(row->key), ex, ExitOf(ex));
                    break;
                }
                fields[std::string(row->key) + "_old"] = Parameters::ValueText(*row, ex.result.raw);
            }
            for (const PlanItem& item : items) {
                if (moduleCode != kDone)
                    break;
                const Exchange ex =
                    t.Run(*item.row, ReplyDecoder::WriteOf(*item.row, station, item.raw));
                if (ex.outcome != Outcome::Answered)
                    fail("set " + std::string(item.row->key), ex, ExitOf(ex));
            }
            if (moduleCode == kDone) {
                const Exchange ex = t.Run(Parameters::Restart(),
                                          ReplyDecoder::CommandOf(Parameters::Restart(), station));
                if (ex.outcome != Outcome::Answered)
                    fail("restart", ex, ExitOf(ex));
            }
            if (moduleCode == kDone) {
                if (!s->Reconfigure(next, &error2)) {
                    ctx.io.err << "velta: " << error2 << "\n";
                    return kPortError;
                }
                Transaction v = s->MakeTransaction(ctx);
                v.SetRetries(std::max(ctx.opt.retries, 2));
                const auto at = static_cast<std::uint8_t>(newStation);
                for (const Parameters::Row* row : reads) {
                    const Exchange ex = v.Run(*row, ReplyDecoder::ReadOf(*row, at));
                    if (ex.outcome != Outcome::Answered) {
                        fail("verify " + std::string(row->key), ex, kMismatch);
                        break;
                    }
                    fields[std::string(row->key) + "_new"] =
                        Parameters::ValueText(*row, ex.result.raw);
                    const auto planned =
                        std::find_if(items.begin(), items.end(),
                                     [&](const PlanItem& i) { return i.row == row; });
                    if (planned != items.end() && planned->raw != ex.result.raw) {
                        result = "verify mismatch: " + std::string(row->key) + " reads " +
                                 Parameters::ValueText(*row, ex.result.raw);
                        moduleCode = kMismatch;
                        break;
                    }
                }
            }
        }
        fields["time"] = LocalTimestamp();
        fields["result"] = result;
        std::string line;
        QJsonObject o;
        for (const auto& c : columns) {
            line += (line.empty() ? "" : ",") + CsvField(fields[c]);
            o[QString::fromStdString(c)] = QString::fromStdString(fields[c]);
        }
        modules.append(o);
        if (!AppendLine(report, line)) {
            ctx.io.err << "velta: cannot write " << ctx.opt.report << ": " << std::strerror(errno)
                       << "\n";
            return kUsage;
        }
        if (!ctx.opt.json) {
            ctx.io.out << "module " << count << ": ID "
                       << (fields["id"].empty() ? "?" : fields["id"]) << ": " << result;
            if (moduleCode == kDone)
                ctx.io.out << " (station " << newStation << ", " << LineText(next) << ")";
            ctx.io.out << "\n";
            ctx.io.out.flush();
        }
        code = std::max(code, moduleCode);
        if (moduleCode == kDone && plan.stationFrom >= 0)
            ++nextStation;
        if (ctx.opt.once)
            break;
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
