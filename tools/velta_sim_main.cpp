// velta-sim: plays a VELTA module on a pseudo-terminal until SIGINT or SIGTERM.
#include <signal.h>
#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Module1.h"
#include "SimDevice.h"
#include "SimModule.h"

namespace {

// Turns the command line into a SimConfig and a FaultPlan, runs one SimModule with them and then
// waits for signals until told to stop. The option loop checks each value on its own through the
// Parse helpers; checks that span several options come after the loop, so they hold whichever
// option was given first. The signals are blocked before the module starts, and the sensor error
// and fault plan are handed over once it runs. The exit code is 2 for bad arguments, 1 when the
// module can't start and 0 after help or a normal stop.
constexpr char kUsage[] =
    "Usage: velta-sim [options]\n"
    "Plays a VELTA temperature transmitter (Modbus RTU slave) on a pseudo-terminal and prints\n"
    "the terminal path to open. Stops on SIGINT or SIGTERM; SIGUSR1 sends a burst of\n"
    "auto-send frames. Bytes take their line time at the rate the console set: a request\n"
    "counts 3.5 characters after its last byte, and bytes that arrive while the module\n"
    "sends are lost.\n"
    "\n"
    "  --station N         station address, 1..247 (default 1)\n"
    "  --stations LIST     several modules on the one terminal, as on a bus: 1,5,9 or 1-10;\n"
    "                      module i reads the temperature plus i degrees, each its own ID\n"
    "  --baud RATE         1200 2400 4800 9600 19200 38400 56000 57600 115200 (default 9600)\n"
    "  --stop-bits N       1 or 2 (default 1)\n"
    "  --parity CODE       parity code reported by the module, 0..4 (default 0)\n"
    "  --temperature T     temperature in degrees, e.g. 25.0 (default 25.0)\n"
    "  --humidity H        relative humidity in percent (default 50.0)\n"
    "  --drift D           swing of D degrees around the temperature, one minute period\n"
    "  --sensor-error      temperature and humidity read the error value\n"
    "  --id N              random ID, 0..65535 (default: random); ID+i for module i\n"
    "  --fault KIND        none, silent, bad-crc, exception, noise or split\n"
    "  --fault-count N     replies the fault affects (default: all)\n"
    "  --delay MS          wait before every reply\n"
    "  --split-pieces N    pieces of a split reply (default 2)\n"
    "  --split-gap MS      gap between the pieces (default 150)\n"
    "  --fault-stations LIST  the modules that play the fault and the delay (default: all)\n"
    "  --noise-on-mismatch answer a wrong baud rate or stop bits with noise, not silence\n"
    "  --burst N           frames sent on SIGUSR1 (default 5)\n"
    "  --burst-gap MS      gap between burst frames (default 20)\n"
    "  --turnaround MS     the module's wait between a request and its reply (default 2)\n"
    "  --instant           no line time: whole frames at once, answered at once\n"
    "  --link PATH         also make PATH a symbolic link to the terminal\n"
    "  --help              show this text\n";

// Both bounds are inclusive, and out is written only on success. from_chars skips no blanks and
// takes no plus sign, and the ptr test demands that the whole text was used, so " 5", "+5" and
// "5x" all fail. A number too big for long fails through ec.
bool ParseInt(std::string_view text, long lo, long hi, long& out) {
    long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// The text is in whole units but lo, hi and out are in tenths: "25.0" gives 250, and a hi of 1000
// means 100 degrees. The decimal sign is a point whatever the locale, since from_chars ignores it.
bool ParseTenths(std::string_view text, long lo, long hi, long& out) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return false;
    const auto tenths = Module1::ScaleTenths(v);
    if (!tenths || *tenths < lo || *tenths > hi)
        return false;
    out = *tenths;
    return true;
}

// "1,5,9", "1-10" or both mixed; each station 1..247 at most once.
bool ParseStations(std::string_view text, std::vector<std::uint8_t>& out) {
    // A repeated option replaces the earlier list instead of adding to it. After a failure out may
    // hold part of the list, so callers must not use it then.
    out.clear();
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        // With no comma left, the count is npos and the item is all the remaining text.
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        long lo = 0, hi = 0;
        // An item without a dash is parsed whole. "-5" has nothing before its dash and fails here,
        // as ParseInt refuses empty text.
        if (!ParseInt(item.substr(0, dash), 1, 247, lo))
            return false;
        hi = lo;
        // The low end serves as the lower bound of the high end, so "10-1" fails while "5-5" is a
        // range of one. "5-" fails on its empty second half.
        if (dash != std::string_view::npos && !ParseInt(item.substr(dash + 1), lo, 247, hi))
            return false;
        for (long s = lo; s <= hi; ++s) {
            // Overlaps count as repeats too: "1-5,3" fails when it gets to 3.
            if (std::find(out.begin(), out.end(), s) != out.end())
                return false;
            out.push_back(static_cast<std::uint8_t>(s));
        }
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
        // Catches a trailing comma. For "1,5," the text is empty once 5 is taken, and the loop
        // would otherwise end normally and accept the list.
        if (text.empty())
            return false;
    }
    // Empty text never enters the loop and is refused here.
    return !out.empty();
}

// Returns the exit code, so that main can report and leave in one statement.
int BadArgument(const std::string& message) {
    std::fprintf(stderr, "velta-sim: %s\nTry 'velta-sim --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sim::SimConfig config;
    sim::FaultPlan fault;
    int burst = 5;
    int burstGap = 20;
    bool sensorError = false;
    std::vector<std::uint8_t> faultStations;
    // config.station is 1 by default, so its value can't tell whether --station was given; the
    // check against --stations needs this flag.
    bool oneStation = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (opt == "--sensor-error") {
            sensorError = true;
            continue;
        }
        if (opt == "--instant") {
            config.instant = true;
            continue;
        }
        if (opt == "--noise-on-mismatch") {
            config.noiseOnMismatch = true;
            continue;
        }
        // The options that take a value. A new one must be added both here and in the chain below:
        // if missing here it is reported as unknown, and if missing there its value is swallowed
        // without effect.
        static constexpr std::string_view kValued[] = {
            "--station",     "--baud",           "--stop-bits", "--parity",
            "--temperature", "--humidity",       "--drift",     "--id",
            "--fault",       "--fault-count",    "--delay",     "--split-pieces",
            "--split-gap",   "--burst",          "--burst-gap", "--link",
            "--stations",    "--fault-stations", "--turnaround"};
        if (std::find(std::begin(kValued), std::end(kValued), opt) == std::end(kValued)) {
            return BadArgument((opt.starts_with("-") ? "unknown option '" : "unknown argument '") +
                               std::string(opt) + "'");
        }
        // argv[argc] is a null pointer, from which no string_view may be made.
        if (i + 1 >= argc) {
            return BadArgument(opt.starts_with("--")
                                   ? std::string(opt) + " needs a value"
                                   : "unknown argument '" + std::string(opt) + "'");
        }
        // The next argument is the value even if it begins with a dash, which lets "--temperature
        // -5.0" work. Advancing i keeps it from being read as an option.
        const std::string_view val = argv[++i];
        const auto invalid = [&](const char* range) {
            return BadArgument("invalid value '" + std::string(val) + "' for " + std::string(opt) +
                               " (" + range + ")");
        };
        long v = 0;
        if (opt == "--station") {
            if (!ParseInt(val, 1, 247, v))
                return invalid("1..247");
            config.station = static_cast<std::uint8_t>(v);
            oneStation = true;
        } else if (opt == "--stations") {
            if (!ParseStations(val, config.stations))
                return invalid("stations 1..247, each once, as 1,5,9 or 1-10");
        } else if (opt == "--fault-stations") {
            if (!ParseStations(val, faultStations))
                return invalid("stations 1..247, each once, as 1,5,9 or 1-10");
        } else if (opt == "--turnaround") {
            if (!ParseInt(val, 0, 60000, v))
                return invalid("0..60000 ms");
            config.turnaroundMs = static_cast<int>(v);
        } else if (opt == "--baud") {
            // Only a coarse bound; the whole config still goes through Validate after the loop.
            if (!ParseInt(val, 1, 1000000, v))
                return invalid("a baud rate");
            config.baudRate = static_cast<int>(v);
        } else if (opt == "--stop-bits") {
            if (!ParseInt(val, 1, 2, v))
                return invalid("1 or 2");
            config.stopBits = static_cast<int>(v);
        } else if (opt == "--parity") {
            if (!ParseInt(val, 0, 4, v))
                return invalid("0..4");
            config.parityCode = static_cast<int>(v);
        } else if (opt == "--temperature") {
            // The limits keep the cast to int16_t exact. They are symmetric, so -32768 is refused
            // although the type could hold it.
            if (!ParseTenths(val, -32767, 32767, v))
                return invalid("degrees, -3276.7..3276.7");
            config.temperature = static_cast<std::int16_t>(v);
        } else if (opt == "--humidity") {
            if (!ParseTenths(val, -32767, 32767, v))
                return invalid("percent");
            config.humidity = static_cast<std::int16_t>(v);
        } else if (opt == "--drift") {
            if (!ParseTenths(val, 0, 1000, v))
                return invalid("degrees, 0..100");
            config.driftTenths = static_cast<int>(v);
        } else if (opt == "--id") {
            // Zero is a real ID here: the optional is then set, and only leaving the option out
            // gives a random one.
            if (!ParseInt(val, 0, 65535, v))
                return invalid("0..65535");
            config.randomId = static_cast<std::uint16_t>(v);
        } else if (opt == "--fault") {
            // Sets the kind alone. Count, delay and split settings have their own options and may
            // come before or after this one.
            if (val == "none")
                fault.kind = sim::Fault::None;
            else if (val == "silent")
                fault.kind = sim::Fault::NoAnswer;
            else if (val == "bad-crc")
                fault.kind = sim::Fault::BadCrc;
            else if (val == "exception")
                fault.kind = sim::Fault::Exception;
            else if (val == "noise")
                fault.kind = sim::Fault::Noise;
            else if (val == "split")
                fault.kind = sim::Fault::Split;
            else
                return invalid("none, silent, bad-crc, exception, noise, split");
        } else if (opt == "--fault-count") {
            // Zero is refused. Without this option times stays -1, which puts no limit on the
            // replies affected.
            if (!ParseInt(val, 1, 1000000, v))
                return invalid("1 or more");
            fault.times = static_cast<int>(v);
        } else if (opt == "--delay") {
            if (!ParseInt(val, 0, 60000, v))
                return invalid("0..60000 ms");
            fault.delayMs = static_cast<int>(v);
        } else if (opt == "--split-pieces") {
            if (!ParseInt(val, 2, 256, v))
                return invalid("2..256");
            fault.pieces = static_cast<int>(v);
        } else if (opt == "--split-gap") {
            if (!ParseInt(val, 0, 60000, v))
                return invalid("0..60000 ms");
            fault.gapMs = static_cast<int>(v);
        } else if (opt == "--burst") {
            if (!ParseInt(val, 1, 1000, v))
                return invalid("1..1000");
            burst = static_cast<int>(v);
        } else if (opt == "--burst-gap") {
            if (!ParseInt(val, 0, 60000, v))
                return invalid("0..60000 ms");
            burstGap = static_cast<int>(v);
        } else if (opt == "--link") {
            if (val.empty())
                return invalid("a path");
            config.linkPath = std::string(val);
        }
    }

    if (oneStation && !config.stations.empty())
        return BadArgument("--station and --stations exclude each other");
    // Validate returns a message, and an empty one means the config is accepted.
    if (auto bad = sim::SimDevice::Validate(config); !bad.empty())
        return BadArgument(bad);
    for (std::uint8_t s : faultStations) {
        // Without --stations the one module at config.station is the whole list, so
        // "--fault-stations 2" alone is refused, as the default station is 1. The conditional
        // yields a temporary vector, which the const reference keeps alive for the loop body.
        const auto& played =
            config.stations.empty() ? std::vector{config.station} : config.stations;
        if (std::find(played.begin(), played.end(), s) == played.end())
            return BadArgument("--fault-stations: no module at station " + std::to_string(s));
    }

    // Signals are taken by sigwait below; the module's thread inherits the mask and never sees
    // them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Must come before Start, because a thread takes its mask from its creator. From here on an
    // early signal stays pending until sigwait, where otherwise its default action would end the
    // process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sim::SimModule module(config);
    std::string error;
    if (!module.Start(&error)) {
        std::fprintf(stderr, "velta-sim: %s\n", error.c_str());
        return 1;
    }
    module.SetSensorError(sensorError);
    // No list means station 0, every module. The plan is set even when its kind is None, because
    // --delay works without a fault.
    if (faultStations.empty())
        module.SetFault(fault);
    for (std::uint8_t s : faultStations) module.SetFault(fault, s);

    std::printf("velta-sim: module on %s\n", module.SlavePath().c_str());
    // Into a pipe stdout is fully buffered, and the program is about to block, so without the
    // flush a reader would not get the path.
    std::fflush(stdout);
    if (!module.LinkPath().empty())
        std::fprintf(stderr, "velta-sim: linked as %s\n", module.LinkPath().c_str());
    if (config.stations.size() > 1) {
        std::string list;
        // Each number brings its own leading space, giving "at stations 1 5 9".
        for (std::uint8_t s : config.stations) list += " " + std::to_string(s);
        std::fprintf(stderr, "velta-sim: %zu modules, at stations%s\n", config.stations.size(),
                     list.c_str());
    }

    for (;;) {
        int sig = 0;
        // sigwait returns an error number, and sig can't be relied on then, so wait again.
        if (sigwait(&signals, &sig) != 0)
            continue;
        // Standard signals don't queue: several SIGUSR1 that arrive while one is pending give a
        // single burst.
        if (sig == SIGUSR1) {
            module.SendBurst(burst, burstGap);
            continue;
        }
        break;
    }
    // Reached on SIGINT or SIGTERM. Returning from main also lets the module's destructor run,
    // which removes the link.
    module.Stop();
    return 0;
}
