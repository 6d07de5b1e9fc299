// Start-up: the port probe of ports 1 to 100 on the real termios layer with no devices behind
// them ("Detect"=0, no "Ports" entries), and the time from the program's start to the main
// window shown, less the splash's own 1.5 s, through the real entry (Module1::Main).
//
// Usage: bench_startup [probe-repeats]   (default 50)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "Main.h"
#include "PComm.h"
#include "Pty.h"
#include "Settings.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

class ShowWatch : public QObject {
public:
    double shown = 0;
    double splashGone = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && !shown && qobject_cast<frmMain*>(o))
            shown = bench::NowMs();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double tStart = bench::NowMs();
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    bench::PrepareProcess();
    QApplication app(argc, argv);
    bench::PrepareConsole({});
    const double tApp = bench::NowMs();

    // The probe, each time on a fresh backend, so the port map is built from the settings too.
    std::vector<double> probe;
    int found = -1;
    for (int i = 0; i < repeats; ++i) {
        cComm c;
        std::vector<std::int32_t> ports;
        const double a = bench::NowMs();
        found = c.GetComPortList(ports);
        probe.push_back(bench::NowMs() - a);
    }
    std::printf(
        "port probe of 100 ports, none present: median %.3f ms, max %.3f ms (%d runs, %d "
        "found)\n",
        bench::Median(probe), bench::Percentile(probe, 100), repeats, found);

    // The full start with one port present, as a user has it.
    Pty pty;
    toolkit::SaveSetting(toolkit::ExeName(), "Ports", "COM1",
                         QString::fromStdString(pty.SlavePath()));

    ShowWatch watch;
    app.installEventFilter(&watch);
    const double tMain = bench::NowMs();
    Module1::Main();
    bench::WaitFor([&] { return watch.shown != 0; }, 10000);
    // The splash closes at its 20th tick; the program then runs on the main window alone.
    bench::WaitFor(
        [&] { return !Module1::SplashActive && QApplication::topLevelWidgets().size() <= 1; },
        3000);
    const double shownFromStart = watch.shown - tStart - 1500;
    const double shownFromMain = watch.shown - tMain - 1500;
    std::printf("program start to QApplication ready: %.1f ms\n", tApp - tStart);
    std::printf("Main() to main window shown, less 1500 ms: %.1f ms\n", shownFromMain);
    std::printf("program start to main window shown, less 1500 ms (probe runs excluded): %.1f ms\n",
                shownFromStart - (tMain - tApp));
    const double pm = bench::Median(probe);
    bench::Row("Port probe of 100 ports (median / max)",
               bench::Fmt(pm, 3) + " / " + bench::Fmt(bench::Percentile(probe, 100), 3) + " ms",
               "< 20 ms", bench::Percentile(probe, 100) < 20);
    bench::Row("Start to main window shown, less the splash's 1.5 s",
               bench::Fmt(shownFromStart - (tMain - tApp)) +
                   " ms (from Main(): " + bench::Fmt(shownFromMain) + " ms)",
               "(no target)", true);
    for (QWidget* wdg : QApplication::topLevelWidgets()) wdg->close();
    QCoreApplication::processEvents();
    pty.Close();
    return 0;
}
