// A one-shot `velta read temperature` through ser2net a network's round trip away (a delay
// relay on 127.0.0.1 in front of it): RFC 2217 against raw TCP, each in a process of its
// own, the module at 9600 baud with line time.
//
// Usage: bench_remote_read [processes per kind] [round trip ms]   (default 20 and 20)
//
// The kinds take turns, so load on the machine falls on all alike. Beside raw TCP and RFC
// 2217: RFC 2217 with the relay's ACKs to ser2net left to the kernel (ser2net keeps Nagle on:
// a small write then waits for an ACK), and the same with ser2net's nodelay option.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "DelayRelay.h"
#include "Ser2net.h"
#include "SimModule.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const int roundTrip = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
    bench::PrepareProcess();

    using Acks = bench::DelayRelay::Acks;
    struct Kind {
        const char* name;
        Ser2net::Kind server;
        Acks acks;
        std::unique_ptr<sim::SimModule> module;
        std::unique_ptr<Ser2net> ser2net;
        std::unique_ptr<bench::DelayRelay> relay;
        std::vector<double> ms;
    };
    Kind kinds[] = {
        {"raw TCP", Ser2net::Kind::Raw, Acks::AtOnce, {}, {}, {}, {}},
        {"RFC 2217", Ser2net::Kind::Rfc2217, Acks::AtOnce, {}, {}, {}, {}},
        {"RFC 2217, delayed ACKs", Ser2net::Kind::Rfc2217, Acks::Delayed, {}, {}, {}, {}},
        {"RFC 2217 nodelay, delayed ACKs",
         Ser2net::Kind::Rfc2217NoDelay,
         Acks::Delayed,
         {},
         {},
         {},
         {}},
    };
    sim::SimConfig config;
    config.temperature = 250;
    std::string error;
    for (Kind& k : kinds) {
        // A module each: ser2net holds a device a moment after its client has gone.
        k.module = std::make_unique<sim::SimModule>(config);
        if (!k.module->Start(&error)) {
            std::fprintf(stderr, "module: %s\n", error.c_str());
            return 1;
        }
        k.ser2net = std::make_unique<Ser2net>(k.module->SlavePath(), k.server);
        if (!k.ser2net->Start(&error)) {
            std::fprintf(stderr, "ser2net: %s\n", error.c_str());
            return 1;
        }
        k.relay = std::make_unique<bench::DelayRelay>(k.ser2net->Port(), roundTrip, k.acks);
        if (!k.relay->Start(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }

    for (int i = 0; i < runs; ++i) {
        for (Kind& k : kinds) {
            const std::string entry =
                std::string(k.server == Ser2net::Kind::Raw ? "tcp" : "rfc2217") +
                "://127.0.0.1:" + std::to_string(k.relay->Port());
            const bench::Ran r =
                bench::RunProcess({VELTA_PROGRAM, "read", "temperature", "--port", entry});
            if (r.code != 0 || r.out.find("25 °C") == std::string::npos) {
                std::fprintf(stderr, "%s: velta read failed (exit %d): %s\n", k.name, r.code,
                             r.out.c_str());
                return 1;
            }
            k.ms.push_back(r.ms);
        }
    }

    std::printf("one-shot velta read through ser2net, %d ms round trip, 9600 baud: %d each\n\n",
                roundTrip, runs);
    std::printf("%-32s %9s %9s %9s %7s\n", "kind", "median", "p95", "max", "vs raw");
    const double raw = bench::Median(kinds[0].ms);
    for (const Kind& k : kinds)
        std::printf("%-32s %9.1f %9.1f %9.1f %6.2fx\n", k.name, bench::Median(k.ms),
                    bench::Percentile(k.ms, 95), bench::Percentile(k.ms, 100),
                    bench::Median(k.ms) / raw);
    std::printf(
        "\n(ms, from fork to exit; delayed ACKs: the relay leaves its ACKs to ser2net to the\n"
        "kernel, so ser2net's Nagle holds a small write until one comes)\n");
    const double ratio = bench::Median(kinds[1].ms) / raw;
    bench::Row("One-shot read through RFC 2217 vs raw TCP, " + std::to_string(roundTrip) +
                   " ms round trip (median)",
               bench::Fmt(bench::Median(kinds[1].ms)) + " vs " + bench::Fmt(raw) +
                   " ms = " + bench::Fmt(ratio, 2) + "x (delayed ACKs " +
                   bench::Fmt(bench::Median(kinds[2].ms) / raw, 2) + "x, ser2net nodelay " +
                   bench::Fmt(bench::Median(kinds[3].ms) / raw, 2) + "x)",
               "<= 1.2x", ratio <= 1.2);
    return 0;
}
