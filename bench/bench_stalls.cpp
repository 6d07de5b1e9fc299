// UI stalls: the longest time the event loop is blocked in each phase, seen by a 5 ms precise
// watchdog timer (longest gap between its ticks: a block of B ms shows as a gap of B to B+5). The
// console runs against the simulated module at 9600 baud on COM1. Phases: start-up (window
// construction and load, whose port probe of 100 ports runs on the UI thread by design), open,
// temperature read (click to value shown), close, and a whole scan (its waits are timer-driven; it
// lets events run inside its steps).

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "BenchCommon.h"
#include "SimModule.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

// Runs action from inside the event loop, then the loop until done() holds, then settle ms.
double Phase(bench::Watchdog& dog, const std::function<void()>& action,
             const std::function<bool()>& done, int settle, double* wall = nullptr) {
    bench::RunFor(50);
    dog.Reset();
    double t0 = 0, t1 = 0;
    QTimer::singleShot(0, [&] {
        t0 = bench::NowMs();
        action();
        t1 = bench::NowMs();
    });
    bench::WaitFor([&] { return t1 != 0 && done(); }, 20000);
    bench::RunFor(settle);
    if (wall)
        *wall = t1 - t0;
    return dog.MaxGapMs();
}

}  // namespace

int main(int argc, char** argv) {
    bench::PrepareProcess();
    QApplication app(argc, argv);
    sim::SimConfig cfg;
    cfg.baudRate = 9600;
    sim::SimModule module(cfg);
    std::string err;
    if (!module.Start(&err)) {
        std::fprintf(stderr, "sim: %s\n", err.c_str());
        return 1;
    }
    bench::PrepareConsole({{1, module.SlavePath()}});
    bench::Watchdog dog(5);

    const double idle = Phase(
        dog, [] {}, [] { return true; }, 1000);

    std::unique_ptr<frmMain> w;
    double loadWall = 0;
    const double start = Phase(
        dog,
        [&] {
            w = std::make_unique<frmMain>();
            w->Show();
        },
        [] { return true; }, 200, &loadWall);
    w->ComboPort->SetListIndex(w->ComboPort->findText("COM1"));
    w->Combt->SetListIndex(w->Combt->findText("9600"));
    w->Slaveaddr->setText("1");

    double openWall = 0;
    const double open = Phase(
        dog, [&] { w->cmdOpenPort->click(); }, [&] { return w->oComm->PortOpen(); }, 200,
        &openWall);
    const double send = Phase(
        dog, [&] { w->Command8->click(); }, [&] { return w->CH1->text() == "25"; }, 100);
    const double closeP = Phase(
        dog, [&] { w->cmdClosePort->click(); }, [&] { return !w->oComm->PortOpen(); }, 200);
    const double scan = Phase(
        dog, [&] { w->Command1_Click(); }, [&] { return w->oAC == nullptr; }, 200);
    const bool found = w->MonitorText().contains(QStringLiteral("通讯正常"));
    w->close();
    w.reset();

    std::printf(
        "longest gap between ticks of a 5 ms watchdog per phase (ms; a block of B ms shows as "
        "B..B+5)\n");
    std::printf("  idle loop (reference) %7.2f ms\n", idle);
    std::printf("  start-up (load+probe) %7.2f ms  (construction+load+show took %.2f ms)\n", start,
                loadWall);
    std::printf("  open                  %7.2f ms  (click handler %.2f ms)\n", open, openWall);
    std::printf("  temperature read      %7.2f ms\n", send);
    std::printf("  close                 %7.2f ms\n", closeP);
    std::printf("  whole scan            %7.2f ms  (module found: %s)\n", scan,
                found ? "yes" : "no");
    bench::Row("UI stall: start-up (window build, load, port probe)", bench::Fmt(start) + " ms",
               "(report)", true);
    bench::Row("UI stall: open / read / close / scan",
               bench::Fmt(open) + " / " + bench::Fmt(send) + " / " + bench::Fmt(closeP) + " / " +
                   bench::Fmt(scan) + " ms (idle loop " + bench::Fmt(idle) + " ms)",
               "(report)", true);
    return 0;
}
