// The command line velta, one process per command as a script runs it, against the simulated
// module on a pseudo-terminal, side by side with mbpoll in the same run:
//   - one `velta read temperature` against `mbpoll ... -1` at 9600 baud (median wall time);
//   - CPU per process: `velta --version`, a read through a path and through a COM number of
//     "Ports", against mbpoll's one-shot;
//   - `velta scan` of ports 1-16 (COM1 silent, COM2 the module at 115200, the rest absent)
//     against the window's scan schedule for the same ports;
//   - `velta watch --interval 0` at 115200: readings per second and CPU per reading.
//
// Usage: bench_cli [runs]   (default 40 processes per figure)

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Pty.h"
#include "SimModule.h"

namespace {

double ChildCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

bool Check(bool ok, const char* what) {
    if (!ok)
        std::fprintf(stderr, "bench_cli: %s\n", what);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
    bench::PrepareProcess();
    const std::string velta = VELTA_PROGRAM;

    // Whole frames at once: what the process and the port cost beyond the line, which
    // bench_line measures with its time.
    sim::SimConfig slow;
    slow.randomId = 0x1234;
    slow.instant = true;
    sim::SimModule at9600(slow);
    sim::SimConfig fast = slow;
    fast.baudRate = 115200;
    sim::SimModule at115200(fast);
    std::string error;
    if (!Check(at9600.Start(&error) && at115200.Start(&error), error.c_str()))
        return 1;
    const std::string p9600 = at9600.SlavePath(), p115200 = at115200.SlavePath();

    // One read, velta against mbpoll, in turns so that load falls on both alike.
    std::vector<double> one, mb;
    for (int i = 0; i < runs; ++i) {
        const bench::Ran v = bench::RunProcess({velta, "read", "temperature", "--port", p9600});
        const bench::Ran m =
            bench::RunProcess({"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-0",
                               "-r", "0", "-c", "1", "-t", "4", "-1", p9600});
        if (!Check(v.code == 0 && v.out.find("25 °C") != std::string::npos, "velta read failed") ||
            !Check(m.code == 0 && m.out.find("250") != std::string::npos, "mbpoll failed"))
            return 1;
        one.push_back(v.ms);
        mb.push_back(m.ms);
    }
    const double vOne = bench::Median(one), vMb = bench::Median(mb);

    // What a process costs on its own, CPU per process: velta doing nothing (--version), one
    // read through a path, one through a COM number that "Ports" names (detection on, so a
    // scan of the devices would show), against mbpoll's one-shot.
    const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velta-console";
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::ofstream(dir + "/velta-console.ini") << "[Ports]\nCOM5=" << p9600 << "\n";
    struct Start {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> cpu, ms;
    };
    std::vector<Start> starts = {
        {"velta --version", {velta, "--version"}, {}, {}},
        {"velta read temperature --port PATH",
         {velta, "read", "temperature", "--port", p9600},
         {},
         {}},
        {"velta read temperature --port COM5",
         {velta, "read", "temperature", "--port", "COM5"},
         {},
         {}},
        {"mbpoll -1",
         {"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-0", "-r", "0", "-c", "1",
          "-t", "4", "-1", p9600},
         {},
         {}},
    };
    for (int i = 0; i < runs; ++i)
        for (Start& s : starts) {
            const bench::Ran r = bench::RunProcess(s.args);
            if (!Check(r.code == 0, (std::string(s.name) + " failed").c_str()))
                return 1;
            s.cpu.push_back(r.cpuMs);
            s.ms.push_back(r.ms);
        }

    // Scan: the window's port map with COM1 silent and COM2 the module.
    Pty silent;
    if (!Check(silent.Ok(), "no pseudo-terminal"))
        return 1;
    std::ofstream(dir + "/velta-console.ini")
        << "[Ports]\nDetect=0\nCOM1=" << silent.SlavePath() << "\nCOM2=" << p115200 << "\n";
    std::vector<double> scans;
    for (int i = 0; i < std::max(5, runs / 4); ++i) {
        const bench::Ran s = bench::RunProcess({velta, "scan", "--ports", "1-16"});
        if (!Check(s.code == 0 && s.out.find("115200") != std::string::npos, "scan failed"))
            return 1;
        scans.push_back(s.ms);
    }
    const double vScan = bench::Median(scans), window = bench::WindowPortScanMs();

    // Watch back to back at 115200.
    const int readings = 2000;
    const double cpu0 = ChildCpuMs();
    const bench::Ran w =
        bench::RunProcess({velta, "watch", "--interval", "0", "--count", std::to_string(readings),
                           "--port", p115200, "--baud", "115200"});
    const double cpu = ChildCpuMs() - cpu0;
    if (!Check(w.code == 0, "watch failed"))
        return 1;

    std::printf("%d processes per figure; simulated module on a pseudo-terminal, instant\n\n",
                runs);
    std::printf("velta read temperature, 9600:   median %.1f ms (p95 %.1f)\n", vOne,
                bench::Percentile(one, 95));
    std::printf("mbpoll -1, same module:          median %.1f ms (p95 %.1f)\n", vMb,
                bench::Percentile(mb, 95));
    std::printf("ratio velta / mbpoll:            %.2f (target <= 0.8)\n", vOne / vMb);
    for (const Start& s : starts)
        std::printf("%-38s CPU %.2f ms a process (median), wall %.2f ms\n", s.name,
                    bench::Median(s.cpu), bench::Median(s.ms));
    std::printf(
        "velta scan 1-16 (COM1 silent, COM2 at 115200): median %.1f ms; window's schedule "
        "%.0f ms (it never reaches 115200); %.1f x faster (target >= 5)\n",
        vScan, window, window / vScan);
    std::printf(
        "velta watch --interval 0, 115200: %d readings in %.0f ms: %.0f readings/s, "
        "%.3f ms CPU a reading\n",
        readings, w.ms, readings * 1000.0 / w.ms, cpu / readings);

    std::printf(
        "ROW|velta read vs mbpoll, instant pty (no line time), %d processes each (median)|%.1f "
        "vs %.1f ms, ratio %.2f|ratio <= 0.8|%s\n",
        runs, vOne, vMb, vOne / vMb, vOne / vMb <= 0.8 ? "yes" : "no");
    std::printf(
        "ROW|CPU per process, instant pty, %d each (median): velta --version; read --port PATH; "
        "read --port COM<n> of \"Ports\"; mbpoll -1|%.2f; %.2f; %.2f; %.2f ms|read <= 2 ms|%s\n",
        runs, bench::Median(starts[0].cpu), bench::Median(starts[1].cpu),
        bench::Median(starts[2].cpu), bench::Median(starts[3].cpu),
        bench::Median(starts[1].cpu) <= 2 && bench::Median(starts[2].cpu) <= 2 ? "yes" : "no");
    std::printf(
        "ROW|velta scan, 16 ports, COM1 silent, module at 115200 on COM2 (median)|%.1f ms "
        "vs window schedule %.0f ms: %.1f x|>= 5 x faster|%s\n",
        vScan, window, window / vScan, window / vScan >= 5 ? "yes" : "no");
    std::printf(
        "ROW|velta watch --interval 0, instant pty at 115200, %d readings|%.0f readings/s, "
        "%.3f ms CPU a reading|-|-\n",
        readings, readings * 1000.0 / w.ms, cpu / readings);
    return 0;
}
