// Parsing the command line, the help texts and the dispatch to the commands.

#include "Cli.h"

#include <csignal>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>

#include "Command.h"
#include "OptionTable.h"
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
    const char* synopsis;
    const char* help;
};

const std::vector<CommandInfo>& Commands() {
    static const std::vector<CommandInfo> commands = {
        {"ports", CmdPorts, "velta ports",
         "Lists the COM numbers of this machine, the device behind each, and whether each\n"
         "opens now (and why not). The numbers are the window's: its \"Ports\" settings first,\n"
         "then the serial devices found."},
        {"read", CmdRead, "velta read [KEY...] [--stations LIST]",
         "Reads the named parameters, all readable ones by default, and shows each as the\n"
         "window does, with its unit or code-list entry. See 'velta help keys'. A station\n"
         "that does not answer is asked no further keys. --stations reads each station of\n"
         "the LIST (1,5,9 or 1-10) in turn."},
        {"set", CmdSet, "velta set KEY=VALUE... [--restart]",
         "Writes each value, reads it back and says per key: set, refused (the module's\n"
         "exception), no answer, or read back different. baud, parity, stop_bits and station\n"
         "take effect at restart; --restart restarts the module afterwards and checks every\n"
         "value again at the new line settings and station."},
        {"restart", CmdRestart, "velta restart", "Restarts the module."},
        {"reset", CmdReset, "velta reset [--wait SECONDS]",
         "Resets the module's line to 9600 8N1 and its station to 1. The module takes this\n"
         "only within 2 s of power-up: with --wait the reset is sent again and again for up\n"
         "to SECONDS, so the module can be powered up at any time in that span. Sent to\n"
         "station 0 (any module) unless --station is given."},
        {"raw", CmdRaw, "velta raw HEX",
         "Sends a frame written as hex pairs (\"01 03 00 00 00 01\" or \"010300000001\"; the CRC\n"
         "is appended unless the pairs end in theirs) and shows the reply, for diagnosis."},
        {"scan", CmdScan,
         "velta scan [--ports LIST|--port P] [--bauds LIST] [--parity LIST] [--stop-bits LIST] "
         "[--stations LIST]",
         "Finds every answering module: on each port, at each line setting, asks station 0\n"
         "(or the --station given) for its address, or with --stations every station of the\n"
         "LIST (never 0, on which every module would answer at once), and reports every one\n"
         "whose random ID read confirms it: port, line settings, station, ID, temperature.\n"
         "Each station gets the line time of its exchange and a turnaround allowance: 20 ms\n"
         "until modules answer, then what the slowest of them took plus a margin; a station\n"
         "whose reply comes after its wait is asked again with the full --timeout. Behind a\n"
         "raw tcp:// server the line settings are the server's: only the stations are tried.\n"
         "LIST: comma-separated (ports also as 1-16 or COM3, stations as 1-247). Defaults:\n"
         "every port, 115200 down to 1200, parity none, 1 stop bit."},
        {"watch", CmdWatch,
         "velta watch [KEY...] [--stations LIST] [--interval S] [--count N] [--csv FILE] "
         "[--give-up S] [--publish URL [--line NAME] ...]",
         "Takes timestamped readings (ISO 8601, local time with its offset) of the keys\n"
         "(temperature by default) every S seconds (default 1; 0: back to back), one row per\n"
         "station of --stations LIST (or the one --station) per round, to the terminal and,\n"
         "with --csv, appended to FILE (columns time,station,KEY...,status), each row flushed\n"
         "as it is taken. A FILE with other columns is refused. When the port fails, each\n"
         "station gets a gap row (no values, the reason as status), the port is closed and\n"
         "opened again at the next round, trying at most every 5 s while it fails. --give-up\n"
         "ends it (exit 4) after SECONDS without a reading; by default it never gives up.\n"
         "Ctrl-C ends it cleanly. --publish sends each reading to an MQTT broker as\n"
         "PREFIX/LINE/STATION/state (JSON) with PREFIX/LINE/status online/offline, keeping\n"
         "it in the spool until the broker has acknowledged it; see velta(1)."},
        {"serve", CmdServe, "velta serve CONFIG [--check]",
         "Runs as a service: polls every line that CONFIG names at the same time, each on its\n"
         "own schedule (port, line settings, stations, keys, interval), writes each line's\n"
         "readings to its CSV log (rotated by day or size) and publishes them to an MQTT\n"
         "broker at QoS 1, keeping every reading the broker has not acknowledged in a spool on\n"
         "disk. A port that fails is tried again, at most 5 s apart, for ever. Every event is\n"
         "one line on standard error with its level. SIGTERM or Ctrl-C ends it, every output\n"
         "flushed; SIGHUP reopens the log files. --check reads and checks CONFIG and says\n"
         "what it would serve, opening nothing. The format of CONFIG: velta(1)."},
        {"provision", CmdProvision, "velta provision PLAN --report FILE [--once] [--allow-repeat]",
         "Sets up one module after another from the plan: for each, read its ID and\n"
         "settings, write the plan's values, restart, check them at the new line settings,\n"
         "and append one CSV row to the report (time, ID, result, old and new values).\n"
         "PLAN is an INI file of KEY = VALUE lines, as 'velta set' takes them, and\n"
         "station_from = N to give the modules station N, N+1, ... in turn (it carries on\n"
         "after the last module the report names; a station is asked on the line first and\n"
         "must be silent). Between modules it asks to connect the next one; --once does one\n"
         "module without asking. A module whose ID the report already holds is set up again\n"
         "only when the operator says so, or with --allow-repeat. Several runs may share one\n"
         "report: it is locked while a module is set up."},
        {"gateway", CmdGateway, "velta gateway [--listen ADDRESS:PORT] [--read-only]",
         "Serves the port's line to Modbus TCP clients (SCADA, a PLC, mbpoll) until Ctrl-C:\n"
         "each request of any client goes to the line in turn, first come first served, and\n"
         "its answer back to that client. A station that does not answer within --timeout\n"
         "is exception 0B, a line that failed 0A (it is opened again); unit 0 is a broadcast,\n"
         "answered to no one. It listens only on the address given. Anyone who reaches that\n"
         "address can change the modules: keep it on 127.0.0.1, or give --read-only."},
    };
    return commands;
}

const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

// The options' lines of the help: the label, then the text, its later lines indented.
void OptionLines(std::ostream& out, const std::vector<const OptionSpec*>& rows) {
    std::size_t width = 0;
    const auto label = [](const OptionSpec& o) {
        return "--" + std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value));
    };
    // One column for every list of the help, so that they line up alike.
    for (const OptionSpec& o : OptionTable()) width = std::max(width, label(o).size());
    for (const OptionSpec* o : rows) {
        const std::string l = label(*o);
        out << "  " << l << std::string(width - l.size() + 3, ' ');
        for (const char c : o->help) {
            out << c;
            if (c == '\n')
                out << std::string(width + 5, ' ');
        }
        out << "\n";
    }
}

constexpr char kExitHelp[] =
    "Exit codes: 0 done, 1 usage, 2 no answer, 3 refused by the module, 4 port error (also a\n"
    "port this machine does not have: an unplugged adapter), 5 read back or verified\n"
    "different, 6 a row could not be written (it is on standard error; the file ends at its\n"
    "last whole row), 7 provision: module not set up, as its ID is in the report or its\n"
    "station is taken.\n";

void GeneralHelp(std::ostream& out) {
    out << "Usage: velta COMMAND [ARGS] [OPTIONS]\n"
           "The VELTA temperature transmitter on the command line (Modbus RTU).\n\nCommands:\n";
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : Commands()) rows.push_back({"  " + std::string(c.synopsis)});
    rows.push_back({"  velta help [COMMAND|keys]"});
    rows.push_back({"  velta --version"});
    PrintTable(out, rows);
    std::vector<const OptionSpec*> every, most;
    for (const OptionSpec& o : OptionTable()) {
        if (!o.commands.starts_with('*'))
            continue;
        (o.commands.find("-scan") != std::string_view::npos ? most : every).push_back(&o);
    }
    out << "\nThe port and its line (scan takes its own forms: velta help scan):\n";
    OptionLines(out, most);
    out << "Options for every command (serve takes only --help and its own):\n";
    OptionLines(out, every);
    out << "A command's own options: velta help COMMAND.\n\n" << kExitHelp;
}

void CommandHelp(std::ostream& out, const CommandInfo& c) {
    out << "Usage: " << c.synopsis << " [OPTIONS]\n\n" << c.help << "\n\nOptions:\n";
    OptionLines(out, OptionsOf(c.name));
    out << "\n" << kExitHelp;
}

// One line per key and its meaning indented below it, so that the table fits 100 columns.
void KeysHelp(std::ostream& out) {
    std::vector<std::vector<std::string>> rows = {{"KEY", "REGISTER", "WRITE", "WINDOW"}};
    std::vector<std::string> meanings = {"MEANING"};
    char reg[8];
    for (const auto& row : Parameters::All()) {
        std::snprintf(reg, sizeof reg, "0x%04X", row.reg);
        std::string accepts = Parameters::AcceptsText(row);
        if (!row.unit.empty() && row.write != Parameters::Write::None &&
            row.reading != Parameters::Reading::Code)
            accepts += " " + std::string(row.unit);
        // The caption last: its wide characters would shift any column after it.
        rows.push_back({std::string(row.key), reg, accepts, std::string(row.caption)});
        meanings.push_back(std::string(row.summary) +
                           (row.atRestart ? " (takes effect at restart)" : ""));
    }
    std::ostringstream table;
    PrintTable(table, rows);
    std::istringstream lines(table.str());
    std::string line;
    for (const std::string& meaning : meanings) {
        std::getline(lines, line);
        out << line << "\n    " << meaning << "\n";
    }
}

// The options as given, each once: name to value ("" for a switch).
using Given = std::map<std::string, std::string, std::less<>>;

// What the command line holds: its options and its words, bytes as the system gave them.
struct Parsed {
    Given options;
    std::vector<std::string> words;
};

// The options' syntax: --name VALUE, --name=VALUE, -name alike, "--" ends the options. An
// option is given once, as a key is.
Parsed Split(const std::vector<std::string>& argv) {
    Parsed p;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            p.words.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        const std::string body = a.substr(a[1] == '-' ? 2 : 1);
        const auto eq = body.find('=');
        const std::string name = body.substr(0, eq);
        if (!IsOption(name)) {
            std::string text = "Unknown option '" + name + "'";
            if (const std::string near = NearestOption(name, ""); !near.empty())
                text += " (did you mean --" + near + "?)";
            throw UsageError{text};
        }
        std::string value;
        if (TakesValue(name)) {
            if (eq != std::string::npos)
                value = body.substr(eq + 1);
            else if (i + 1 < argv.size())
                value = argv[++i];
            else
                throw UsageError{"--" + name + " needs a value"};
        } else if (eq != std::string::npos) {
            throw UsageError{"--" + name + " takes no value"};
        }
        if (!p.options.emplace(name, value).second)
            throw UsageError{"--" + name + " is given twice"};
    }
    return p;
}

int Dispatch(const std::vector<std::string>& argv, Io& io, Environment& env) {
    Parsed p = Split(argv);
    if (p.options.count("version")) {
        io.out << "velta " << VELTA_VERSION << "\n";
        return kDone;
    }
    if (p.words.empty()) {
        if (p.options.count("help")) {
            GeneralHelp(io.out);
            return kDone;
        }
        throw UsageError{"no command given"};
    }
    const std::string name = p.words.front();
    p.words.erase(p.words.begin());
    if (name == "help") {
        const std::string what = p.words.empty() ? "help" : p.words.front();
        if (what == "help") {
            GeneralHelp(io.out);
        } else if (what == "keys") {
            KeysHelp(io.out);
        } else if (const CommandInfo* c = FindCommand(what)) {
            CommandHelp(io.out, *c);
        } else {
            throw UsageError{"no help on '" + what + "'"};
        }
        return kDone;
    }
    const CommandInfo* cmd = FindCommand(name);
    if (!cmd)
        throw UsageError{"unknown command '" + name + "'"};
    if (p.options.count("help")) {
        CommandHelp(io.out, *cmd);
        return kDone;
    }
    for (const auto& [opt, value] : p.options) {
        if (FindOption(opt, name))
            continue;
        std::string text = "--" + opt + " is not an option of " + name;
        if (const std::string near = NearestOption(opt, name); !near.empty())
            text += " (did you mean --" + near + "?)";
        throw UsageError{text};
    }
    Context ctx{io, std::move(env), {}, {}};
    ctx.opt = ParseOptions(p.options, cmd->name);
    ctx.args = std::move(p.words);
    const int code = cmd->run(ctx);
    io.out.flush();
    return code;
}

}  // namespace

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const auto& c : Commands()) names.emplace_back(c.name);
    return names;
}

bool Interrupted() {
    return gInterrupted != 0;
}

void InstallSignalHandlers() {
    CatchInterrupts(OnSignal);
}

namespace {

// The output of a --json run: held (or passed on as it comes, for watch's stream of
// documents), so that a failure can be said in the document as well.
class Capture : public HeldJson {
public:
    explicit Capture(std::ostream* passOn) : passOn_(passOn) {}
    const std::string& Text() const { return text_; }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (!passOn_) {
            text_.append(s, static_cast<std::size_t>(n));
        } else {
            // Enough to find the first message; the rest is passed on only.
            if (text_.size() < 4096)
                text_.append(s, static_cast<std::size_t>(std::min<std::streamsize>(n, 4096)));
            passOn_->write(s, n);
        }
        return n;
    }
    int sync() override {
        if (passOn_)
            passOn_->flush();
        return 0;
    }

private:
    std::ostream* passOn_;
    std::string text_;
};

// The command of a run that asks for --json, when it names a command; else empty.
std::string JsonCommand(const std::vector<std::string>& argv) {
    bool json = false;
    std::string command;
    for (std::size_t i = 0; i < argv.size() && argv[i] != "--"; ++i) {
        const std::string& a = argv[i];
        if (a.size() > 1 && a[0] == '-') {
            const std::string name = a.substr(a[1] == '-' ? 2 : 1);
            json = json || name == "json";
            if (name.find('=') == std::string::npos && TakesValue(name))
                ++i;
        } else if (command.empty()) {
            command = FindCommand(a) ? a : "-";
        }
    }
    return json && command != "-" ? command : std::string();
}

// The first of velta's own messages on standard error, or the exit code's meaning.
std::string MessageOf(const std::string& err, int code) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("velta: ", 0) == 0)
            return line.substr(7);
    switch (code) {
        case kNoAnswer:
            return "no answer";
        case kRefused:
            return "refused by the module";
        case kPortError:
            return "port error";
        case kMismatch:
            return "read back or verified different";
        default:
            return "failed";
    }
}

int Plain(const std::vector<std::string>& argv, Io io, Environment& env) {
    try {
        return Dispatch(argv, io, env);
    } catch (const UsageError& e) {
        io.err << "velta: " << e.text << "\nTry 'velta help'.\n";
        return kUsage;
    } catch (const PortMissing& e) {
        io.err << "velta: " << e.text << "\n";
        return kPortError;
    }
}

}  // namespace

int Run(const std::vector<std::string>& argv, Io io, Environment env) {
    const std::string command = JsonCommand(argv);
    if (command.empty())
        return Plain(argv, io, env);
    // watch writes a document per reading as it is taken; the others one at the end.
    const bool streams = command == "watch";
    Capture out(streams ? &io.out : nullptr), err(&io.err);
    std::ostream outStream(&out), errStream(&err);
    const int code = Plain(argv, Io{outStream, errStream, io.in}, env);
    if (code == kDone) {
        if (!streams)
            io.out << out.Text();
        return code;
    }
    // The failure in the command's own document, or in one of its own when there is none.
    Json doc;
    if (const Json* held = streams ? nullptr : out.Document(out.Text())) {
        doc = *held;
    } else {
        if (!streams)
            io.out << out.Text();
        doc["command"] = command;
    }
    Json error = Json::Object();
    error["kind"] = KindOf(code);
    error["message"] = MessageOf(err.Text(), code);
    error["exit_code"] = code;
    doc["error"] = error;
    PrintJson(io.out, doc);
    io.out.flush();
    return code;
}

}  // namespace cli
