// A one-shot `velta read temperature` through ser2net a network's round trip away (a delay
// relay on 127.0.0.1 in front of it): RFC 2217 against raw TCP, each in a process of its
// own, the module at 9600 baud with line time.
//
// Usage: bench_remote_read [processes per kind] [round trip ms]   (default 20 and 20)
//
// The kinds take turns, so load on the machine falls on both alike; each has its own module
// and ser2net (ser2net holds a device a moment after its client has gone).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

    sim::SimConfig config;
    config.temperature = 250;
    sim::SimModule modules[2] = {sim::SimModule(config), sim::SimModule(config)};
    std::string error;
    for (auto& m : modules) {
        if (!m.Start(&error)) {
            std::fprintf(stderr, "module: %s\n", error.c_str());
            return 1;
        }
    }
    Ser2net raw(modules[0].SlavePath(), Ser2net::Kind::Raw);
    Ser2net telnet(modules[1].SlavePath(), Ser2net::Kind::Rfc2217);
    if (!raw.Start(&error) || !telnet.Start(&error)) {
        std::fprintf(stderr, "ser2net: %s\n", error.c_str());
        return 1;
    }
    bench::DelayRelay rawRelay(raw.Port(), roundTrip), telnetRelay(telnet.Port(), roundTrip);
    if (!rawRelay.Start(&error) || !telnetRelay.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    struct Kind {
        const char* name;
        std::string entry;
        std::vector<double> ms;
    } kinds[] = {{"raw TCP", "tcp://127.0.0.1:" + std::to_string(rawRelay.Port()), {}},
                 {"RFC 2217", "rfc2217://127.0.0.1:" + std::to_string(telnetRelay.Port()), {}}};
    for (int i = 0; i < runs; ++i) {
        for (Kind& k : kinds) {
            const bench::Ran r =
                bench::RunProcess({VELTA_PROGRAM, "read", "temperature", "--port", k.entry});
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
    std::printf("%-10s %9s %9s %9s\n", "kind", "median", "p95", "max");
    for (const Kind& k : kinds)
        std::printf("%-10s %9.1f %9.1f %9.1f\n", k.name, bench::Median(k.ms),
                    bench::Percentile(k.ms, 95), bench::Percentile(k.ms, 100));
    const double ratio = bench::Median(kinds[1].ms) / bench::Median(kinds[0].ms);
    std::printf("\n(ms, from fork to exit)\n");
    bench::Row("One-shot read through RFC 2217 vs raw TCP, " + std::to_string(roundTrip) +
                   " ms round trip (median)",
               bench::Fmt(bench::Median(kinds[1].ms)) + " vs " +
                   bench::Fmt(bench::Median(kinds[0].ms)) + " ms = " + bench::Fmt(ratio, 2) + "x",
               "<= 1.2x", ratio <= 1.2);
    return 0;
}
