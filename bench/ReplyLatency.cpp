/*
 * Drives the main window through repeated reads and times each from the click to the value on
 * screen. Handlers on the port object, its poll timer and the channel's field stamp four shared
 * times, which the loop clears before each click and turns into intervals afterwards. A read
 * missing any stamp counts as lost and enters none of the lists. Medians and 95th percentiles are
 * printed at the end, with one result row.
 */
#include "ReplyLatency.h"

#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchCommon.h"
#include "cComm.h"
#include "frmMain.h"

namespace bench {

int RunReplyLatency(int reads, const std::string& label) {
    frmMain w;
    w.Show();
    if (!OpenCom1(w, "9600"))
        return 1;
    w.Slaveaddr->setText("1");

    // Zero means not seen yet. The handlers capture these by reference, so they must outlive the
    // signals of the loop below.
    double tSend = 0, tRead = 0, tEnd = 0, tShown = 0;
    bool waiting = false;
    // Connected after the port object's own handlers, so they see the state after the poll.
    QObject::connect(w.oComm, &cComm::OnSend, [&](const ByteArray&) { tSend = NowMs(); });
    // Only the first tick that finds data counts; later ticks of the same read leave the stamp
    // alone.
    QObject::connect(w.timerPCComm, &toolkit::Timer::Tick, [&] {
        if (waiting && tRead == 0 && w.oComm->DataLen() > 0)
            tRead = NowMs();
    });
    QObject::connect(w.oComm, &cComm::OnComm, [&] {
        if (waiting && tEnd == 0)
            tEnd = NowMs();
    });
    QObject::connect(w.CH1, &QLineEdit::textChanged, [&](const QString& t) {
        if (waiting && t == "25")
            tShown = NowMs();
    });

    // Line time of the 8-byte request and the 7-byte reply, 10 bits a byte.
    const double txLine = (8 + 7) * 10 * 1000.0 / 9600;
    // The fixed seed repeats the same pauses from run to run, which keeps runs comparable.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause(0, 49);  // spreads the click over the poll phase

    std::vector<double> total, ownOverhead, rawOverhead, qRead, gap, wait, clickToSend;
    int lost = 0;
    std::printf("read  total  click>send  send>read  read>end  end>shown  (ms)\n");
    for (int i = 0; i < reads; ++i) {
        RunFor(20 + pause(rng));
        tSend = tRead = tEnd = tShown = 0;
        waiting = true;
        const double tClick = NowMs();
        w.Command8->click();
        const bool ok = WaitFor([&] { return tShown != 0; }, 3000);
        // Cleared at once, so a late signal cannot stamp a read that was given up.
        waiting = false;
        if (!ok || tSend == 0 || tRead == 0 || tEnd == 0) {
            ++lost;
            continue;
        }
        const double m = tShown - tClick;
        total.push_back(m);
        clickToSend.push_back(tSend - tClick);
        qRead.push_back(tRead - tSend);
        gap.push_back(tEnd - tRead);
        wait.push_back(tShown - tEnd);
        // The fixed parts sum to 300 + 100 + 15.6 ms, so a total of 450 ms leaves 34.4 ms.
        rawOverhead.push_back(m - (300 + 100 + txLine));
        // What is left after the poll's own quantisation: the console's work before the write
        // and the lateness of the reply wait with decoding and display.
        const double quant = (tRead - tSend) + (tEnd - tRead - 100);
        // This comes down to click>send plus end>shown less 300. With parts of 1, 30, 120 and 302
        // ms the total is 453, quant is 50 and 3 ms remain: 1 before the write and 2 after the
        // wait.
        ownOverhead.push_back(m - 400 - quant);
        std::printf("%4d %6.1f %8.2f %10.1f %9.1f %10.2f\n", i + 1, m, tSend - tClick,
                    tRead - tSend, tEnd - tRead, tShown - tEnd);
    }
    w.cmdClosePort->click();
    w.close();

    std::printf(
        "\nreads %d, lost %d; the pty carries bytes at once, so the %.1f ms line time at "
        "9600 baud is not spent here\n",
        reads, lost, txLine);
    std::printf("total click>shown      median %.1f  p95 %.1f ms\n", Median(total),
                Percentile(total, 95));
    std::printf("  click>write          median %.2f  p95 %.2f ms\n", Median(clickToSend),
                Percentile(clickToSend, 95));
    std::printf("  write>reading tick   median %.1f  p95 %.1f ms (poll phase, 0..50)\n",
                Median(qRead), Percentile(qRead, 95));
    std::printf("  reading tick>end     median %.1f  p95 %.1f ms (first tick >100 ms after)\n",
                Median(gap), Percentile(gap, 95));
    std::printf("  end>shown            median %.2f  p95 %.2f ms (300 ms wait)\n", Median(wait),
                Percentile(wait, 95));
    std::printf(
        "overhead above 300+100+line time   median %.1f  p95 %.1f ms (poll quantisation "
        "included)\n",
        Median(rawOverhead), Percentile(rawOverhead, 95));
    std::printf("overhead beyond poll quantisation  median %.2f  p95 %.2f ms\n",
                Median(ownOverhead), Percentile(ownOverhead, 95));
    const double med = Median(ownOverhead);
    // The quantisation shown is a sum of two medians less 100, not the median of the sums. The row
    // passes only if no read was lost.
    Row(label,
        Fmt(med, 2) + " / " + Fmt(Percentile(ownOverhead, 95), 2) + " ms; total median " +
            Fmt(Median(total)) +
            " ms, quantisation "
            "median " +
            Fmt(Median(qRead) + Median(gap) - 100) + " ms; " + std::to_string(total.size()) +
            " reads, " + std::to_string(lost) + " lost",
        "median <= 5 ms", med <= 5 && lost == 0);
    // A missed target shows in the row alone; the return value reports lost reads.
    return lost == 0 ? 0 : 2;
}

}  // namespace bench
