/*
 * Keeps one table row per option, with its name, value word, commands, help text and a function
 * that checks the value and stores it in Options. ParseOptions walks the rows that a command takes
 * and runs those functions; the lookups and the spelling suggestion read the same rows, so a new
 * option needs only a row here. A name may have two rows with different meanings, as --parity
 * does, provided that their command lists do not overlap. Bad input ends in a UsageError that
 * names the option.
 */
#include "OptionTable.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "BrokerUrl.h"
#include "Global.h"
#include "Parameters.h"
#include "Parsing.h"
#include "Platform.h"
#include "Spool.h"

namespace cli {
namespace {

// A whole number from lo to hi; range words the message.
long WholeIn(const OptionValue& v, long lo, long hi, const std::string& range) {
    // An empty value is refused by NonEmpty with its own message, before the number is looked at.
    const auto n = Whole(v.NonEmpty(), lo, hi);
    if (!n)
        v.Bad(range);
    // Bad throws, so n holds a number here.
    return *n;
}

double SecondsIn(const OptionValue& v) {
    // The bound is one day, 24 * 3600 = 86400 seconds, and serves both --wait and --interval.
    const auto s = Seconds(v.NonEmpty(), 86400);
    if (!s)
        v.Bad("0 to 86400 seconds");
    return *s;
}

// Serves the directory of --spool too. Only emptiness is checked; whether the path exists or can
// be opened is not looked at here.
std::string FileName(const OptionValue& v) {
    if (v.text.empty())
        throw UsageError{"--" + std::string(v.name) + ": empty file name"};
    return v.text;
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The stations a module can be set to; --station also takes 0, which any one module answers.
const Parameters::Row& StationRow() {
    // The result is dereferenced at once, so the parameter table must keep a row named "station".
    return *Parameters::Find("station");
}

// Shared by both --port rows, so that scan and the other commands store the port alike. The text
// is kept as given, not parsed.
void TakePort(const OptionValue& v, Options& o) {
    if (v.text.empty())
        throw UsageError{"--port: empty"};
    o.port = v.text;
}

// Not constexpr: --port is worded by the platform (Platform.h).
const OptionSpec kOptions[] = {
    // The commands' own options first: each command's help lists them before the shared ones.
    {"restart", "", "set",
     "restart the module afterwards and check every value again\n"
     "at the new line settings and station",
     [](const OptionValue&, Options& o) { o.restart = true; }},
    {"wait", "SECONDS", "reset", "send the reset again and again for up to SECONDS",
     [](const OptionValue& v, Options& o) { o.waitS = SecondsIn(v); }},
    {"ports", "LIST", "scan", "the ports to scan: 3, COM3, 1-16 (default: every port)",
     [](const OptionValue& v, Options& o) { o.ports = v.NonEmpty(); }},
    {"port", "COM<n>|PATH", "scan", "scan this one port: COM<n>, a device path, tcp://, rfc2217://",
     TakePort},
    {"bauds", "LIST", "scan", "the rates to try (default 115200 down to 1200)",
     [](const OptionValue& v, Options& o) { o.bauds = v.NonEmpty(); }},
    {"parity", "LIST", "scan", "the parities to try (default none)",
     [](const OptionValue& v, Options& o) { o.parities = v.NonEmpty(); }},
    {"stop-bits", "LIST", "scan", "the stop bits to try (default 1)",
     [](const OptionValue& v, Options& o) { o.stopBits = v.NonEmpty(); }},
    {"interval", "S", "watch", "seconds between readings (default 1; 0: back to back)",
     [](const OptionValue& v, Options& o) { o.intervalS = SecondsIn(v); }},
    {"count", "N", "watch", "stop after N readings",
     [](const OptionValue& v, Options& o) {
         o.count = WholeIn(v, 1, 1000000000, "a whole number from 1");
     }},
    {"csv", "FILE", "watch", "append each reading to FILE",
     [](const OptionValue& v, Options& o) { o.csv = FileName(v); }},
    {"give-up", "S", "watch", "end after S seconds without a reading (default: never)",
     [](const OptionValue& v, Options& o) {
         // Not SecondsIn: the bound here is 365 days (365 * 86400 = 31536000), and 0 is refused,
         // as it would leave no time for a first reading.
         const auto s = Seconds(v.NonEmpty(), 31536000);
         if (!s || *s <= 0)
             v.Bad("seconds, more than 0");
         o.giveUpS = *s;
     }},
    {"publish", "URL", "watch",
     "publish each reading to an MQTT broker at QoS 1:\n"
     "mqtt://[USER@]HOST[:PORT]/PREFIX, mqtts:// for TLS",
     [](const OptionValue& v, Options& o) {
         std::string why;
         // Parsed only to check it; what is stored is the text, so whoever uses o.publish parses
         // it again.
         if (!ParseBrokerUrl(v.NonEmpty(), &why))
             v.Bad(why);
         o.publish = v.text;
     }},
    {"line", "NAME", "watch", "the line's name in the topics (default: the port as given)",
     [](const OptionValue& v, Options& o) { o.lineName = v.NonEmpty(); }},
    {"password-file", "FILE", "watch", "the broker's password: the first line of FILE",
     [](const OptionValue& v, Options& o) { o.passwordFile = FileName(v); }},
    {"spool", "DIR", "watch",
     "keep each reading in DIR until the broker has it\n"
     "(default: a folder of the user's state directory)",
     [](const OptionValue& v, Options& o) { o.spool = FileName(v); }},
    {"spool-max", "SIZE", "watch", "the spool's bound, oldest dropped first (default 16M)",
     [](const OptionValue& v, Options& o) {
         const auto size = ParseSize(v.NonEmpty());
         // The size is compared with the spool's own minimum. The message spells that bound out as
         // 4K, so the two must change together.
         if (!size || *size < Spool::kMinBytes)
             v.Bad("a size from 4K (16M, 1G)");
         o.spoolMax = *size;
     }},
    {"ca-file", "FILE", "watch", "mqtts://: the CA that signed the broker's certificate",
     [](const OptionValue& v, Options& o) { o.caFile = FileName(v); }},
    {"ha-discovery", "", "watch", "publish Home Assistant discovery documents",
     [](const OptionValue&, Options& o) { o.haDiscovery = true; }},
    {"mqtt-version", "V", "watch", "the MQTT protocol: 3.1.1 or 5 (default 3.1.1)",
     [](const OptionValue& v, Options& o) {
         // Compared as text, so "3.1" or "5.0" is refused.
         if (v.text != "3.1.1" && v.text != "5")
             v.Bad("3.1.1 or 5");
         // 4 is the protocol level that MQTT 3.1.1 sends in CONNECT, and the number
         // ConnectSettings uses for it.
         o.mqttVersion = v.text == "5" ? 5 : 4;
     }},
    {"check", "", "serve", "check CONFIG and say what it serves, opening nothing",
     [](const OptionValue&, Options& o) { o.check = true; }},
    {"stations", "LIST", "read watch scan",
     "the stations to ask: 1,5,9 or 1-10 (instead of --station);\n"
     "scan: every one that answers is reported",
     [](const OptionValue& v, Options& o) {
         // Reads one station within the row's own minimum and maximum, while --station passes 0 as
         // its lower bound.
         const auto station = [](const std::string& text) -> std::optional<int> {
             const auto n = Whole(text, StationRow().min, StationRow().max);
             return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
         };
         std::string part;
         std::optional<int> twice;
         // On failure one of two things is reported back: twice holds a station that was repeated,
         // or part holds the piece that could not be read.
         if (ParseList(v.NonEmpty(), station, &o.stations, &part, &twice))
             return;
         if (twice)
             v.Bad("station " + std::to_string(*twice) + " is given twice");
         // Thrown directly because Bad would quote the whole list, while this names only the piece
         // at fault.
         throw UsageError{"--stations: '" + part + "' is not a station or range n-m of " +
                          std::to_string(StationRow().min) + ".." +
                          std::to_string(StationRow().max)};
     }},
    {"second-pass", "", "scan",
     "ask the stations that kept silent once more, for a line that loses frames;\n"
     "costs about as long again as the first pass over them",
     [](const OptionValue&, Options& o) { o.secondPass = true; }},
    {"report", "FILE", "provision", "the CSV report, one row per module",
     [](const OptionValue& v, Options& o) { o.report = FileName(v); }},
    {"once", "", "provision", "one module, without asking for the next",
     [](const OptionValue&, Options& o) { o.once = true; }},
    {"allow-repeat", "", "provision", "set up a module whose ID the report holds, without asking",
     [](const OptionValue&, Options& o) { o.allowRepeat = true; }},
    {"listen", "ADDRESS:PORT", "gateway",
     "where Modbus TCP clients connect: 127.0.0.1:1502, [::1]:502, 0.0.0.0:502\n"
     "(every interface), or PORT alone on 127.0.0.1 (default 127.0.0.1:502)",
     [](const OptionValue& v, Options& o) { o.listen = v.NonEmpty(); }},
    {"read-only", "", "gateway", "pass only reads (functions 01-04) on; refuse every write",
     [](const OptionValue&, Options& o) { o.readOnly = true; }},
    // Shared by the commands.
    {"port", kPortValue, "* -scan -serve", kPortHelp, TakePort},
    {"baud", "RATE", "* -scan -serve", "line rate (default 9600)",
     [](const OptionValue& v, Options& o) {
         // The range just keeps the number small enough for an int; GetBaudCode decides whether
         // the rate is known, with a negative code meaning no.
         const auto n = Whole(v.NonEmpty(), 1, 10000000);
         if (!n || Global::GetBaudCode(*n) < 0)
             v.Bad("not a rate this console opens");
         o.line.baud = static_cast<int>(*n);
     }},
    {"parity", "P", "* -scan -serve", "none, odd, even, mark or space (default none)",
     [](const OptionValue& v, Options& o) {
         // Lowered first, so that EVEN is looked up as even.
         const auto code = ParityOf(Lower(v.NonEmpty()));
         if (!code)
             v.Bad("none, odd, even, mark or space");
         o.line.parity = *code;
     }},
    {"stop-bits", "N", "* -scan -serve", "1 or 2 (default 1)",
     [](const OptionValue& v, Options& o) {
         o.line.stopBits = static_cast<int>(WholeIn(v, 1, 2, "1 or 2"));
     }},
    {"station", "N", "* -serve", "station address 0..247; 0 reaches any one module (default 1)",
     [](const OptionValue& v, Options& o) {
         // The lower bound is a plain 0, not the row's minimum, because 0 is the address that any
         // one module answers.
         o.station = static_cast<int>(
             WholeIn(v, 0, StationRow().max, "0 to " + std::to_string(StationRow().max)));
         // Tells an explicit --station 1 from the default of 1, which the number alone cannot
         // show.
         o.stationGiven = true;
     }},
    {"timeout", "MS", "* -serve", "how long to wait for a reply (default 1000)",
     [](const OptionValue& v, Options& o) {
         o.timeoutMs = static_cast<int>(WholeIn(v, 1, 60000, "1 to 60000 ms"));
         // As with the station, records that the value was given, even when it equals the default.
         o.timeoutGiven = true;
     }},
    {"retries", "N", "* -serve", "send again this often when nothing answers (default 0)",
     [](const OptionValue& v, Options& o) {
         o.retries = static_cast<int>(WholeIn(v, 0, 100, "0 to 100"));
     }},
    {"json", "", "* -serve", "one JSON document on standard output (watch: one per reading)",
     [](const OptionValue&, Options& o) { o.json = true; }},
    {"verbose", "", "* -serve", "every frame in hex on standard error",
     [](const OptionValue&, Options& o) { o.verbose = true; }},
    {"help", "", "*", "this help"},
    {"version", "", "*", "the version of velta"},
};

// Compares whole words, so "can" is not found in "scan". For "read watch scan" and "watch", the
// first word ends at 4, the next runs from 5 to 10 and matches. Words must be separated by single
// spaces.
bool Listed(std::string_view list, std::string_view word) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        // For the last word find gives npos, the largest value there is, and min turns it into the
        // end of the list.
        const std::size_t end = std::min(list.find(' ', pos), list.size());
        if (list.substr(pos, end - pos) == word)
            return true;
        pos = end + 1;
    }
    return false;
}

// Edits from one name to the other, a swap of two neighbours counting as one.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b. The extra row
    // and column stand for the empty prefix, which takes i deletions or j insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of deleting a letter, inserting one, or replacing one; the comparison
            // adds 0 when the letters agree and 1 when they differ.
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // For "prot" and "port" at i = j = 3 the pairs "ro" and "or" are crossed, so the cost
            // is d[1][1] + 1 = 1 rather than two replacements. The tests on i and j keep the
            // indices from going below 0.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::span<const OptionSpec> OptionTable() {
    return kOptions;
}

// A list that starts with '*' means every command but those with a minus: for "* -scan -serve",
// scan is looked up as "-scan" and refused, while watch is not found and so accepted. Other lists
// name their commands outright.
bool TakesOption(const OptionSpec& spec, std::string_view command) {
    if (spec.commands.starts_with('*'))
        return !Listed(spec.commands, "-" + std::string(command));
    return Listed(spec.commands, command);
}

// The command chooses between rows of the same name: --parity gives the list row for scan and the
// single-value row for watch. nullptr can also mean that the option exists, but for other
// commands; IsOption tells the two apart.
const OptionSpec* FindOption(std::string_view name, std::string_view command) {
    for (const OptionSpec& o : kOptions)
        if (o.name == name && TakesOption(o, command))
            return &o;
    return nullptr;
}

bool IsOption(std::string_view name) {
    return std::any_of(std::begin(kOptions), std::end(kOptions),
                       [&](const OptionSpec& o) { return o.name == name; });
}

// Asked without a command, so one row with a value word is enough. Two rows of the same name
// should therefore agree on whether a value follows.
bool TakesValue(std::string_view name) {
    return std::any_of(std::begin(kOptions), std::end(kOptions),
                       [&](const OptionSpec& o) { return o.name == name && !o.value.empty(); });
}

// Returns an empty string when nothing is near enough. With an empty command the whole table is
// searched; otherwise only options the command takes are suggested, so "stations" given to
// provision leads to "station" at distance 1.
std::string NearestOption(std::string_view name, std::string_view command) {
    std::string best;
    // A slip of a letter or two, or the plural of a name (--port for --ports).
    std::size_t bestDistance = name.size() <= 4 ? 1 : 2;
    for (const OptionSpec& o : kOptions) {
        if (!command.empty() && !TakesOption(o, command))
            continue;
        const std::size_t d = Distance(name, o.name);
        // The first candidate may lie right at the limit; later ones must be strictly closer, so
        // on a tie the earlier row of the table wins.
        if (d <= bestDistance && (best.empty() || d < bestDistance)) {
            best = o.name;
            bestDistance = d;
        }
    }
    return best;
}

// The rows keep the table's order, which puts a command's own options before the shared ones. The
// pointers lead into the table itself and stay valid while the program runs.
std::vector<const OptionSpec*> OptionsOf(std::string_view command) {
    std::vector<const OptionSpec*> rows;
    for (const OptionSpec& o : kOptions)
        if (TakesOption(o, command))
            rows.push_back(&o);
    return rows;
}

// Always throws; callers rely on that and use their parsed value right after. --count 0 gives
// "--count 0: a whole number from 1".
void OptionValue::Bad(const std::string& why) const {
    throw UsageError{"--" + std::string(name) + " " + text + ": " + why};
}

const std::string& OptionValue::NonEmpty() const {
    if (text.empty())
        throw UsageError{"--" + std::string(name) + ": the value is empty"};
    return text;
}

// Only rows of this command are applied: a name in given that the command does not take is not
// stored, and the loop raises no error for it.
Options ParseOptions(const std::map<std::string, std::string, std::less<>>& given,
                     std::string_view command) {
    // Checked before any value is parsed, so this conflict is reported even when one of the two
    // values is bad as well.
    if (given.count("station") && given.count("stations"))
        throw UsageError{"give --station or --stations, not both"};
    Options o;
    // Runs in table order, not in the order typed, so with several bad values the first row in the
    // table decides the message. Rows such as help and version have no update function and are
    // passed over.
    for (const OptionSpec* spec : OptionsOf(command))
        if (const auto it = given.find(spec->name); it != given.end() && spec->update)
            spec->update({spec->name, it->second}, o);
    // Has to follow the loop, since o.publish is filled there. Testing it for emptiness is enough,
    // because --publish itself refuses an empty value.
    for (const char* name :
         {"line", "password-file", "spool", "spool-max", "ca-file", "ha-discovery", "mqtt-version"})
        if (given.count(name) && o.publish.empty())
            throw UsageError{"--" + std::string(name) + " goes with --publish"};
    return o;
}

}  // namespace cli
