// The form of remote port entries.
#include <gtest/gtest.h>

#include "PortMap.h"
#include "RemoteEntry.h"

namespace {

TEST(RemoteEntry, ParsesSchemesHostsAndPorts) {
    using K = serial::RemoteKind;
    // Rows with ok false give just the entry. The defaults of the other members fill the struct
    // and are not compared, because the loop moves on once no value came back.
    struct Case {
        const char* entry;
        bool ok;
        K kind = K::Raw;
        const char* host = "";
        const char* port = "";
        const char* address = "";
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:4001", true, K::Raw, "127.0.0.1", "4001", "127.0.0.1:4001"},
        {"rfc2217://device-server.plant_3.example:1", true, K::Telnet,
         "device-server.plant_3.example", "1", "device-server.plant_3.example:1"},
        {"rfc2217://[::1]:65535", true, K::Telnet, "::1", "65535", "[::1]:65535"},
        {"tcp://[fe80::1%eth0]:23", true, K::Raw, "fe80::1%eth0", "23", "[fe80::1%eth0]:23"},
        // A Modbus TCP gateway listens on 502 unless the entry says otherwise.
        {"mbtcp://127.0.0.1", true, K::ModbusTcp, "127.0.0.1", "502", "127.0.0.1:502"},
        {"mbtcp://gw-3:1502", true, K::ModbusTcp, "gw-3", "1502", "gw-3:1502"},
        {"mbtcp://[::1]", true, K::ModbusTcp, "::1", "502", "[::1]:502"},
        {"mbtcp://[::1]:5020", true, K::ModbusTcp, "::1", "5020", "[::1]:5020"},
        {"mbtcp://host:", false},
        {"mbtcp://host:0", false},
        {"mbtcp://", false},
        {"mbtcp://::1", false},
        {"mbtcp://[::1]x", false},
        {"mbtcp://host/1", false},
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
        EXPECT_EQ(e->kind, c.kind) << c.entry;
        EXPECT_EQ(e->host, c.host) << c.entry;
        EXPECT_EQ(e->port, c.port) << c.entry;
        EXPECT_EQ(serial::RemoteAddress(*e), c.address) << c.entry;
    }
}

TEST(RemoteEntry, TheServerOwnsTheLineBehindRawTcpAndAGateway) {
    struct Case {
        const char* entry;
        bool setByServer, matched;
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:4001", true, false},      {"mbtcp://127.0.0.1", true, true},
        {"rfc2217://127.0.0.1:4001", false, false}, {"/dev/ttyUSB0", false, false},
        {"mbtcp://host:0", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serial::LineSetByServer(c.entry), c.setByServer) << c.entry;
        EXPECT_EQ(serial::RepliesMatched(c.entry), c.matched) << c.entry;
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
            {"COM6", "mbtcp://127.0.0.1"},
            {"COM7", "mbtcp://127.0.0.1:port"},
        },
        &unusable);
    EXPECT_EQ(got, (serial::PortPaths{{1, "rfc2217://127.0.0.1:4001"},
                                      {3, "tcp://[::1]:23"},
                                      {6, "mbtcp://127.0.0.1"}}));
    using serial::EntryFault;
    // The entries are keyed by COM number, not by position, so index 7 below is COM7 although
    // there are four of them.
    ASSERT_EQ(unusable.size(), 4u);
    EXPECT_EQ(unusable[7].fault, EntryFault::BadAddress);
    // Raw TCP has no default port, so COM2 is a known scheme with an incomplete address. COM5
    // differs: its address is complete but no backend takes the scheme, hence NoBackend.
    EXPECT_EQ(unusable[2].fault, EntryFault::BadAddress);
    EXPECT_EQ(unusable[4].fault, EntryFault::BadAddress);
    EXPECT_EQ(unusable[5].fault, EntryFault::NoBackend);
    EXPECT_EQ(unusable[5].entry, "ssh://127.0.0.1:22");
}

}  // namespace
