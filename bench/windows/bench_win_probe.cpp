// Port probe of the Windows build: GetComPortList over COM1..COM100 on a fresh Win32 backend,
// as the window's load runs it. Two maps: Windows' own names with no device behind any of
// them (what a laptop without adapters probes), and an empty map (the loop alone).
//
// Usage: bench_win_probe [repeats]   (default 50)

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "PComm.h"
#include "Settings.h"
#include "cComm.h"

namespace {

std::vector<double> Probe(int repeats, int* found) {
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        cComm c;
        std::vector<std::int32_t> ports;
        const double a = bench::NowMs();
        *found = c.GetComPortList(ports);
        ms.push_back(bench::NowMs() - a);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    bench::PrepareProcess();
    QApplication app(argc, argv);
    const QString name = toolkit::ExeName();

    int found = 0;
    const auto names = Probe(repeats, &found);
    std::printf(
        "100 Windows COM names, %d of them present: median %.3f ms, max %.3f ms (%d runs)\n", found,
        bench::Median(names), bench::Percentile(names, 100), repeats);
    toolkit::SaveSetting(name, "Ports", "Detect", "0");
    int none = 0;
    const auto empty = Probe(repeats, &none);
    std::printf("empty map (Detect=0): median %.3f ms, max %.3f ms\n", bench::Median(empty),
                bench::Percentile(empty, 100));
    bench::Row("Port probe of COM1..COM100 under Wine, Windows names (median / max)",
               bench::Fmt(bench::Median(names), 3) + " / " +
                   bench::Fmt(bench::Percentile(names, 100), 3) + " ms (" + std::to_string(found) +
                   " found)",
               "< 20 ms", bench::Median(names) < 20);
    return 0;
}
