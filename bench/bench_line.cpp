// The command line at the line's own speed, on two lines side by side at 9600 and 115200 baud
// (8N1): the simulated module with line time on (as velta-sim runs by default), and an
// independent module, pymodbus behind a paced line (tests/peers: each byte its character
// time). Each figure stands beside the floor computed from the bytes on the wire and beside
// the references taken in the same minute against the same modules: mbpoll and a plain
// libmodbus C loop (bench_modbus_loop).
//   - the frame's end: a reply that stalls just inside the frame's end (its fourth byte in
//     3.3 ms after its third at 9600, 1.5 ms at 115200): reads that fail, for a reply of
//     unknown length (`velta raw 01 11`) and of known length (`velta read temperature`);
//   - one read of the temperature, one process: wall time and CPU time per process;
//   - the read of all 15 keys, one process, against mbpoll's four block reads;
//   - `velta watch --interval 0` of one station and of ten: rounds a second from the times
//     the rows arrive (the process start left out);
//   - a silent station: `watch --stations 1-11` on a bus of ten: time a round after the first;
//   - `velta scan --stations 1-247` at one line setting with 3 and with 10 modules;
//   - `velta scan --ports 1-16` (115200 only) with COM1 a silent terminal and COM2 the module,
//     against the window's schedule for the same ports;
//   - a read through ser2net 20 ms away (a relay gives the round trip): RFC 2217 against raw
//     TCP, one process per read.
// The floor: per transaction, the request's and the reply's characters, the module's 3.5
// characters of silence before it takes the request and its 2 ms of turnaround; between one
// transaction and the next, 3.5 characters of silence. A station that does not answer costs
// its request, the silence, the turnaround and one character (the first byte of an answer
// would be complete by then). pymodbus answers as soon as a request is whole, without the
// silence and the turnaround, so on the paced line the floor is the same line's and the C
// loop shows how fast that module turns round.
//
// Usage: bench_line [runs] [sim|paced|both]   (default 20 processes per figure, both lines)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "BenchCommon.h"
#include "DelayRelay.h"
#include "PacedLine.h"
#include "Pty.h"
#include "RtuModule.h"
#include "Ser2net.h"
#include "SimModule.h"

namespace {

constexpr double kTurnaroundMs = 2.0;
// The four runs of registers a read of every key needs: reply bytes of each.
constexpr int kBlockReplies[4] = {5 + 2 * 10, 5 + 2 * 1, 5 + 2 * 3, 5 + 2 * 1};
// A reply stalls after this many bytes, just inside the frame's end: the next byte comes this
// long after the one before it (what a receiver sees: the silence and the byte's own time).
constexpr int kSplitAfter = 3;
int SplitGapUs(int baud) {
    return baud >= 19200 ? 1500 : 3300;
}
int SplitSilenceUs(int baud) {
    return SplitGapUs(baud) - 10000000 / baud;
}
// The ten modules of the second scan, spread over the stations.
const std::vector<int> kTenSpread = {5, 30, 55, 80, 105, 130, 155, 180, 205, 230};

struct Line {
    int baud;
    double CharMs() const { return 10 * 1000.0 / baud; }
    double SilenceMs() const { return baud >= 19200 ? 1.75 : 3.5 * CharMs(); }
    // One request and its reply, from the request's first byte to the reply's last.
    double TransactionMs(int request, int reply) const {
        return (request + reply) * CharMs() + SilenceMs() + kTurnaroundMs;
    }
    double OneReadMs() const { return TransactionMs(8, 7); }
    double AllKeysMs() const {
        double t = 3 * SilenceMs();
        for (int reply : kBlockReplies) t += TransactionMs(8, reply);
        return t;
    }
    double AbsentMs() const { return TransactionMs(8, 1) + SilenceMs(); }
    // A round of back-to-back reads of n stations, each followed by the silence.
    double RoundMs(int stations) const { return stations * (OneReadMs() + SilenceMs()); }
    double ScanMs(int stations, int answering) const {
        return (stations - answering) * AbsentMs() + answering * (OneReadMs() + SilenceMs());
    }
};

bool Check(bool ok, const std::string& what) {
    if (!ok)
        std::fprintf(stderr, "bench_line: %s\n", what.c_str());
    return ok;
}

std::string Join(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

// Modules on one terminal at line time: the simulated bus, or pymodbus behind a paced line.
// Station i of the list reads 25 + i degrees and ID 0x1234 + i on both.
struct Modules {
    std::unique_ptr<sim::SimModule> sim;
    std::unique_ptr<PacedLine> line;
    std::unique_ptr<RtuModule> py;
    std::string path;

    static std::unique_ptr<Modules> Start(bool paced, int baud, const std::vector<int>& stations,
                                          bool split = false) {
        auto m = std::make_unique<Modules>();
        std::string error;
        if (paced) {
            PacedLineConfig c;
            c.baudRate = baud;
            if (split) {
                c.splitAfter = kSplitAfter;
                c.splitGapUs = SplitSilenceUs(baud);
            }
            m->line = std::make_unique<PacedLine>(c);
            if (!Check(m->line->Start(&error), error))
                return nullptr;
            m->py = std::make_unique<RtuModule>(RTU_MODULE, m->line->ModulePath(), baud,
                                                Join(stations));
            if (!Check(m->py->Ready(), "pymodbus did not start"))
                return nullptr;
            m->path = m->line->ConsolePath();
        } else {
            sim::SimConfig c;
            c.baudRate = baud;
            c.randomId = 0x1234;
            for (int s : stations) c.stations.push_back(static_cast<std::uint8_t>(s));
            m->sim = std::make_unique<sim::SimModule>(c);
            if (split) {
                sim::FaultPlan f;
                f.kind = sim::Fault::Split;
                f.pieces = 2;
                f.silenceUs = SplitSilenceUs(baud);
                m->sim->SetFault(f);
            }
            if (!Check(m->sim->Start(&error), error))
                return nullptr;
            m->path = m->sim->SlavePath();
        }
        return m;
    }
};

// "rounds N failed F median_ms M per_s R" from bench_modbus_loop.
struct Loop {
    bool ok = false;
    int failed = 0;
    double medianMs = NAN, perS = NAN;
};
Loop RunLoop(const std::string& path, int baud, const char* mode, int rounds,
             const std::string& stations) {
    const bench::Ran r = bench::RunProcess(
        {MODBUS_LOOP_PROGRAM, path, std::to_string(baud), mode, std::to_string(rounds), stations});
    Loop l;
    int n = 0;
    l.ok = std::sscanf(r.out.c_str(), "rounds %d failed %d median_ms %lf per_s %lf", &n, &l.failed,
                       &l.medianMs, &l.perS) == 4;
    return l;
}

// Rows a second of a watch: rows after the first (its header), over the time from the first
// reading to the last, so that the process start does not count. NaN when it was refused.
double RowsPerS(const bench::Ran& r) {
    if (r.code == 1 || r.lineMs.size() < 3)
        return NAN;
    return (r.lineMs.size() - 2) * 1000.0 / (r.lineMs.back() - r.lineMs[1]);
}

// Rows of a watch that carry no reading: rows after the header less those that show one.
int Gaps(const bench::Ran& r) {
    const auto rows = static_cast<int>(r.lineMs.size()) - 1;
    int readings = 0;
    for (std::size_t at = r.out.find("°C"); at != std::string::npos; at = r.out.find("°C", at + 1))
        ++readings;
    return std::max(0, rows - readings);
}

std::string Ratio(double value, double floor) {
    return std::isnan(value) ? "n/a" : bench::Fmt(value / floor, 2) + "x";
}

// What one line gave at one rate.
struct Figures {
    bool ok = false;
    int splitRuns = 0, rawSplitFailed = 0, readSplitFailed = 0, mbpollSplitFailed = 0;
    Loop loopSplit;
    double v1 = NAN, v1Cpu = NAN, m1 = NAN, m1Cpu = NAN;
    Loop cOne, cAll, c10, c11;
    double va = NAN, ma = NAN;
    double w1PerS = NAN, w10PerS = NAN;
    int w1Gaps = 0, w10Gaps = 0, w10Rows = 0;
    double silentRoundMs = NAN, silentLongestMs = NAN;
    int silentRounds = 0, silentGaps = 0;
    double scan3 = NAN, scan10 = NAN;
    int found3 = 0, found10 = 0;
    double scanPorts = NAN;
    bool portsFound = false;
    double rfc = NAN, raw = NAN;
};

// How many of the IDs 0x1234 .. 0x1234 + n - 1 the output names.
int Found(const std::string& out, int n) {
    int found = 0;
    for (int i = 0; i < n; ++i)
        found += out.find(std::to_string(0x1234 + i)) != std::string::npos ? 1 : 0;
    return found;
}

Figures Measure(bool paced, int baud, int runs) {
    Figures f;
    const std::string velta = VELTA_PROGRAM, rate = std::to_string(baud);
    std::vector<int> ten;
    for (int s = 1; s <= 10; ++s) ten.push_back(s);
    const auto single = Modules::Start(paced, baud, {1});
    const auto bus = Modules::Start(paced, baud, ten);
    const auto split = Modules::Start(paced, baud, {1}, true);
    const auto sparse3 = Modules::Start(paced, baud, {5, 120, 240});
    const auto sparse10 = Modules::Start(paced, baud, kTenSpread);
    if (!single || !bus || !split || !sparse3 || !sparse10)
        return f;
    auto Velta = [&](std::vector<std::string> args, const std::string& path) {
        args.insert(args.begin(), velta);
        for (const char* a : {"--port", path.c_str(), "--baud", rate.c_str()}) args.push_back(a);
        return bench::RunProcess(args);
    };
    auto Mbpoll = [&](int reg, int count, const std::string& path) {
        return bench::RunProcess({"mbpoll", "-m", "rtu", "-b", rate, "-P", "none", "-a", "1", "-0",
                                  "-r", std::to_string(reg), "-c", std::to_string(count), "-t", "4",
                                  "-1", path});
    };

    // The frame's end: every read of a stalled reply must come back whole.
    for (int i = 0; i < runs; ++i, ++f.splitRuns) {
        const bench::Ran raw = Velta({"raw", "01 11"}, split->path);
        // A whole reply is an answer (0) or a refusal (3); a cut one is neither.
        f.rawSplitFailed += raw.code == 0 || raw.code == 3 ? 0 : 1;
        const bench::Ran read = Velta({"read", "temperature"}, split->path);
        f.readSplitFailed += read.code == 0 && read.out.find("25 °C") != std::string::npos ? 0 : 1;
        f.mbpollSplitFailed += Mbpoll(0, 1, split->path).code == 0 ? 0 : 1;
    }
    f.loopSplit = RunLoop(split->path, baud, "one", runs, "1-1");

    // One read and all keys, in turns so that load falls on all alike.
    std::vector<double> vOne, vOneCpu, mOne, mOneCpu, vAll, mAll;
    for (int i = 0; i < runs; ++i) {
        const bench::Ran v = Velta({"read", "temperature"}, single->path);
        const bench::Ran m = Mbpoll(0, 1, single->path);
        const bench::Ran a = Velta({"read"}, single->path);
        double blocks = 0;
        bool blocksOk = true;
        for (auto [reg, count] : {std::pair{0, 10}, {11, 1}, {14, 3}, {33, 1}}) {
            const bench::Ran b = Mbpoll(reg, count, single->path);
            blocksOk = blocksOk && b.code == 0;
            blocks += b.ms;
        }
        if (!Check(v.code == 0 && v.out.find("25 °C") != std::string::npos,
                   "velta read failed at " + rate) ||
            !Check(m.code == 0, "mbpoll failed at " + rate) ||
            !Check(a.code == 0, "velta read of all keys failed at " + rate + " (exit " +
                                    std::to_string(a.code) + "): " + a.out) ||
            !Check(blocksOk, "mbpoll's block reads failed at " + rate))
            return f;
        vOne.push_back(v.ms);
        vOneCpu.push_back(v.cpuMs);
        mOne.push_back(m.ms);
        mOneCpu.push_back(m.cpuMs);
        vAll.push_back(a.ms);
        mAll.push_back(blocks);
    }
    f.v1 = bench::Median(vOne);
    f.v1Cpu = bench::Median(vOneCpu);
    f.m1 = bench::Median(mOne);
    f.m1Cpu = bench::Median(mOneCpu);
    f.va = bench::Median(vAll);
    f.ma = bench::Median(mAll);
    f.cOne = RunLoop(single->path, baud, "one", runs * 10, "1-1");
    f.cAll = RunLoop(single->path, baud, "all", runs * 2, "1-1");
    if (!Check(f.cOne.ok && f.cAll.ok, "the libmodbus loop failed at " + rate))
        return f;

    // Watch of one station and of ten: a few seconds of rows each (--count is rounds).
    const int oneRounds = baud >= 115200 ? 1000 : 200;
    const bench::Ran w1 =
        Velta({"watch", "--interval", "0", "--count", std::to_string(oneRounds)}, single->path);
    f.w1PerS = RowsPerS(w1);
    f.w1Gaps = Gaps(w1);
    const int tenRounds = baud >= 115200 ? 100 : 20;
    const bench::Ran w10 = Velta(
        {"watch", "--stations", "1-10", "--interval", "0", "--count", std::to_string(tenRounds)},
        bus->path);
    f.w10PerS = RowsPerS(w10) / 10;
    f.w10Gaps = Gaps(w10);
    f.w10Rows = static_cast<int>(w10.lineMs.size()) - 1;
    f.c10 = RunLoop(bus->path, baud, "one", tenRounds, "1-10");

    // A silent station 11 beside the ten: rounds after the first, which waits its whole
    // time-out (nothing says yet that it is silent); about 12 s, well past the 5 s for which
    // a read left unanswered is owed.
    const int silentRounds = baud >= 115200 ? 170 : 48;
    const bench::Ran w11 = Velta(
        {"watch", "--stations", "1-11", "--interval", "0", "--count", std::to_string(silentRounds)},
        bus->path);
    if (w11.lineMs.size() >= static_cast<std::size_t>(11 * silentRounds + 1)) {
        f.silentRounds = silentRounds - 1;
        f.silentRoundMs = (w11.lineMs[11 * silentRounds] - w11.lineMs[11]) / f.silentRounds;
        f.silentLongestMs = 0;
        for (int r = 2; r <= silentRounds; ++r)
            f.silentLongestMs =
                std::max(f.silentLongestMs, w11.lineMs[11 * r] - w11.lineMs[11 * (r - 1)]);
        // Station 11's rows carry none; the others' must.
        f.silentGaps = Gaps(w11) - silentRounds;
    }
    // libmodbus waits its whole time-out (1 s) for the silent station every round.
    f.c11 = RunLoop(bus->path, baud, "one", 3, "1-11");

    // Scans of every station at this one line setting.
    auto Scan = [&](const Modules& m, int n, double& median, int& found) {
        std::vector<double> took;
        for (int i = 0; i < 2; ++i) {
            const bench::Ran s = bench::RunProcess(
                {velta, "scan", "--stations", "1-247", "--bauds", rate, "--port", m.path});
            if (s.code != 0)
                break;
            took.push_back(s.ms);
            found = Found(s.out, n);
        }
        median = took.empty() ? NAN : bench::Median(took);
    };
    Scan(*sparse3, 3, f.scan3, f.found3);
    Scan(*sparse10, 10, f.scan10, f.found10);

    // The window's port map at 115200: COM1 a silent terminal, COM2 the module, the rest
    // absent; a settings store of its own so the other figures run without one.
    if (baud == 115200) {
        Pty silent;
        const std::string home = std::getenv("XDG_CONFIG_HOME");
        const std::string dir = home + "/ports";
        std::system(("mkdir -p '" + dir + "/velta-console'").c_str());
        std::ofstream(dir + "/velta-console/velta-console.ini")
            << "[Ports]\nDetect=0\nCOM1=" << silent.SlavePath() << "\nCOM2=" << single->path
            << "\n";
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        std::vector<double> took;
        f.portsFound = true;
        for (int i = 0; i < 5; ++i) {
            const bench::Ran s = bench::RunProcess({velta, "scan", "--ports", "1-16"});
            f.portsFound = f.portsFound && s.code == 0 && s.out.find("115200") != std::string::npos;
            took.push_back(s.ms);
        }
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        f.scanPorts = bench::Median(took);
    }

    // RFC 2217 against raw TCP, each through ser2net 20 ms away; modules of their own, as
    // ser2net keeps a terminal a moment after its client leaves.
    const auto forRaw = Modules::Start(paced, baud, {1});
    const auto forRfc = Modules::Start(paced, baud, {1});
    if (forRaw && forRfc) {
        Ser2net rawServer(forRaw->path, Ser2net::Kind::Raw, 0, baud);
        Ser2net rfcServer(forRfc->path, Ser2net::Kind::Rfc2217, 0, baud);
        std::string error;
        if (Check(rawServer.Start(&error) && rfcServer.Start(&error), error)) {
            bench::DelayRelay rawFar(rawServer.Port(), 20), rfcFar(rfcServer.Port(), 20);
            if (Check(rawFar.Start(&error) && rfcFar.Start(&error), error)) {
                std::vector<double> raw, rfc;
                for (int i = 0; i < runs; ++i) {
                    const bench::Ran a = Velta({"read", "temperature"},
                                               "tcp://127.0.0.1:" + std::to_string(rawFar.Port()));
                    const bench::Ran b =
                        Velta({"read", "temperature"},
                              "rfc2217://127.0.0.1:" + std::to_string(rfcFar.Port()));
                    if (a.code == 0)
                        raw.push_back(a.ms);
                    if (b.code == 0)
                        rfc.push_back(b.ms);
                }
                if (Check(raw.size() == static_cast<std::size_t>(runs) &&
                              rfc.size() == static_cast<std::size_t>(runs),
                          "a read through ser2net failed at " + rate)) {
                    f.raw = bench::Median(raw);
                    f.rfc = bench::Median(rfc);
                }
            }
        }
    }
    f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const std::string which = argc > 2 ? argv[2] : "both";
    bench::PrepareProcess();
    std::printf(
        "two lines at line time: the simulated module, and pymodbus behind the paced "
        "line; %d processes per figure\n",
        runs);

    struct Taken {
        int baud;
        bool paced;
        Figures f;
    };
    std::vector<Taken> all;
    for (const int baud : {9600, 115200}) {
        for (const bool paced : {false, true}) {
            if ((paced && which == "sim") || (!paced && which == "paced"))
                continue;
            all.push_back({baud, paced, Measure(paced, baud, runs)});
            Check(all.back().f.ok, std::string("the ") + (paced ? "paced" : "simulated") +
                                       " line at " + std::to_string(baud) + " did not finish");
        }
    }

    // The rows, point by point, each line beside the other.
    auto Tag = [](const Taken& t) {
        return std::to_string(t.baud) + " baud, " +
               (t.paced ? "paced line, pymodbus" : "simulated line");
    };
    auto Emit = [&](const std::function<void(const Taken&, const Line&, const std::string&)>& row) {
        for (const Taken& t : all) row(t, Line{t.baud}, Tag(t));
    };
    Emit([&](const Taken& t, const Line&, const std::string& tag) {
        const Figures& f = t.f;
        bench::Row("Frame's end: a reply that stalls inside it (a byte " +
                       bench::Fmt(SplitGapUs(t.baud) / 1000.0, 1) +
                       " ms after the one before), reads that fail, " + tag,
                   "velta raw (length unknown) " + std::to_string(f.rawSplitFailed) + " of " +
                       std::to_string(f.splitRuns) + ", velta read " +
                       std::to_string(f.readSplitFailed) + " of " + std::to_string(f.splitRuns) +
                       "; mbpoll " + std::to_string(f.mbpollSplitFailed) + " of " +
                       std::to_string(f.splitRuns) + ", C loop " +
                       (f.loopSplit.ok ? std::to_string(f.loopSplit.failed) : "n/a") + " of " +
                       std::to_string(f.splitRuns),
                   "0", f.splitRuns > 0 && f.rawSplitFailed == 0 && f.readSplitFailed == 0);
    });
    Emit([&](const Taken& t, const Line& line, const std::string& tag) {
        const Figures& f = t.f;
        const double floor = line.OneReadMs(), goal = t.baud >= 115200 ? 1.6 : 1.2;
        bench::Row("One-shot velta read temperature, one process, " + tag + " (median of " +
                       std::to_string(runs) + ")",
                   bench::Fmt(f.v1, 2) + " ms = " + Ratio(f.v1, floor) + " the floor " +
                       bench::Fmt(floor, 2) + " ms, CPU " + bench::Fmt(f.v1Cpu, 2) +
                       " ms; mbpoll " + bench::Fmt(f.m1, 2) + " ms (" + Ratio(f.m1, floor) +
                       "), CPU " + bench::Fmt(f.m1Cpu, 2) + " ms; C loop " +
                       bench::Fmt(f.cOne.medianMs, 2) + " ms (" + Ratio(f.cOne.medianMs, floor) +
                       ")",
                   "<= " + bench::Fmt(goal, 1) + "x floor, CPU <= 2 ms",
                   f.v1 <= goal * floor && f.v1Cpu <= 2);
    });
    Emit([&](const Taken& t, const Line& line, const std::string& tag) {
        const Figures& f = t.f;
        const double floor = line.AllKeysMs();
        bench::Row("velta read of all 15 keys, one process, " + tag,
                   bench::Fmt(f.va, 2) + " ms = " + Ratio(f.va, floor) + " the 4-block floor " +
                       bench::Fmt(floor, 2) + " ms; mbpoll's 4 block reads " + bench::Fmt(f.ma, 2) +
                       " ms (" + Ratio(f.ma, floor) + "), C loop " +
                       bench::Fmt(f.cAll.medianMs, 2) + " ms (" + Ratio(f.cAll.medianMs, floor) +
                       ")",
                   "<= 1.15x floor, ahead of mbpoll", f.va <= 1.15 * floor && f.va < f.ma);
    });
    Emit([&](const Taken& t, const Line& line, const std::string& tag) {
        const Figures& f = t.f;
        const double floor = 1000 / line.RoundMs(1);
        bench::Row("velta watch --interval 0, one station, " + tag,
                   bench::Fmt(f.w1PerS, 1) + " rounds/s = " + Ratio(floor, f.w1PerS) +
                       " the floor's round (" + bench::Fmt(floor, 1) + "/s); C loop " +
                       bench::Fmt(f.cOne.perS, 1) + "/s; " + std::to_string(f.w1Gaps) +
                       " rows without a value",
                   "round <= 1.15x floor", f.w1PerS * 1.15 >= floor && f.w1Gaps == 0);
    });
    Emit([&](const Taken& t, const Line& line, const std::string& tag) {
        const Figures& f = t.f;
        const double floor = 1000 / line.RoundMs(10);
        bench::Row("velta watch --interval 0, ten stations, " + tag,
                   bench::Fmt(f.w10PerS, 2) + " rounds/s = " + Ratio(floor, f.w10PerS) +
                       " the floor's round (" + bench::Fmt(floor, 2) + "/s); C loop " +
                       bench::Fmt(f.c10.perS, 2) + "/s; " + std::to_string(f.w10Gaps) + " of " +
                       std::to_string(f.w10Rows) + " rows without a value",
                   "round <= 1.15x floor, every row a value",
                   f.w10PerS * 1.15 >= floor && f.w10Gaps == 0);
    });
    Emit([&](const Taken& t, const Line& line, const std::string& tag) {
        const Figures& f = t.f;
        const double floor = line.RoundMs(10) + line.AbsentMs();
        bench::Row(
            "A silent station: watch --stations 1-11 on a bus of ten, a round after the "
            "first, " +
                tag,
            bench::Fmt(f.silentRoundMs / 1000, 3) + " s = " + Ratio(f.silentRoundMs, floor) +
                " the floor " + bench::Fmt(floor / 1000, 3) +
                " s (ten reads and one absent station; " + std::to_string(f.silentRounds) +
                " rounds, the longest " + bench::Fmt(f.silentLongestMs / 1000, 3) + " s); " +
                std::to_string(f.silentGaps) + " of the ten's rows without a value; C loop " +
                bench::Fmt(f.c11.medianMs / 1000, 3) + " s (its time-out every round)",
            "round <= 1.15x floor", f.silentRoundMs <= 1.15 * floor && f.silentGaps == 0);
    });
    Emit([&](const Taken& t, const Line& line, const std::string& tag) {
        const Figures& f = t.f;
        for (auto [n, took, found] :
             {std::tuple{3, f.scan3, f.found3}, std::tuple{10, f.scan10, f.found10}}) {
            const double floor = line.ScanMs(247, n);
            bench::Row("velta scan --stations 1-247, " + std::to_string(n) +
                           " modules, one line setting, " + tag,
                       bench::Fmt(took, 0) + " ms = " + Ratio(took, floor) + " the floor " +
                           bench::Fmt(floor, 0) + " ms; found " + std::to_string(found) + " of " +
                           std::to_string(n),
                       "<= 1.3x floor, all found", took <= 1.3 * floor && found == n);
        }
    });
    const double window = bench::WindowPortScanMs();
    Emit([&](const Taken& t, const Line&, const std::string& tag) {
        if (t.baud != 115200)
            return;
        const Figures& f = t.f;
        bench::Row(
            "velta scan --ports 1-16, COM1 silent, the module on COM2, " + tag + " (median of 5)",
            bench::Fmt(f.scanPorts, 1) + " ms vs the window's schedule " + bench::Fmt(window, 0) +
                " ms: " + bench::Fmt(window / f.scanPorts, 1) + "x faster; module " +
                (f.portsFound ? "found" : "NOT found"),
            ">= 5x faster, module found", window / f.scanPorts >= 5 && f.portsFound);
    });
    Emit([&](const Taken& t, const Line&, const std::string& tag) {
        const Figures& f = t.f;
        bench::Row("velta read through ser2net 20 ms away: RFC 2217 vs raw TCP, " + tag +
                       " (median of " + std::to_string(runs) + ")",
                   bench::Fmt(f.rfc, 1) + " vs " + bench::Fmt(f.raw, 1) +
                       " ms = " + Ratio(f.rfc, f.raw) + " (mbpoll and libmodbus speak neither)",
                   "<= 1.2x raw", f.rfc <= 1.2 * f.raw);
    });
    Emit([&](const Taken& t, const Line& line, const std::string& tag) {
        const Figures& f = t.f;
        const double floor = line.OneReadMs();
        bench::Row("The line itself: the libmodbus loop's read against the computed floor, " + tag,
                   bench::Fmt(f.cOne.medianMs, 2) + " vs " + bench::Fmt(floor, 2) + " ms, " +
                       Ratio(f.cOne.medianMs, floor),
                   t.paced ? "(pymodbus' own turnaround)" : "within 10 %",
                   t.paced || std::abs(f.cOne.medianMs / floor - 1) <= 0.10);
    });
    for (const Taken& t : all)
        if (!t.f.ok)
            return 1;
    return 0;
}
