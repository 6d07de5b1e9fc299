// Scan schedule: how long a scan of ports 1 to 16 takes, through the window's Command1 click
// with the real port layer and real timers, against the schedule the design sets:
//   the first candidate 300 ms after the click; after each probe its rate's wait
//   (cAutoComm::WaitMs), then 10 ms to the next candidate; a failed open goes on 10 ms later
//   and skips the rest of that port, plus the time the failed open itself takes; the scan
//   ends at the tick after port 16.
// Case A: no port opens (no "Ports" entries, "Detect"=0).
// Case B: COM1 is a pseudo-terminal with nobody answering; ports 2 to 16 do not open.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <QApplication>
#include <cstdio>

#include "BenchCommon.h"
#include "Global.h"
#include "PComm.h"
#include "Pty.h"
#include "Settings.h"
#include "Timer.h"
#include "cAutoComm.h"
#include "frmMain.h"

namespace {

// The design's schedule in ms from the click, when only the ports in `opening` open.
double Expected(const std::vector<int>& opening, int probeLength) {
    const std::vector<int> rates = {300,   600,   1200,  2400,  4800,  9600,
                                    19200, 38400, 56000, 57600, 115200};
    double t = 300;
    for (int port = 1; port <= 16; ++port) {
        const bool present = std::find(opening.begin(), opening.end(), port) != opening.end();
        for (int rate : rates) {
            if (!present || Global::GetBaudCode(rate) < 0) {
                t += 10;  // the open failed: the next port 10 ms later
                break;
            }
            t += cAutoComm::WaitMs(static_cast<std::size_t>(probeLength), rate) + 10;
        }
    }
    return t;  // the tick that finds port 17 due raises AllOK
}

struct Result {
    double measured = 0;
    int candidates = 0;
    double firstStart = 0;
    std::vector<double> stepGaps;  // from one candidate's end report to the next one's start
    std::vector<double> stepWork;  // from a candidate's start report to its end report
};

Result RunScan(frmMain& w) {
    Result r;
    bool done = false;
    double tDone = 0;
    std::vector<double> starts, ends, ticks;
    const double tClick = bench::NowMs();
    // Connected before the engine exists, so this runs ahead of the engine's step on each tick.
    const auto tickConn = QObject::connect(w.Timer1, &toolkit::Timer::Tick,
                                           [&] { ticks.push_back(bench::NowMs() - tClick); });
    w.Command1_Click();
    QObject::connect(w.oAC, &cAutoComm::StartDetect,
                     [&](int, int) { starts.push_back(bench::NowMs() - tClick); });
    QObject::connect(w.oAC, &cAutoComm::EndDetect,
                     [&](int, int, bool) { ends.push_back(bench::NowMs() - tClick); });
    QObject::connect(w.oAC, &cAutoComm::AllOK, [&] {
        tDone = bench::NowMs();
        done = true;
    });
    bench::WaitFor([&] { return done; }, 20000);
    QObject::disconnect(tickConn);
    r.measured = tDone - tClick;
    r.candidates = static_cast<int>(starts.size());
    if (!starts.empty())
        r.firstStart = starts.front();
    for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i) {
        // A failed candidate's step runs from its tick to its end report.
        double tick = starts[i];
        for (double t : ticks)
            if (t <= starts[i])
                tick = t;
        r.stepWork.push_back(ends[i] - tick);
        if (i + 1 < starts.size())
            r.stepGaps.push_back(starts[i + 1] - ends[i]);
    }
    return r;
}

void Report(const char* name, double timerOnly, const Result& r) {
    // The design puts each failed open's own time on top of its 10 ms: a failed candidate's
    // tick and end report bracket exactly that time (a probed one spans its wait instead).
    double failedOpens = 0;
    for (double work : r.stepWork) {
        if (work < 50)
            failedOpens += work;
    }
    const double expected = timerOnly + failedOpens;
    const double dev = (r.measured - expected) / expected * 100.0;
    std::printf(
        "%s: expected %.1f ms (timers %.0f + failed opens %.1f), measured %.1f ms "
        "(%+.2f%%; %+.2f%% against the timers alone), %d candidates\n",
        name, expected, timerOnly, failedOpens, r.measured, dev,
        (r.measured - timerOnly) / timerOnly * 100.0, r.candidates);
    std::printf(
        "  first candidate at %.1f ms (design 300); end report to next start: median "
        "%.2f, max %.2f ms (design 10); tick to end report: median %.2f ms\n",
        r.firstStart, bench::Median(r.stepGaps), bench::Percentile(r.stepGaps, 100),
        bench::Median(r.stepWork));
    bench::Row(std::string("Scan schedule, ") + name,
               bench::Fmt(r.measured) + " ms vs " + bench::Fmt(expected, 0) + " ms (" +
                   (dev >= 0 ? "+" : "") + bench::Fmt(dev, 2) + " %)",
               "within 2 %", std::abs(dev) <= 2.0);
}

}  // namespace

int main(int argc, char** argv) {
    bench::PrepareProcess();
    QApplication app(argc, argv);
    bench::PrepareConsole({});
    const int probeLength = 8;  // 00 03 00 00 00 05 and the CRC

    double expA = Expected({}, probeLength);
    Result a;
    {
        frmMain w;
        w.Show();  // no port opens: the load's message is recorded
        bench::RunFor(200);
        a = RunScan(w);
        w.close();
    }

    Pty pty;
    toolkit::SaveSetting(toolkit::ExeName(), "Ports", "COM1",
                         QString::fromStdString(pty.SlavePath()));
    const double expB = Expected({1}, probeLength);
    Result b;
    {
        frmMain w;
        w.Show();
        bench::RunFor(200);
        b = RunScan(w);
        w.close();
    }
    pty.Close();

    Report("16 ports, none opens", expA, a);
    Report("COM1 silent pty, 2-16 absent", expB, b);
    return 0;
}
