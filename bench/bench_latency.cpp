// Reply latency: click on the temperature Read to the value shown, against the libmodbus peer
// (station 1, register 0 = 250, 9600 baud), split into the parts the design sets.
//
// Usage: bench_latency [reads]   (default 40)
//
// Per read, from the times seen in the process:
//   click   the Read click        send    the frame written (OnSend)
//   read    the first poll tick that finds reply bytes
//   end     the end-of-frame event (OnComm)
//   shown   CH1 shows the value
// The design's floor is 100 ms of silence + 300 ms reply wait + the line time of request and
// reply, plus the poll quantisation: the wait for the tick that reads the reply, and the
// ticks between that read and the first one more than 100 ms after it.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "BenchCommon.h"
#include "ModbusPeer.h"
#include "cComm.h"
#include "frmMain.h"

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    bench::PrepareProcess();
    QApplication app(argc, argv);

    peers::ModbusPeer peer(9600, 'N', 1);
    if (!peer.Start()) {
        std::fprintf(stderr, "peer: %s\n", peer.LastError().c_str());
        return 1;
    }
    peer.SetRegister(0, 250);
    bench::PrepareConsole({{1, peer.ConsolePath()}});

    frmMain w;
    w.Show();
    if (!bench::OpenCom1(w, "9600"))
        return 1;
    w.Slaveaddr->setText("1");

    double tSend = 0, tRead = 0, tEnd = 0, tShown = 0;
    bool waiting = false;
    // Connected after the port object's own handlers, so they see the state after the poll.
    QObject::connect(w.oComm, &cComm::OnSend, [&](const ByteArray&) { tSend = bench::NowMs(); });
    QObject::connect(w.timerPCComm, &toolkit::Timer::Tick, [&] {
        if (waiting && tRead == 0 && w.oComm->DataLen() > 0)
            tRead = bench::NowMs();
    });
    QObject::connect(w.oComm, &cComm::OnComm, [&] {
        if (waiting && tEnd == 0)
            tEnd = bench::NowMs();
    });
    QObject::connect(w.CH1, &QLineEdit::textChanged, [&](const QString& t) {
        if (waiting && t == "25")
            tShown = bench::NowMs();
    });

    // Line time of the 8-byte request and the 7-byte reply, 10 bits a byte.
    const double txLine = (8 + 7) * 10 * 1000.0 / 9600;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause(0, 49);  // spreads the click over the poll phase

    std::vector<double> total, ownOverhead, rawOverhead, qRead, gap, wait, clickToSend;
    int lost = 0;
    std::printf("read  total  click>send  send>read  read>end  end>shown  (ms)\n");
    for (int i = 0; i < reads; ++i) {
        bench::RunFor(20 + pause(rng));
        tSend = tRead = tEnd = tShown = 0;
        waiting = true;
        const double tClick = bench::NowMs();
        w.Command8->click();
        const bool ok = bench::WaitFor([&] { return tShown != 0; }, 3000);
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
        rawOverhead.push_back(m - (300 + 100 + txLine));
        // What is left after the poll's own quantisation: the console's work before the write
        // and the lateness of the reply wait with decoding and display.
        const double quant = (tRead - tSend) + (tEnd - tRead - 100);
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
    std::printf("total click>shown      median %.1f  p95 %.1f ms\n", bench::Median(total),
                bench::Percentile(total, 95));
    std::printf("  click>write          median %.2f  p95 %.2f ms\n", bench::Median(clickToSend),
                bench::Percentile(clickToSend, 95));
    std::printf("  write>reading tick   median %.1f  p95 %.1f ms (poll phase, 0..50)\n",
                bench::Median(qRead), bench::Percentile(qRead, 95));
    std::printf("  reading tick>end     median %.1f  p95 %.1f ms (first tick >100 ms after)\n",
                bench::Median(gap), bench::Percentile(gap, 95));
    std::printf("  end>shown            median %.2f  p95 %.2f ms (300 ms wait)\n",
                bench::Median(wait), bench::Percentile(wait, 95));
    std::printf(
        "overhead above 300+100+line time   median %.1f  p95 %.1f ms (poll quantisation "
        "included)\n",
        bench::Median(rawOverhead), bench::Percentile(rawOverhead, 95));
    std::printf("overhead beyond poll quantisation  median %.2f  p95 %.2f ms\n",
                bench::Median(ownOverhead), bench::Percentile(ownOverhead, 95));
    const double med = bench::Median(ownOverhead);
    bench::Row("Reply latency: overhead beyond poll quantisation (median / p95)",
               bench::Fmt(med, 2) + " / " + bench::Fmt(bench::Percentile(ownOverhead, 95), 2) +
                   " ms; total median " + bench::Fmt(bench::Median(total)) +
                   " ms, quantisation "
                   "median " +
                   bench::Fmt(bench::Median(qRead) + bench::Median(gap) - 100) + " ms; " +
                   std::to_string(total.size()) + " reads, " + std::to_string(lost) + " lost",
               "median <= 5 ms", med <= 5 && lost == 0);
    return lost == 0 ? 0 : 2;
}
