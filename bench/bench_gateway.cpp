// velta gateway against the line itself, at line time, 9600 and 115200 baud:
//   - a temperature read through the gateway (a Modbus TCP client on 127.0.0.1, write to the
//     whole reply) against the same read by velta's own transaction directly on an identical
//     module's line (target: within 1.1x);
//   - four clients at once round ten stations through the gateway: the time per request
//     against the line's floor, one direct read after another (target: within 1.05x);
//   - mbpoll one-shot over the gateway beside mbpoll on an identical module's line.
//
// Usage: bench_gateway [reads]   (default 200 reads per figure and rate)
//
// Each figure's two sides take turns where they can, so load falls on both alike; every module
// is alike (ten stations, the simulated module's 2 ms turnaround).

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommon.h"
#include "Context.h"
#include "GatewayBus.h"
#include "MbapCodec.h"
#include "PortLayer.h"
#include "ReplyDecoder.h"
#include "Session.h"
#include "SimModule.h"
#include "Transaction.h"

namespace {

// velta gateway as a child, on a port the system chose; its pid and port.
struct Child {
    pid_t pid = -1;
    int port = 0;
};
Child StartGateway(const std::string& tty, int baud) {
    int err[2];
    if (pipe(err) != 0)
        return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        const std::string rate = std::to_string(baud);
        execl(VELTA_PROGRAM, VELTA_PROGRAM, "gateway", "--port", tty.c_str(), "--baud",
              rate.c_str(), "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    std::string line;
    char ch;
    while (read(err[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(err[0]);
    const auto at = line.rfind(':');
    if (line.find("served on") != std::string::npos && at != std::string::npos)
        c.port = std::atoi(line.c_str() + at + 1);
    return c;
}

// One read of register 0 at station through the gateway, in ms; negative when it failed.
double GatewayRead(int fd, std::uint16_t transaction, std::uint8_t station) {
    const serial::mbap::Bytes ask =
        serial::mbap::Encode({transaction, station, {0x03, 0x00, 0x00, 0x00, 0x01}});
    const double t0 = bench::NowMs();
    if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size()))
        return -1;
    std::uint8_t buf[64];
    std::size_t got = 0;
    while (got < 11) {
        const ssize_t n = recv(fd, buf + got, sizeof buf - got, 0);
        if (n <= 0)
            return -1;
        got += static_cast<std::size_t>(n);
    }
    const int value = (buf[9] << 8) | buf[10];
    if (buf[0] != (transaction >> 8) || buf[1] != (transaction & 0xFF) || buf[7] != 0x03 ||
        value != gateway_bus::TemperatureOf(station))
        return -1;
    return bench::NowMs() - t0;
}

struct Direct {
    std::shared_ptr<serial::PortLayer> api;
    std::unique_ptr<cli::Transaction> t;
};
Direct OpenDirect(const std::string& tty, int baud) {
    Direct d;
    d.api = std::make_shared<serial::PortLayer>(serial::PortPaths{{1, tty}});
    cli::LineSettings line;
    line.baud = baud;
    if (d.api->sio_open(1) != 0 || !cli::SetUpLine(*d.api, 1, line, nullptr))
        return {};
    d.t = std::make_unique<cli::Transaction>(*d.api, 1, line, 1000, 0);
    return d;
}

double DirectRead(cli::Transaction& t, std::uint8_t station) {
    const Parameters::Row& row = *Parameters::Find("temperature");
    const double t0 = bench::NowMs();
    const cli::Exchange ex = t.Run(row, Requests::ReadOf(row, station));
    return ex.outcome == cli::Outcome::Answered ? bench::NowMs() - t0 : -1;
}

double MedianRun(const std::vector<std::string>& args, int runs, const std::string& expect) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const bench::Ran r = bench::RunProcess(args);
        if (r.code == 0 && r.out.find(expect) != std::string::npos)
            ms.push_back(r.ms);
    }
    return ms.size() == static_cast<std::size_t>(runs) ? bench::Median(ms) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);
    int status = 0;
    for (const int baud : {9600, 115200}) {
        sim::SimModule line(gateway_bus::Bus(baud)), behind(gateway_bus::Bus(baud));
        std::string error;
        if (!line.Start(&error) || !behind.Start(&error)) {
            std::fprintf(stderr, "bench_gateway: %s\n", error.c_str());
            return 1;
        }
        Direct direct = OpenDirect(line.SlavePath(), baud);
        const Child gw = StartGateway(behind.SlavePath(), baud);
        const int fd = gw.port > 0 ? gateway_bus::Connect(gw.port, true) : -1;
        if (!direct.t || fd < 0) {
            std::fprintf(stderr, "bench_gateway: no line or no gateway at %d\n", baud);
            return 1;
        }

        // One read at a time, in turns.
        std::vector<double> viaGateway, onLine;
        int failed = 0;
        for (int i = 0; i < reads; ++i) {
            const auto station = static_cast<std::uint8_t>(1 + i % 10);
            const double g = GatewayRead(fd, static_cast<std::uint16_t>(i), station);
            const double d = DirectRead(*direct.t, station);
            failed += g < 0 || d < 0;
            if (g >= 0)
                viaGateway.push_back(g);
            if (d >= 0)
                onLine.push_back(d);
        }
        const double g = bench::Median(viaGateway), d = bench::Median(onLine);
        std::printf(
            "%6d baud: read through the gateway median %.2f ms (p95 %.2f), on the line "
            "%.2f ms (p95 %.2f), %d failed\n",
            baud, g, bench::Percentile(viaGateway, 95), d, bench::Percentile(onLine, 95), failed);
        bench::Row(
            "gateway read vs the line at " + std::to_string(baud) + " (median)",
            bench::Fmt(g, 2) + " / " + bench::Fmt(d, 2) + " ms = " + bench::Fmt(g / d, 2) + "x",
            "<= 1.1x", failed == 0 && g <= 1.1 * d);

        // Four clients at once against one direct read after another.
        const int each = reads;
        std::atomic<int> bad{0};
        const double t0 = bench::NowMs();
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&, c] {
                const int cfd = gateway_bus::Connect(gw.port, true);
                for (int i = 0; i < each; ++i)
                    if (GatewayRead(cfd, static_cast<std::uint16_t>(i),
                                    static_cast<std::uint8_t>(1 + (i + c) % 10)) < 0)
                        ++bad;
                close(cfd);
            });
        for (auto& t : clients) t.join();
        const double perRequest = (bench::NowMs() - t0) / (4.0 * each);
        const double t1 = bench::NowMs();
        for (int i = 0; i < 4 * each; ++i)
            if (DirectRead(*direct.t, static_cast<std::uint8_t>(1 + i % 10)) < 0)
                ++bad;
        const double floor = (bench::NowMs() - t1) / (4.0 * each);
        std::printf(
            "%6d baud: 4 clients x %d through the gateway %.2f ms per request, the "
            "line's floor %.2f ms, %d failed\n",
            baud, each, perRequest, floor, bad.load());
        bench::Row("gateway, 4 clients, per request vs the line's floor at " + std::to_string(baud),
                   bench::Fmt(perRequest, 2) + " / " + bench::Fmt(floor, 2) +
                       " ms = " + bench::Fmt(perRequest / floor, 3) + "x",
                   "<= 1.05x", bad == 0 && perRequest <= 1.05 * floor);
        close(fd);

        // mbpoll, one process a read, over the gateway and on a line of its own.
        direct = {};
        const std::string rate = std::to_string(baud);
        const double mbTcp = MedianRun({"mbpoll", "-m", "tcp", "-p", std::to_string(gw.port), "-a",
                                        "3", "-0", "-r", "0", "-c", "1", "-1", "127.0.0.1"},
                                       20, "270");
        const double mbRtu = MedianRun({"mbpoll", "-m", "rtu", "-b", rate, "-P", "none", "-a", "3",
                                        "-0", "-r", "0", "-c", "1", "-1", line.SlavePath()},
                                       20, "270");
        std::printf("%6d baud: mbpoll -1 over the gateway median %.1f ms, on the line %.1f ms\n",
                    baud, mbTcp, mbRtu);
        bench::Row("mbpoll -1 over the gateway vs on the line at " + rate + " (median)",
                   bench::Fmt(mbTcp, 1) + " / " + bench::Fmt(mbRtu, 1) + " ms", "beside", true);
        kill(gw.pid, SIGTERM);
        waitpid(gw.pid, nullptr, 0);
        if (failed || bad)
            status = 1;
    }
    return status;
}
