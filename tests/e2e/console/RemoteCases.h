#pragma once
// The window's remote-port cases on Linux: the simulated module they expect runs in the test
// process, behind a server that each suite puts in front of it in its own way.

#include <functional>
#include <string>

#include "ConsoleCases.h"
#include "SimModule.h"

class RemoteCases : public ConsoleCases {
protected:
    explicit RemoteCases(bool instant = false) : module(Behind(instant)) {}

    // What RemoteReadsAndWrites expects to read: -20.1 degrees, 45.6 %, id 65535 (all 0xFF).
    static sim::SimConfig Behind(bool instant) {
        sim::SimConfig c;
        c.temperature = -201;
        c.humidity = 456;
        c.randomId = 0xFFFF;
        c.instant = instant;
        return c;
    }

    // Starts the module, then startServer in front of it, and puts the server's entry
    // (empty when it failed) in "Ports".
    void StartBehind(const std::function<std::string()>& startServer) {
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        entry = startServer();
        ASSERT_FALSE(entry.empty());
        Load(entry);
    }

    void ReadsAndWrites() {
        RemoteReadsAndWrites(QString::fromStdString(entry),
                             [&](std::uint16_t reg) { return module.Register(reg); });
    }

    sim::SimModule module;
    std::string entry;
};
