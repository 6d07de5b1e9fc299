// The command line at the line's own speed: the simulated module with line time on, at 9600
// and 115200 baud (8N1), each figure beside the physical floor computed from the bytes on the
// wire and beside the references taken in the same minute: mbpoll and a plain libmodbus C
// loop (bench_modbus_loop) against the same module.
//   - one read of the temperature: `velta read temperature` (one process), mbpoll one-shot, the
//     C loop's median read;
//   - the read of all 15 keys: `velta read` (one process), mbpoll's four block reads (four
//     processes), the C loop's four block reads;
//   - `velta watch --interval 0` of one station and of ten (`--stations 1-10`): rounds a
//     second, from the times the rows arrive (the process start left out), beside the C loop;
//   - `velta scan --stations 1-247` with 3 modules on the line, at one line setting.
// The floor: per transaction, the request's and the reply's characters, the module's 3.5
// characters of silence before it takes the request and its 2 ms of turnaround; between one
// transaction and the next, 3.5 characters of silence. A station that does not answer costs
// its request, the silence, the turnaround and one character (the first byte of an answer
// would be complete by then).
//
// Usage: bench_line [runs]   (default 20 processes per figure)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "SimModule.h"

namespace {

constexpr double kTurnaroundMs = 2.0;
// The four runs of registers a read of every key needs: (request, reply) bytes of each.
constexpr int kBlockReplies[4] = {5 + 2 * 10, 5 + 2 * 1, 5 + 2 * 3, 5 + 2 * 1};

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
    // A round of back-to-back reads of n stations, each followed by the silence.
    double RoundMs(int stations) const { return stations * (OneReadMs() + SilenceMs()); }
    double ScanMs(int stations, int answering, int reply) const {
        const double absent = TransactionMs(8, 1) + SilenceMs();
        const double present = TransactionMs(8, reply) + SilenceMs();
        return (stations - answering) * absent + answering * present;
    }
};

bool Check(bool ok, const std::string& what) {
    if (!ok)
        std::fprintf(stderr, "bench_line: %s\n", what.c_str());
    return ok;
}

// "rounds N failed F median_ms M per_s R" from bench_modbus_loop.
struct Loop {
    bool ok = false;
    double medianMs = NAN, perS = NAN;
};
Loop RunLoop(const std::string& path, int baud, const char* mode, int rounds,
             const std::string& stations) {
    const bench::Ran r = bench::RunProcess(
        {MODBUS_LOOP_PROGRAM, path, std::to_string(baud), mode, std::to_string(rounds), stations});
    Loop l;
    int n = 0, failed = 0;
    l.ok = r.code == 0 && std::sscanf(r.out.c_str(), "rounds %d failed %d median_ms %lf per_s %lf",
                                      &n, &failed, &l.medianMs, &l.perS) == 4;
    return l;
}

// Rows a second of a watch: rows after the first (its header), over the time from the first
// reading to the last, so that the process start does not count. NaN when it was refused.
double RowsPerS(const bench::Ran& r) {
    if (r.code == 1 || r.lineMs.size() < 3)
        return NAN;
    return (r.lineMs.size() - 2) * 1000.0 / (r.lineMs.back() - r.lineMs[1]);
}

// Rows of a watch that carry no reading (a station that did not answer in that round): rows
// after the header less those that show a temperature.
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

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    bench::PrepareProcess();
    const std::string velta = VELTA_PROGRAM;
    std::printf("line time on (velta-sim's default): %d processes per figure\n", runs);

    for (const int baud : {9600, 115200}) {
        const Line line{baud};
        const std::string rate = std::to_string(baud);
        sim::SimConfig one;
        one.baudRate = baud;
        one.randomId = 0x1234;
        sim::SimConfig ten = one;
        for (int s = 1; s <= 10; ++s) ten.stations.push_back(static_cast<std::uint8_t>(s));
        sim::SimConfig three = one;
        three.stations = {5, 120, 240};
        sim::SimModule single(one), bus(ten), sparse(three);
        std::string error;
        if (!Check(single.Start(&error) && bus.Start(&error) && sparse.Start(&error), error))
            return 1;
        const std::string path = single.SlavePath();
        const std::vector<std::string> at = {"--port", path, "--baud", rate};
        auto Velta = [&](std::vector<std::string> args, const std::vector<std::string>& where) {
            args.insert(args.begin(), velta);
            args.insert(args.end(), where.begin(), where.end());
            return bench::RunProcess(args);
        };
        auto Mbpoll = [&](int reg, int count) {
            return bench::RunProcess({"mbpoll", "-m", "rtu", "-b", rate, "-P", "none", "-a", "1",
                                      "-0", "-r", std::to_string(reg), "-c", std::to_string(count),
                                      "-t", "4", "-1", path});
        };

        // One read and all keys, in turns so that load falls on all alike.
        std::vector<double> vOne, mOne, vAll, mAll;
        for (int i = 0; i < runs; ++i) {
            const bench::Ran v = Velta({"read", "temperature"}, at);
            const bench::Ran m = Mbpoll(0, 1);
            const bench::Ran a = Velta({"read"}, at);
            double blocks = 0;
            bool blocksOk = true;
            for (auto [reg, count] : {std::pair{0, 10}, {11, 1}, {14, 3}, {33, 1}}) {
                const bench::Ran b = Mbpoll(reg, count);
                blocksOk = blocksOk && b.code == 0;
                blocks += b.ms;
            }
            if (!Check(v.code == 0 && v.out.find("25 °C") != std::string::npos,
                       "velta read failed at " + rate) ||
                !Check(m.code == 0, "mbpoll failed at " + rate) ||
                !Check(a.code == 0, "velta read of all keys failed at " + rate + " (exit " +
                                        std::to_string(a.code) + "): " + a.out) ||
                !Check(blocksOk, "mbpoll's block reads failed at " + rate))
                return 1;
            vOne.push_back(v.ms);
            mOne.push_back(m.ms);
            vAll.push_back(a.ms);
            mAll.push_back(blocks);
        }
        const Loop cOne = RunLoop(path, baud, "one", runs * 10, "1-1");
        const Loop cAll = RunLoop(path, baud, "all", runs * 2, "1-1");
        if (!Check(cOne.ok && cAll.ok, "the libmodbus loop failed at " + rate))
            return 1;

        // Watch of one station and of ten: a few seconds of rows each.
        const int oneRounds = baud >= 115200 ? 1000 : 200;
        const bench::Ran w1 =
            Velta({"watch", "--interval", "0", "--count", std::to_string(oneRounds)}, at);
        const double w1PerS = RowsPerS(w1);
        const int tenRounds = baud >= 115200 ? 100 : 20;
        const std::vector<std::string> atBus = {"--port", bus.SlavePath(), "--baud", rate};
        const bench::Ran w10 = Velta({"watch", "--stations", "1-10", "--interval", "0", "--count",
                                      std::to_string(tenRounds * 10)},
                                     atBus);
        // Ten rows to a round.
        const double w10PerS = RowsPerS(w10) / 10;
        const Loop c10 = RunLoop(bus.SlavePath(), baud, "one", tenRounds, "1-10");

        // Scan of every station at this one line setting, 3 modules on the line.
        const std::vector<std::string> atSparse = {"--port", sparse.SlavePath()};
        std::vector<double> scans;
        int scanFound = 0;
        for (int i = 0; i < 2; ++i) {
            const bench::Ran s = Velta({"scan", "--stations", "1-247", "--bauds", rate}, atSparse);
            if (s.code != 0)
                break;
            scans.push_back(s.ms);
            // The three modules' IDs: 0x1234 and the two after it.
            scanFound = 0;
            for (const char* id : {"4660", "4661", "4662"})
                scanFound += s.out.find(id) != std::string::npos ? 1 : 0;
        }
        const double scan = scans.empty() ? NAN : bench::Median(scans);
        // Each station is asked for one register (its address): 247 requests, 3 replies.
        const double scanFloor = line.ScanMs(247, 3, 7);
        const double scanGoal = baud >= 115200 ? 5000 : 20000;

        const double oneFloor = line.OneReadMs(), allFloor = line.AllKeysMs();
        const double v1 = bench::Median(vOne), m1 = bench::Median(mOne);
        const double va = bench::Median(vAll), ma = bench::Median(mAll);
        const double r1Floor = 1000 / line.RoundMs(1), r10Floor = 1000 / line.RoundMs(10);

        std::printf("\n%d baud, 8N1: a character %.3f ms, silence %.3f ms, turnaround %.0f ms\n",
                    baud, line.CharMs(), line.SilenceMs(), kTurnaroundMs);
        std::printf(
            "one read:  floor %.2f ms; velta %.2f (%s), mbpoll %.2f (%s), C loop %.2f (%s)\n",
            oneFloor, v1, Ratio(v1, oneFloor).c_str(), m1, Ratio(m1, oneFloor).c_str(),
            cOne.medianMs, Ratio(cOne.medianMs, oneFloor).c_str());
        std::printf(
            "all keys:  floor %.2f ms (4 blocks); velta %.2f (%s), mbpoll x4 %.2f (%s), "
            "C loop %.2f (%s)\n",
            allFloor, va, Ratio(va, allFloor).c_str(), ma, Ratio(ma, allFloor).c_str(),
            cAll.medianMs, Ratio(cAll.medianMs, allFloor).c_str());
        std::printf(
            "watch 1:   floor %.1f rounds/s; velta %.1f (%d rows without a value), C loop "
            "%.1f\n",
            r1Floor, w1PerS, Gaps(w1), cOne.perS);
        std::printf(
            "watch 10:  floor %.2f rounds/s; velta %.2f (%d rows without a value), C loop "
            "%.2f\n",
            r10Floor, w10PerS, Gaps(w10), c10.perS);
        std::printf(
            "scan 1-247 (3 modules): floor %.0f ms; velta %.0f ms (%s, found %d of the 3)\n",
            scanFloor, scan, Ratio(scan, scanFloor).c_str(), scanFound);

        const std::string tag = rate + " baud, line time";
        // The C loop waits for nothing the line does not take, so its read measures the
        // simulated line itself.
        bench::Row(
            "velta-sim's line time: the libmodbus loop's read against the computed "
            "floor, " +
                tag,
            bench::Fmt(cOne.medianMs, 2) + " vs " + bench::Fmt(oneFloor, 2) + " ms, " +
                Ratio(cOne.medianMs, oneFloor),
            "within 10 %", std::abs(cOne.medianMs / oneFloor - 1) <= 0.10);
        bench::Row("velta read temperature, one process, " + tag + " (median of " +
                       std::to_string(runs) + ")",
                   bench::Fmt(v1, 2) + " ms = " + Ratio(v1, oneFloor) + " the floor " +
                       bench::Fmt(oneFloor, 2) + " ms; mbpoll " + bench::Fmt(m1, 2) + " ms (" +
                       Ratio(m1, oneFloor) + "), libmodbus C loop " + bench::Fmt(cOne.medianMs, 2) +
                       " ms (" + Ratio(cOne.medianMs, oneFloor) + ")",
                   "<= 1.15x floor", v1 <= 1.15 * oneFloor);
        bench::Row("velta read of all 15 keys, one process, " + tag,
                   bench::Fmt(va, 2) + " ms = " + Ratio(va, allFloor) + " the 4-block floor " +
                       bench::Fmt(allFloor, 2) + " ms; mbpoll's 4 block reads " +
                       bench::Fmt(ma, 2) + " ms (" + Ratio(ma, allFloor) + "), C loop " +
                       bench::Fmt(cAll.medianMs, 2) + " ms (" + Ratio(cAll.medianMs, allFloor) +
                       ")",
                   "<= 1.15x floor, ahead of mbpoll", va <= 1.15 * allFloor && va < ma);
        bench::Row("velta watch --interval 0, one station, " + tag,
                   std::isnan(w1PerS)
                       ? std::string("failed")
                       : bench::Fmt(w1PerS, 1) + " rounds/s = " + Ratio(r1Floor, w1PerS) +
                             " the floor's round (" + bench::Fmt(r1Floor, 1) + "/s); C loop " +
                             bench::Fmt(cOne.perS, 1) + "/s",
                   "round <= 1.15x floor", w1PerS * 1.15 >= r1Floor);
        bench::Row("velta watch --interval 0, ten stations, " + tag,
                   std::isnan(w10PerS)
                       ? std::string("not available (watch --stations refused)")
                       : bench::Fmt(w10PerS, 2) + " rounds/s = " + Ratio(r10Floor, w10PerS) +
                             " the floor's round (" + bench::Fmt(r10Floor, 2) + "/s); C loop " +
                             bench::Fmt(c10.perS, 2) + "/s; " + std::to_string(Gaps(w10)) + " of " +
                             std::to_string(tenRounds * 10) + " rows without a value",
                   "round <= 1.15x floor, every row a value",
                   w10PerS * 1.15 >= r10Floor && Gaps(w10) == 0);
        bench::Row("velta scan --stations 1-247, 3 modules, one line setting, " + tag,
                   std::isnan(scan) ? std::string("not available (scan --stations refused)")
                                    : bench::Fmt(scan, 0) + " ms = " + Ratio(scan, scanFloor) +
                                          " the floor " + bench::Fmt(scanFloor, 0) + " ms; found " +
                                          std::to_string(scanFound) + " of 3",
                   "<= " + bench::Fmt(scanGoal / 1000, 0) + " s (" +
                       bench::Fmt(scanGoal / scanFloor, 1) + "x floor), all 3 found",
                   scan <= scanGoal && scanFound == 3);
    }
    return 0;
}
