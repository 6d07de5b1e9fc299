// Traffic-monitor append cost at 1,000 lines and at 100,000 lines logged. The monitor keeps
// the last frmMain::kMonitorLimit characters, so at 100,000 lines every append also trims.
//
// Usage: bench_monitor [samples]   (default 400, at most 500: appends measured around each point)
//
// Each logged frame is two lines ("发送: " and the bytes), as SendCommand logs it. One append
// is timed together with the event processing that follows it (layout, scroll, paint), as in
// the running console where each append ends a handler.

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "frmMain.h"

namespace {

const QString kFrame = QStringLiteral("发送: \r\n01 03 00 00 00 01 84 0A");

int LinesIn(frmMain& w) {
    return w.txtMonitor->document()->blockCount();
}

// Appends until `lines` lines have been logged in all (two per frame), untimed.
void LogUntil(frmMain& w, long& logged, long lines) {
    while (logged < lines) {
        w.AppendMonitor(kFrame);
        logged += 2;
        if (logged % 2000 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

struct Cost {
    double median, p95, mean;
};

Cost Measure(frmMain& w, long& logged, int samples) {
    std::vector<double> t;
    double sum = 0;
    for (int i = 0; i < samples; ++i) {
        const double a = bench::NowMs();
        w.AppendMonitor(kFrame);
        QCoreApplication::processEvents();
        const double d = (bench::NowMs() - a) * 1000.0;  // µs
        t.push_back(d);
        sum += d;
        logged += 2;
    }
    return {bench::Median(t), bench::Percentile(t, 95), sum / samples};
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::clamp(std::atoi(argv[1]), 10, 500) : 400;
    bench::PrepareProcess();
    QApplication app(argc, argv);
    bench::PrepareConsole({});

    frmMain w;
    w.Show();
    QCoreApplication::processEvents();

    long logged = 0;
    // The measured appends are centred on the point: half before, half after.
    LogUntil(w, logged, 1000 - samples);
    const Cost small = Measure(w, logged, samples);
    const int linesSmall = LinesIn(w);
    LogUntil(w, logged, 100000 - samples);
    const Cost big = Measure(w, logged, samples);
    const int linesBig = LinesIn(w);
    const int chars = w.txtMonitor->document()->characterCount();

    std::printf("append + event processing, %d samples each (µs)\n", samples);
    std::printf("  ~1,000 lines logged:   median %.1f  p95 %.1f  mean %.1f  (%d lines held)\n",
                small.median, small.p95, small.mean, linesSmall);
    std::printf(
        "  ~100,000 lines logged: median %.1f  p95 %.1f  mean %.1f  (%d lines, %d chars "
        "held; limit %d)\n",
        big.median, big.p95, big.mean, linesBig, chars, frmMain::kMonitorLimit);
    const double ratio = big.median / small.median;
    std::printf("  ratio (median) %.2f, ratio (mean) %.2f\n", ratio, big.mean / small.mean);
    bench::Row("Monitor append at 100,000 vs 1,000 lines (median)",
               bench::Fmt(big.median) + " vs " + bench::Fmt(small.median) + " µs, ratio " +
                   bench::Fmt(ratio, 2) + " (mean ratio " + bench::Fmt(big.mean / small.mean, 2) +
                   ")",
               "ratio <= 1.5", ratio <= 1.5);
    w.close();
    return 0;
}
