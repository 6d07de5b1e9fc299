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
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "ModbusPeer.h"
#include "ReplyLatency.h"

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

    return bench::RunReplyLatency(
        reads, "Reply latency: overhead beyond poll quantisation (median / p95)");
}
