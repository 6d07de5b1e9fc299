// The form of remote port entries.
#include <gtest/gtest.h>

#include "PortMap.h"
#include "RemoteEntry.h"

namespace {

TEST(RemoteEntry, ParsesSchemesHostsAndPorts) {
    struct Case {
        const char* entry;
        bool ok;
        bool telnet = false;
        const char* host = "";
        const char* port = "";
        const char* address = "";
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:4001", true, false, "127.0.0.1", "4001", "127.0.0.1:4001"},
        {"rfc2217://device-server.plant_3.example:1", true, true, "device-server.plant_3.example",
         "1", "device-server.plant_3.example:1"},
        {"rfc2217://[::1]:65535", true, true, "::1", "65535", "[::1]:65535"},
        {"tcp://[fe80::1%eth0]:23", true, false, "fe80::1%eth0", "23", "[fe80::1%eth0]:23"},
        {"tcp://host:0", false},
        {"tcp://host:65536", false},
        {"tcp://host:", false},
        {"tcp://host", false},
        {"tcp://:4001", false},
        {"tcp://host:40a1", false},
        {"tcp://host:4001/", false},
        {"tcp://::1:4001", false},  // IPv6 needs its brackets
        {"tcp://[127.0.0.1]:4001", false},
        {"tcp://[::1]4001", false},
        {"tcp://ho st:4001", false},
        {"TCP://host:4001", false},
        {"telnet://host:23", false},
        {"/dev/ttyUSB0", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto e = serial::ParseRemoteEntry(c.entry);
        ASSERT_EQ(e.has_value(), c.ok) << c.entry;
        if (!e)
            continue;
        EXPECT_EQ(e->telnet, c.telnet) << c.entry;
        EXPECT_EQ(e->host, c.host) << c.entry;
        EXPECT_EQ(e->port, c.port) << c.entry;
        EXPECT_EQ(serial::RemoteAddress(*e), c.address) << c.entry;
    }
}

TEST(RemoteEntry, PortMapTakesWellFormedRemoteEntriesOnly) {
    serial::UnusablePorts unusable;
    const serial::PortPaths got = serial::ConfiguredPorts(
        {
            {"COM1", "rfc2217://127.0.0.1:4001"},
            {"COM2", "tcp://device-server"},
            {"COM3", "tcp://[::1]:23"},
            {"COM4", "rfc2217://127.0.0.1:99999"},
            {"COM5", "ssh://127.0.0.1:22"},
        },
        &unusable);
    EXPECT_EQ(got, (serial::PortPaths{{1, "rfc2217://127.0.0.1:4001"}, {3, "tcp://[::1]:23"}}));
    using serial::EntryFault;
    ASSERT_EQ(unusable.size(), 3u);
    EXPECT_EQ(unusable[2].fault, EntryFault::BadAddress);
    EXPECT_EQ(unusable[4].fault, EntryFault::BadAddress);
    EXPECT_EQ(unusable[5].fault, EntryFault::NoBackend);
    EXPECT_EQ(unusable[5].entry, "ssh://127.0.0.1:22");
}

}  // namespace
