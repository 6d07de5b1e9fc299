// Parsing the command line, the help texts and the dispatch to the commands.

#include "Cli.h"

#include <QCommandLineParser>
#include <QStringList>
#include <charconv>
#include <csignal>
#include <map>
#include <ostream>
#include <set>

#include "Command.h"
#include "Global.h"
#include "Platform.h"

namespace cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnSignal(int) {
    gInterrupted = 1;
}

struct CommandInfo {
    const char* name;
    int (*run)(Context&);
    std::set<std::string> options;  // beyond the shared ones
    const char* synopsis;
    const char* help;
};

const std::set<std::string> kShared = {"port",    "baud",    "parity", "stop-bits", "station",
                                       "timeout", "retries", "json",   "verbose",   "help"};

const std::vector<CommandInfo>& Commands() {
    static const std::vector<CommandInfo> commands = {
        {"ports",
         CmdPorts,
         {},
         "velta ports",
         "Lists the COM numbers of this machine, the device behind each, and whether each\n"
         "opens now (and why not). The numbers are the window's: its \"Ports\" settings first,\n"
         "then the serial devices found."},
        {"read",
         CmdRead,
         {},
         "velta read [KEY...]",
         "Reads the named parameters, all readable ones by default, and shows each as the\n"
         "window does, with its unit or code-list entry. See 'velta help keys'."},
        {"set",
         CmdSet,
         {"restart"},
         "velta set KEY=VALUE... [--restart]",
         "Writes each value, reads it back and says per key: set, refused (the module's\n"
         "exception), no answer, or read back different. baud, parity, stop_bits and station\n"
         "take effect at restart; --restart restarts the module afterwards and checks every\n"
         "value again at the new line settings and station."},
        {"restart", CmdRestart, {}, "velta restart", "Restarts the module."},
        {"reset",
         CmdReset,
         {"wait"},
         "velta reset [--wait SECONDS]",
         "Resets the module's line to 9600 8N1 and its station to 1. The module takes this\n"
         "only within 2 s of power-up: with --wait the reset is sent again and again for up\n"
         "to SECONDS, so the module can be powered up at any time in that span. Sent to\n"
         "station 0 (any module) unless --station is given."},
        {"raw",
         CmdRaw,
         {},
         "velta raw HEX",
         "Sends a frame written as hex pairs (\"01 03 00 00 00 01\"; the CRC is appended) and\n"
         "shows the reply, for diagnosis."},
        {"scan",
         CmdScan,
         {"ports", "bauds"},
         "velta scan [--ports LIST] [--bauds LIST] [--parity LIST] [--stop-bits LIST]",
         "Finds every answering module: on each port, at each line setting, asks station 0\n"
         "(or the --station given) for its address and waits only as long as a reply at that\n"
         "rate takes: the line time and 20 ms for the module's turnaround (--timeout MS sets\n"
         "the turnaround). Shows port, line settings, station and ID. LIST: comma-separated\n"
         "(ports also as 1-16 or COM3). Defaults: every port, 115200 down to 1200, parity none,\n"
         "1 stop bit."},
        {"watch",
         CmdWatch,
         {"interval", "count", "csv"},
         "velta watch [KEY...] [--interval S] [--count N] [--csv FILE]",
         "Takes timestamped readings (ISO 8601, local time with its offset) of the keys\n"
         "(temperature by default) every S seconds (default 1; 0: back to back), to the\n"
         "terminal and, with --csv, appended to FILE, each row flushed as it is taken.\n"
         "Ctrl-C ends it cleanly."},
        {"provision",
         CmdProvision,
         {"report", "once"},
         "velta provision PLAN --report FILE [--once]",
         "Sets up one module after another from the plan: for each, read its ID and\n"
         "settings, write the plan's values, restart, check them at the new line settings,\n"
         "and append one CSV row to the report (time, ID, result, old and new values).\n"
         "PLAN is an INI file of KEY = VALUE lines, as 'velta set' takes them, and\n"
         "station_from = N to give the modules station N, N+1, ... in turn (it carries on\n"
         "after the last module the report names). Between modules it asks to connect the\n"
         "next one; --once does one module without asking."},
    };
    return commands;
}

const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

constexpr char kSharedHelp[] =
    "Options for every command:\n"
    "  --port COM<n>|PATH   the port: a COM number of 'velta ports', a device path, or\n"
    "                       tcp://HOST:PORT, rfc2217://HOST:PORT (default: the only port)\n"
    "  --baud RATE          line rate (default 9600)\n"
    "  --parity P           none, odd, even, mark or space (default none)\n"
    "  --stop-bits N        1 or 2 (default 1)\n"
    "  --station N          station address 0..247; 0 reaches any one module (default 1)\n"
    "  --timeout MS         how long to wait for a reply (default 1000)\n"
    "  --retries N          send again this often when nothing answers (default 0)\n"
    "  --json               one JSON document on standard output (watch: one per reading)\n"
    "  --verbose            every frame in hex on standard error\n";

constexpr char kExitHelp[] =
    "Exit codes: 0 done, 1 usage, 2 no answer, 3 refused by the module, 4 port error,\n"
    "5 read back or verified different.\n";

void GeneralHelp(std::ostream& out) {
    out << "Usage: velta COMMAND [ARGS] [OPTIONS]\n"
           "The VELTA temperature transmitter on the command line (Modbus RTU).\n\nCommands:\n";
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : Commands()) rows.push_back({"  " + std::string(c.synopsis)});
    rows.push_back({"  velta help [COMMAND|keys]"});
    PrintTable(out, rows);
    out << "\n" << kSharedHelp << "\n" << kExitHelp;
}

void CommandHelp(std::ostream& out, const CommandInfo& c) {
    out << "Usage: " << c.synopsis << " [OPTIONS]\n\n"
        << c.help << "\n\n"
        << kSharedHelp << "\n"
        << kExitHelp;
}

void KeysHelp(std::ostream& out) {
    std::vector<std::vector<std::string>> rows = {
        {"KEY", "REGISTER", "WRITE", "MEANING", "WINDOW"}};
    char reg[8];
    for (const auto& row : Parameters::All()) {
        std::snprintf(reg, sizeof reg, "0x%04X", row.reg);
        std::string accepts = Parameters::AcceptsText(row);
        if (!row.unit.empty() && row.write != Parameters::Write::None &&
            row.reading != Parameters::Reading::Code)
            accepts += " " + std::string(row.unit);
        // The caption last: its wide characters would shift any column after it.
        rows.push_back({std::string(row.key), reg, accepts, std::string(row.summary),
                        std::string(row.caption)});
    }
    PrintTable(out, rows);
}

std::optional<long> Whole(const QString& text, long lo, long hi) {
    const std::string s = text.toStdString();
    long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<double> Seconds(const QString& text, double hi) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v >= 0) || v > hi)
        return std::nullopt;
    return v;
}

std::optional<int> ParityOf(const std::string& text) {
    for (int code = 0; code <= 4; ++code)
        if (ParityName(code) == text)
            return code;
    return std::nullopt;
}

Options ParseOptions(const QCommandLineParser& p, const CommandInfo& cmd) {
    Options o;
    const auto bad = [](const std::string& what) { throw UsageError{what}; };
    o.port = p.value("port").toStdString();
    if (p.isSet("port") && o.port.empty())
        bad("--port: empty");
    if (p.isSet("baud")) {
        const auto v = Whole(p.value("baud"), 1, 10000000);
        if (!v || Global::GetBaudCode(*v) < 0)
            bad("--baud " + p.value("baud").toStdString() + ": not a rate this console opens");
        o.line.baud = static_cast<int>(*v);
    }
    const bool lists = std::string(cmd.name) == "scan";
    if (lists) {
        o.parities = p.value("parity").toStdString();
        o.stopBits = p.value("stop-bits").toStdString();
        o.ports = p.value("ports").toStdString();
        o.bauds = p.value("bauds").toStdString();
    } else {
        if (p.isSet("parity")) {
            const auto v = ParityOf(p.value("parity").toLower().toStdString());
            if (!v)
                bad("--parity " + p.value("parity").toStdString() +
                    ": none, odd, even, mark or space");
            o.line.parity = *v;
        }
        if (p.isSet("stop-bits")) {
            const auto v = Whole(p.value("stop-bits"), 1, 2);
            if (!v)
                bad("--stop-bits " + p.value("stop-bits").toStdString() + ": 1 or 2");
            o.line.stopBits = static_cast<int>(*v);
        }
    }
    if (p.isSet("station")) {
        const auto v = Whole(p.value("station"), 0, 247);
        if (!v)
            bad("--station " + p.value("station").toStdString() + ": 0 to 247");
        o.station = static_cast<int>(*v);
        o.stationGiven = true;
    }
    if (p.isSet("timeout")) {
        const auto v = Whole(p.value("timeout"), 1, 60000);
        if (!v)
            bad("--timeout " + p.value("timeout").toStdString() + ": 1 to 60000 ms");
        o.timeoutMs = static_cast<int>(*v);
        o.timeoutGiven = true;
    }
    if (p.isSet("retries")) {
        const auto v = Whole(p.value("retries"), 0, 100);
        if (!v)
            bad("--retries " + p.value("retries").toStdString() + ": 0 to 100");
        o.retries = static_cast<int>(*v);
    }
    o.json = p.isSet("json");
    o.verbose = p.isSet("verbose");
    o.restart = p.isSet("restart");
    o.once = p.isSet("once");
    if (p.isSet("wait")) {
        const auto v = Seconds(p.value("wait"), 86400);
        if (!v)
            bad("--wait " + p.value("wait").toStdString() + ": 0 to 86400 seconds");
        o.waitS = *v;
    }
    if (p.isSet("interval")) {
        const auto v = Seconds(p.value("interval"), 86400);
        if (!v)
            bad("--interval " + p.value("interval").toStdString() + ": 0 to 86400 seconds");
        o.intervalS = *v;
    }
    if (p.isSet("count")) {
        const auto v = Whole(p.value("count"), 1, 1000000000);
        if (!v)
            bad("--count " + p.value("count").toStdString() + ": a whole number from 1");
        o.count = *v;
    }
    o.csv = p.value("csv").toStdString();
    if (p.isSet("csv") && o.csv.empty())
        bad("--csv: empty file name");
    o.report = p.value("report").toStdString();
    if (p.isSet("report") && o.report.empty())
        bad("--report: empty file name");
    return o;
}

}  // namespace

bool Interrupted() {
    return gInterrupted != 0;
}

void InstallSignalHandlers() {
    CatchInterrupts(OnSignal);
}

int Run(const std::vector<std::string>& argv, Io io, Environment env) {
    QStringList args{"velta"};
    for (const auto& a : argv) args << QString::fromStdString(a);

    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto value = [&](const char* name, const char* valueName) {
        p.addOption(QCommandLineOption(QString::fromLatin1(name), QString(),
                                       QString::fromLatin1(valueName)));
    };
    const auto flag = [&](const char* name) {
        p.addOption(QCommandLineOption(QString::fromLatin1(name)));
    };
    value("port", "PORT");
    value("baud", "RATE");
    value("parity", "P");
    value("stop-bits", "N");
    value("station", "N");
    value("timeout", "MS");
    value("retries", "N");
    flag("json");
    flag("verbose");
    flag("help");
    flag("restart");
    value("wait", "SECONDS");
    value("ports", "LIST");
    value("bauds", "LIST");
    value("interval", "S");
    value("count", "N");
    value("csv", "FILE");
    value("report", "FILE");
    flag("once");

    const auto usage = [&](const std::string& text) {
        io.err << "velta: " << text << "\nTry 'velta help'.\n";
        return kUsage;
    };
    if (!p.parse(args))
        return usage(p.errorText().toStdString());
    QStringList pos = p.positionalArguments();
    if (pos.isEmpty()) {
        if (p.isSet("help")) {
            GeneralHelp(io.out);
            return kDone;
        }
        return usage("no command given");
    }
    const std::string name = pos.takeFirst().toStdString();
    if (name == "help") {
        if (pos.isEmpty()) {
            GeneralHelp(io.out);
            return kDone;
        }
        const std::string what = pos.first().toStdString();
        if (what == "keys") {
            KeysHelp(io.out);
            return kDone;
        }
        if (const CommandInfo* c = FindCommand(what)) {
            CommandHelp(io.out, *c);
            return kDone;
        }
        return usage("no help on '" + what + "'");
    }
    const CommandInfo* cmd = FindCommand(name);
    if (!cmd)
        return usage("unknown command '" + name + "'");
    if (p.isSet("help")) {
        CommandHelp(io.out, *cmd);
        return kDone;
    }
    for (const QString& o : p.optionNames()) {
        const std::string opt = o.toStdString();
        if (!kShared.count(opt) && !cmd->options.count(opt))
            return usage("--" + opt + " is not an option of " + name);
    }

    Context ctx{io, std::move(env), {}, {}};
    try {
        ctx.opt = ParseOptions(p, *cmd);
        for (const QString& a : pos) ctx.args.push_back(a.toStdString());
        const int code = cmd->run(ctx);
        io.out.flush();
        return code;
    } catch (const UsageError& e) {
        return usage(e.text);
    }
}

}  // namespace cli
