// Remote ports: the reply time of a temperature read through ser2net (raw TCP and RFC 2217)
// against a simulated module's pseudo-terminal opened directly, in the same run, and
// the time an open takes (connection, negotiation and line settings, as cComm::OpenComm
// does them).
//
// Usage: bench_remote [rounds]   (default 20 rounds of 10 reads per kind)
//
// The kinds take turns, round by round, so load on the machine falls on all of them alike;
// each has its own module, all alike. A read is timed at the port layer, from the write
// to the last byte of the 7-byte reply, with the port waited on (sio_wait), so the figure is
// the path, not the window's 50 ms poll.

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Module1.h"
#include "NetPComm.h"
#include "PortLayer.h"
#include "Ser2net.h"
#include "SimModule.h"
#include "cComm.h"

namespace {

constexpr int kPort = 1;

struct Kind {
    const char* name;
    std::string entry;
    std::vector<double> reads, opens;
    int lost = 0;
};

// Write to last reply byte, in ms; negative when the reply did not come whole within 1 s.
double Read(serial::PCommApi& api, const ByteArray& request) {
    const double t0 = bench::NowMs();
    if (api.sio_write(kPort, request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size()))
        return -1;
    std::size_t got = 0;
    std::uint8_t buf[64];
    while (got < 7) {
        if (bench::NowMs() - t0 > 1000)
            return -1;
        if (api.sio_wait(kPort, 100) < 0)
            return -1;
        const int n = api.sio_read(kPort, buf, sizeof buf);
        if (n < 0)
            return -1;
        got += static_cast<std::size_t>(n);
    }
    return bench::NowMs() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    constexpr int kReadsPerRound = 10;
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);

    // One module per kind, alike: ser2net keeps a terminal open for a while after its
    // client leaves and would take replies meant for the next kind.
    sim::SimConfig config;
    config.temperature = 250;
    config.instant = true;  // the figure is what the network adds, beside an instant pty
    sim::SimModule modules[3] = {sim::SimModule(config), sim::SimModule(config),
                                 sim::SimModule(config)};
    std::string error;
    for (auto& m : modules) {
        if (!m.Start(&error)) {
            std::fprintf(stderr, "module: %s\n", error.c_str());
            return 1;
        }
    }
    Ser2net raw(modules[1].SlavePath(), Ser2net::Kind::Raw);
    Ser2net telnet(modules[2].SlavePath(), Ser2net::Kind::Rfc2217);
    if (!raw.Start(&error) || !telnet.Start(&error)) {
        std::fprintf(stderr, "ser2net: %s\n", error.c_str());
        return 1;
    }

    Kind kinds[] = {{"direct pty", modules[0].SlavePath(), {}, {}, 0},
                    {"ser2net raw", raw.Entry(), {}, {}, 0},
                    {"ser2net rfc2217", telnet.Entry(), {}, {}, 0}};
    const ByteArray request = *Module1::BuildFrame("01 03 00 00 00 01");

    for (int r = 0; r < rounds; ++r) {
        for (Kind& k : kinds) {
            auto api = std::make_shared<serial::PortLayer>(serial::PortPaths{{kPort, k.entry}});
            cComm comm(nullptr, api);
            const double t0 = bench::NowMs();
            const int opened = comm.OpenComm(kPort, 9600, 0, 0);
            const double tOpen = bench::NowMs() - t0;
            if (opened != cComm::kOpenOk) {
                std::fprintf(stderr, "%s: open failed: %s\n", k.name,
                             comm.LastError().text.c_str());
                return 1;
            }
            k.opens.push_back(tOpen);
            for (int i = 0; i < kReadsPerRound; ++i) {
                const double t = Read(*api, request);
                if (t < 0)
                    ++k.lost;
                else
                    k.reads.push_back(t);
            }
            comm.CloseComm();
        }
    }

    const double direct = bench::Median(kinds[0].reads);
    std::printf(
        "%d reads and %d opens per kind, 9600 baud (a pseudo-terminal has no line time)\n\n",
        rounds * kReadsPerRound, rounds);
    std::printf("%-16s %9s %9s %9s %10s %10s %10s %5s\n", "kind", "read med", "read p95",
                "read max", "overhead", "open med", "open max", "lost");
    for (const Kind& k : kinds) {
        const double med = bench::Median(k.reads);
        std::printf("%-16s %9.2f %9.2f %9.2f %10.2f %10.2f %10.2f %5d\n", k.name, med,
                    bench::Percentile(k.reads, 95), bench::Percentile(k.reads, 100), med - direct,
                    bench::Median(k.opens), bench::Percentile(k.opens, 100), k.lost);
    }
    std::printf("\n(ms; overhead = read median less the direct pty's)\n");
    for (int i = 1; i < 3; ++i) {
        std::printf(
            "ROW|Reply through %s vs direct pty (median read, overhead; p95)|%.2f vs "
            "%.2f ms, +%.2f ms; p95 %.2f|-|-\n",
            kinds[i].name, bench::Median(kinds[i].reads), direct,
            bench::Median(kinds[i].reads) - direct, bench::Percentile(kinds[i].reads, 95));
        std::printf(
            "ROW|Open through %s: connect, negotiation, line settings (median / max)|"
            "%.2f / %.2f ms (direct pty %.2f / %.2f)|<= 1000 ms|%s\n",
            kinds[i].name, bench::Median(kinds[i].opens), bench::Percentile(kinds[i].opens, 100),
            bench::Median(kinds[0].opens), bench::Percentile(kinds[0].opens, 100),
            bench::Percentile(kinds[i].opens, 100) <= 1000 ? "yes" : "no");
    }
    int lost = 0;
    for (const Kind& k : kinds) lost += k.lost;
    return lost == 0 ? 0 : 1;
}
