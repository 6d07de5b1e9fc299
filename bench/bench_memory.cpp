// Peak resident memory (VmHWM) of the console after its start-up, as a ratio to a minimal Qt
// Widgets window (a QWidget with a QLabel). Each is measured in a child process of its own
// (this program re-run with a mode argument), so each has its own peak.
//
// Usage: bench_memory            runs both children and prints the ratio
//        bench_memory console    the console: real entry, splash, main window, then the peak
//        bench_memory minimal    the minimal window, then the peak

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchCommon.h"
#include "Main.h"
#include "Pty.h"
#include "Settings.h"
#include "Widgets.h"
#include "frmMain.h"

namespace {

int Child(const char* mode, int argc, char** argv) {
    bench::PrepareProcess();
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (std::strcmp(mode, "console") == 0) {
        static Pty pty;  // for the child's whole life
        bench::PrepareConsole({{1, pty.SlavePath()}});
        Module1::Main();
        // Until the splash has handed over and closed.
        bench::WaitFor([] { return !Module1::SplashActive; }, 10000);
        bench::WaitFor([] { return QApplication::topLevelWidgets().size() <= 1; }, 3000);
    } else if (std::strcmp(mode, "minimal-cjk") == 0) {
        // Diagnosis only: the minimal window with the console's CJK font and a Chinese text.
        toolkit::InstallFonts();
        window = std::make_unique<QWidget>();
        QWidget& w = *window;
        auto* label = new QLabel(QStringLiteral("VELTA 调试软件"), &w);
        label->setFont(toolkit::MakeFont(QStringLiteral("宋体"), 14.25));
        label->move(10, 10);
        w.resize(200, 60);
        w.show();
    } else {
        window = std::make_unique<QWidget>();
        QWidget& w = *window;
        auto* label = new QLabel(QStringLiteral("VELTA"), &w);
        label->move(10, 10);
        w.resize(200, 60);
        w.show();
    }
    bench::RunFor(1000);
    std::printf("%ld %ld %ld %ld\n", bench::StatusKb("VmHWM"), bench::StatusKb("VmRSS"),
                bench::StatusKb("RssAnon"), bench::StatusKb("RssFile"));
    return 0;
}

struct Figures {
    long hwm = 0, rss = 0, anon = 0, file = 0;
};

bool RunChild(const char* mode, Figures& f) {
    const std::string cmd = std::string("/proc/") + std::to_string(getpid()) + "/exe " + mode;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    const int n = std::fscanf(p, "%ld %ld %ld %ld", &f.hwm, &f.rss, &f.anon, &f.file);
    return pclose(p) == 0 && n == 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        return Child(argv[1], argc, argv);
    Figures c, m, k;
    if (!RunChild("console", c) || !RunChild("minimal", m) || !RunChild("minimal-cjk", k)) {
        std::fprintf(stderr, "a child failed\n");
        return 1;
    }
    const long cHwm = c.hwm, mHwm = m.hwm;
    const double ratio = static_cast<double>(cHwm) / static_cast<double>(mHwm);
    for (const auto& [name, f] :
         {std::pair{"console after start-up  ", c}, std::pair{"minimal Qt window       ", m},
          std::pair{"minimal, CJK font (diag)", k}})
        std::printf("%s VmHWM %6ld kB  VmRSS %6ld kB  (anon %6ld, file %6ld)\n", name, f.hwm, f.rss,
                    f.anon, f.file);
    std::printf("ratio of peaks: %.3f (against the CJK-font window: %.3f)\n", ratio,
                static_cast<double>(cHwm) / static_cast<double>(k.hwm));
    bench::Row("Peak RSS after start-up vs minimal Qt window",
               std::to_string(cHwm / 1024) + " MiB vs " + std::to_string(mHwm / 1024) +
                   " MiB, ratio " + bench::Fmt(ratio, 2),
               "ratio <= 1.3", ratio <= 1.3);
    return 0;
}
