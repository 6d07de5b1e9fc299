// Throughput: request/reply cycles through the real window (temperature Read, real timers)
// against the simulated module at 115200 baud. Each cycle sets a new temperature in the module
// first, so a stale or misread reply shows as a wrong value. The monitor is filled to its
// limit before the first cycle, so every cycle's logging also trims it, and the resident
// memory (VmRSS) must stay flat.
//
// Usage: bench_throughput [cycles]   (default 300; "full" is 10000, about 80 minutes)

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchCommon.h"
#include "SimModule.h"
#include "cComm.h"
#include "frmMain.h"

int main(int argc, char** argv) {
    int cycles = 300;
    if (argc > 1)
        cycles = std::strcmp(argv[1], "full") == 0 ? 10000 : std::max(1, std::atoi(argv[1]));
    bench::PrepareProcess();
    QApplication app(argc, argv);
    sim::SimConfig cfg;
    cfg.baudRate = 115200;
    sim::SimModule module(cfg);
    std::string err;
    if (!module.Start(&err)) {
        std::fprintf(stderr, "sim: %s\n", err.c_str());
        return 1;
    }
    bench::PrepareConsole({{1, module.SlavePath()}});

    frmMain w;
    w.Show();
    if (!bench::OpenCom1(w, "115200"))
        return 1;
    w.Slaveaddr->setText("1");
    // Each append logs about 30 characters: this is well past the limit.
    for (int i = 0; i < frmMain::kMonitorLimit / 20; ++i)
        w.AppendMonitor(QStringLiteral("接收: \r\n01 03 02 00 FA 38 07"));
    bench::RunFor(200);

    const int every = std::max(1, std::min(1000, cycles / 10));
    const long rss0 = bench::StatusKb("VmRSS");
    std::printf("cycles %d; monitor prefilled to %d chars; RSS at start %ld kB\n", cycles,
                w.txtMonitor->document()->characterCount(), rss0);
    long rssMax = rss0, rssLast = rss0, rssFirst = 0;
    int lost = 0, wrong = 0;
    const double t0 = bench::NowMs();
    for (int i = 1; i <= cycles; ++i) {
        const std::int16_t value = static_cast<std::int16_t>(-400 + (i * 37) % 1600);
        module.SetTemperature(value);
        const QString expect = frmMain::TenthsText(value);
        w.Command8->click();
        // A reply takes ~0.45 s; 2 s without one counts it lost.
        const bool shown = bench::WaitFor([&] { return w.CH1->text() != " "; }, 2000);
        if (!shown)
            ++lost;
        else if (w.CH1->text() != expect)
            ++wrong;
        if (i % every == 0 || i == cycles) {
            rssLast = bench::StatusKb("VmRSS");
            if (rssFirst == 0)
                rssFirst = rssLast;  // after the first cycles' warm-up
            rssMax = std::max(rssMax, rssLast);
            std::printf("  after %5d cycles: RSS %ld kB, lost %d, misread %d, %.0f ms per cycle\n",
                        i, rssLast, lost, wrong, (bench::NowMs() - t0) / i);
            std::fflush(stdout);
        }
    }
    const double minutes = (bench::NowMs() - t0) / 60000.0;
    w.cmdClosePort->click();
    std::printf(
        "%d cycles in %.1f min; lost %d, misread %d; RSS start %ld, max %ld, end %ld kB; "
        "monitor %d chars; module saw %d frames\n",
        cycles, minutes, lost, wrong, rss0, rssMax, rssLast,
        w.txtMonitor->document()->characterCount(), module.FramesReceived());
    const long growth = rssLast - rssFirst;
    bench::Row("Throughput: " + std::to_string(cycles) + " cycles at 115200 baud (" +
                   bench::Fmt(minutes) + " min)",
               std::to_string(lost) + " lost, " + std::to_string(wrong) + " misread; RSS " +
                   std::to_string(rss0) + " at start, " + std::to_string(rssFirst) +
                   " after warm-up -> " + std::to_string(rssLast) + " kB (max " +
                   std::to_string(rssMax) + ")",
               "0 lost, 0 misread, RSS flat (< 1 MiB after warm-up)",
               lost == 0 && wrong == 0 && growth < 1024);
    w.close();
    return lost == 0 && wrong == 0 ? 0 : 2;
}
