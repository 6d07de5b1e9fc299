// Reply latency of the Windows build under Wine: click on the temperature Read to the value
// shown, on COM1 through the Win32 serial API, with the simulated module behind Wine's COM1
// (bench/windows/run.sh starts it: station 1, 25.0 degrees, 9600 baud); the same split into
// parts as bench_latency.
//
// Usage: bench_win_latency [reads]   (default 40)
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
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "ReplyLatency.h"

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    bench::PrepareProcess();
    QApplication app(argc, argv);

    bench::PrepareConsole({{1, "\\\\.\\COM1"}});

    return bench::RunReplyLatency(
        reads, "Reply latency under Wine: overhead beyond poll quantisation (median / p95)");
}
