// Idle cost: CPU time of the console with a port open and nothing on the line, then with the
// adapter unplugged (the pseudo-terminal's master closed while the port stays open).
//
// Usage: bench_idle [seconds]   (default 60, for each of the two phases)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "Pty.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

// CPU share of one core over the phase, in percent.
double Phase(int seconds, int& ticks, frmMain&) {
    ticks = 0;
    const double cpu0 = bench::CpuMs();
    const double t0 = bench::NowMs();
    bench::RunFor(seconds * 1000);
    return (bench::CpuMs() - cpu0) / (bench::NowMs() - t0) * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    bench::PrepareProcess();
    QApplication app(argc, argv);

    Pty pty;
    if (!pty.Ok()) {
        std::fprintf(stderr, "%s\n", pty.Error().c_str());
        return 1;
    }
    const std::string path = pty.SlavePath();
    bench::PrepareConsole({{1, path}});

    frmMain w;
    w.Show();
    bench::RunFor(500);
    int unused = 0;
    // Reference: the window shown, no port open, so no poll runs.
    const double shut = Phase(seconds, unused, w);
    // Reference: what a bare 50 ms precise Qt timer costs on this machine (the wake-up alone).
    double bare = 0;
    {
        QTimer t;
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(50);
        QObject::connect(&t, &QTimer::timeout, [] {});
        t.start();
        bare = Phase(seconds, unused, w);
    }

    if (!bench::OpenCom1(w, "9600"))
        return 1;
    int polls = 0;
    QObject::connect(w.timerPCComm, &toolkit::Timer::Tick, [&] { ++polls; });
    bench::RunFor(500);  // let start-up work settle

    polls = 0;
    const double open = Phase(seconds, unused, w);
    const int pollsOpen = polls;

    pty.CloseMaster();  // the adapter is pulled out
    polls = 0;
    const double gone = Phase(seconds, unused, w);
    const int pollsGone = polls;
    const bool stillOpen = w.oComm->PortOpen();

    std::printf("window shown, no port open (reference): CPU %.4f%% of one core over %d s\n", shut,
                seconds);
    std::printf("bare 50 ms Qt timer, empty slot (reference): CPU %.4f%% of one core\n", bare);
    std::printf("port open, silent line:  CPU %.4f%% of one core over %d s (%d poll ticks)\n", open,
                seconds, pollsOpen);
    std::printf(
        "adapter unplugged:       CPU %.4f%% of one core over %d s (%d poll ticks; "
        "PortOpen %s; messages: %s)\n",
        gone, seconds, pollsGone, stillOpen ? "true" : "false",
        bench::Messages().isEmpty() ? "none" : qPrintable(bench::Messages().join("; ")));
    bench::Row("Idle CPU, port open, silent line (" + std::to_string(seconds) + " s)",
               bench::Fmt(open, 4) +
                   " % of one core (a bare 50 ms Qt timer: " + bench::Fmt(bare, 4) + " %)",
               "< 0.1 %", open < 0.1);
    bench::Row("Idle CPU, adapter unplugged (" + std::to_string(seconds) + " s)",
               bench::Fmt(gone, 4) + " % of one core", "< 0.1 %", gone < 0.1);
    w.close();
    return 0;
}
