#include "OptionTable.h"

#include <algorithm>

#include "Platform.h"

namespace cli {
namespace {

// Not constexpr: --port is worded by the platform (Platform.h).
const OptionSpec kOptions[] = {
    // The commands' own options first: each command's help lists them before the shared ones.
    {"restart", "", "set",
     "restart the module afterwards and check every value again\n"
     "at the new line settings and station"},
    {"wait", "SECONDS", "reset", "send the reset again and again for up to SECONDS"},
    {"ports", "LIST", "scan", "the ports to scan: 3, COM3, 1-16 (default: every port)"},
    {"port", "COM<n>|PATH", "scan",
     "scan this one port: COM<n>, a device path, tcp://, rfc2217://"},
    {"bauds", "LIST", "scan", "the rates to try (default 115200 down to 1200)"},
    {"parity", "LIST", "scan", "the parities to try (default none)"},
    {"stop-bits", "LIST", "scan", "the stop bits to try (default 1)"},
    {"interval", "S", "watch", "seconds between readings (default 1; 0: back to back)"},
    {"count", "N", "watch", "stop after N readings"},
    {"csv", "FILE", "watch", "append each reading to FILE"},
    {"give-up", "S", "watch", "end after S seconds without a reading (default: never)"},
    {"stations", "LIST", "read watch scan",
     "the stations to ask: 1,5,9 or 1-10 (instead of --station);\n"
     "scan: every one that answers is reported"},
    {"report", "FILE", "provision", "the CSV report, one row per module"},
    {"once", "", "provision", "one module, without asking for the next"},
    {"allow-repeat", "", "provision", "set up a module whose ID the report holds, without asking"},
    // Shared by the commands.
    {"port", kPortValue, "* -scan", kPortHelp},
    {"baud", "RATE", "* -scan", "line rate (default 9600)"},
    {"parity", "P", "* -scan", "none, odd, even, mark or space (default none)"},
    {"stop-bits", "N", "* -scan", "1 or 2 (default 1)"},
    {"station", "N", "*", "station address 0..247; 0 reaches any one module (default 1)"},
    {"timeout", "MS", "*", "how long to wait for a reply (default 1000)"},
    {"retries", "N", "*", "send again this often when nothing answers (default 0)"},
    {"json", "", "*", "one JSON document on standard output (watch: one per reading)"},
    {"verbose", "", "*", "every frame in hex on standard error"},
    {"help", "", "*", "this help"},
    {"version", "", "*", "the version of velta"},
};

bool Listed(std::string_view list, std::string_view word) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t end = std::min(list.find(' ', pos), list.size());
        if (list.substr(pos, end - pos) == word)
            return true;
        pos = end + 1;
    }
    return false;
}

// Edits from one name to the other, a swap of two neighbours counting as one.
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::span<const OptionSpec> OptionTable() {
    return kOptions;
}

bool TakesOption(const OptionSpec& spec, std::string_view command) {
    if (spec.commands.starts_with('*'))
        return !Listed(spec.commands, "-" + std::string(command));
    return Listed(spec.commands, command);
}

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

bool TakesValue(std::string_view name) {
    return std::any_of(std::begin(kOptions), std::end(kOptions),
                       [&](const OptionSpec& o) { return o.name == name && !o.value.empty(); });
}

std::string NearestOption(std::string_view name, std::string_view command) {
    std::string best;
    // A slip of a letter or two, or the plural of a name (--port for --ports).
    std::size_t bestDistance = name.size() <= 4 ? 1 : 2;
    for (const OptionSpec& o : kOptions) {
        if (!command.empty() && !TakesOption(o, command))
            continue;
        const std::size_t d = Distance(name, o.name);
        if (d <= bestDistance && (best.empty() || d < bestDistance)) {
            best = o.name;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<const OptionSpec*> OptionsOf(std::string_view command) {
    std::vector<const OptionSpec*> rows;
    for (const OptionSpec& o : kOptions)
        if (TakesOption(o, command))
            rows.push_back(&o);
    return rows;
}

}  // namespace cli
