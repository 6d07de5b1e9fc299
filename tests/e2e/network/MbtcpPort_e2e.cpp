// The mbtcp:// port kind against a scripted gateway on 127.0.0.1: RTU frames out become ADUs,
// the reply owed comes back as an RTU frame, and nothing else does.
#include <gtest/gtest.h>

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Global.h"
#include "Hex.h"
#include "MbapServer.h"
#include "Module1.h"
#include "NetPComm.h"
#include "NetSocket.h"

namespace {

using serial::PortError;
using serial::PortFault;
using Bytes = MbapServer::Bytes;
using Adu = MbapServer::Adu;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 1;

std::string Entry(int port) {
    return "mbtcp://127.0.0.1:" + std::to_string(port);
}

std::unique_ptr<serial::NetPComm> OpenAt(const std::string& entry) {
    auto api = std::make_unique<serial::NetPComm>(serial::PortPaths{{kPort, entry}});
    EXPECT_EQ(api->sio_open(kPort), serial::SIO_OK) << api->sio_failure(kPort).text;
    // The gateway's line settings stand: setting the line asks nothing of it.
    EXPECT_EQ(api->sio_ioctl(kPort, Global::GetBaudCode(9600), serial::mode::kData8),
              serial::SIO_OK);
    return api;
}

// Writes a frame and takes what arrives until 100 ms of silence, or waitMs without any.
Bytes Transact(serial::PCommApi& api, const Bytes& frame, int waitMs = 500) {
    if (api.sio_write(kPort, frame.data(), static_cast<int>(frame.size())) !=
        static_cast<int>(frame.size()))
        return {};
    Bytes got;
    for (int wait = waitMs; api.sio_wait(kPort, wait) > 0; wait = 100) {
        std::uint8_t buf[300];
        const int n = api.sio_read(kPort, buf, sizeof buf);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

TEST(MbtcpPort, FramesGoOutAsAdusAndOnlyTheReplyOwedComesBack) {
    MbapServer server([](const Adu& request, int n) {
        switch (n) {
            case 0:  // answered
                return MbapServer::Reply(request, Hex("03 02 00 EA"));
            case 1:  // left for later
                return Bytes{};
            case 2: {
                // The reply to the request before, late, then this one's, then one for no
                // request at all: only this one's is the answer.
                Adu late = request;
                late.transaction = static_cast<std::uint16_t>(request.transaction - 1);
                Adu stray = request;
                stray.transaction = static_cast<std::uint16_t>(request.transaction + 7);
                Bytes out = MbapServer::Reply(late, Hex("03 02 11 11"));
                const Bytes mine = MbapServer::Reply(request, Hex("03 02 00 16"));
                const Bytes other = MbapServer::Reply(stray, Hex("03 02 22 22"));
                out.insert(out.end(), mine.begin(), mine.end());
                out.insert(out.end(), other.begin(), other.end());
                return out;
            }
            default:  // a gateway whose station did not respond
                return MbapServer::Reply(request, Hex("83 0B"));
        }
    });
    ASSERT_GT(server.Port(), 0);
    auto api = OpenAt(Entry(server.Port()));

    EXPECT_EQ(Transact(*api, Module1::WithCRC(Hex("01 03 00 00 00 01"))),
              Module1::WithCRC(Hex("01 03 02 00 EA")));
    EXPECT_TRUE(Transact(*api, Module1::WithCRC(Hex("07 03 00 02 00 01")), 150).empty());
    EXPECT_EQ(Transact(*api, Module1::WithCRC(Hex("07 03 00 02 00 01"))),
              Module1::WithCRC(Hex("07 03 02 00 16")));
    EXPECT_EQ(Transact(*api, Module1::WithCRC(Hex("09 03 00 00 00 01"))),
              Module1::WithCRC(Hex("09 83 0B")));

    // Each request its own identifier, protocol 0, the station as the unit, no CRC.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].transaction, requests[i - 1].transaction + 1);
    EXPECT_EQ(requests[0].unit, 1);
    EXPECT_EQ(requests[0].pdu, Hex("03 00 00 00 01"));
    EXPECT_EQ(requests[3].unit, 9);

    // Only whole RTU frames can be sent: a gateway needs the PDU.
    const Bytes torn = Hex("01 03 00 00 00 01 84");
    EXPECT_EQ(api->sio_write(kPort, torn.data(), static_cast<int>(torn.size())),
              serial::SIO_BADPARM);
    EXPECT_EQ(api->sio_failure(kPort).fault, PortFault::NotAFrame);
}

TEST(MbtcpPort, WhatIsNotModbusTcpEndsTheConnectionWithTheServersWords) {
    // A server that turns a second client away in plain text, as device servers do.
    MbapServer server([](const Adu&, int) { return Bytes{}; },
                      Bytes{'P', 'o', 'r', 't', ' ', 'a', 'l', 'r', 'e',  'a', 'd',
                            'y', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'});
    auto api = OpenAt(Entry(server.Port()));
    EXPECT_TRUE(Transact(*api, Module1::WithCRC(Hex("01 03 00 00 00 01"))).empty());
    const serial::PortFailure f = api->sio_failure(kPort);
    EXPECT_EQ(f.kind, PortError::Gone);
    EXPECT_EQ(f.fault, PortFault::NotModbusTcp);
    EXPECT_EQ(f.peer, "Port already in use");
    EXPECT_EQ(f.address, "127.0.0.1:" + std::to_string(server.Port()));
    // Gone stays gone until the port is opened again.
    std::uint8_t b[8];
    EXPECT_EQ(api->sio_read(kPort, b, sizeof b), serial::SIO_GONE);
}

TEST(MbtcpPort, NamesGoThroughTheResolverWithinTheBound) {
    MbapServer server(
        [](const Adu& request, int) { return MbapServer::Reply(request, Hex("03 02 00 01")); });
    const std::string port = std::to_string(server.Port());
    // No name leaves this machine: the test's resolver knows its own.
    serial::SetResolver([](const std::string& host, const std::string& p, addrinfo** out) {
        if (host == "slow-gateway.test")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (host == "gateway.test" || host == "slow-gateway.test")
            return serial::net::LookUp("127.0.0.1", p, true, out);
        return EAI_NONAME;
    });
    struct Case {
        std::string host;
        PortFault fault;
    };
    for (const Case& c :
         {Case{"gateway.test", PortFault::None}, Case{"nowhere.test", PortFault::NoSuchHost},
          Case{"slow-gateway.test", PortFault::ConnectTimeout}}) {
        serial::NetPComm api(serial::PortPaths{{kPort, "mbtcp://" + c.host + ":" + port}},
                             {300, 300});
        const auto start = Clock::now();
        const int r = api.sio_open(kPort);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(r == serial::SIO_OK, c.fault == PortFault::None) << c.host;
        EXPECT_EQ(api.sio_failure(kPort).fault, c.fault) << c.host;
        // Well within the slow lookup's own 1.5 s: the bound holds.
        EXPECT_LT(ms, 1000) << c.host;
        if (r == serial::SIO_OK) {
            EXPECT_EQ(Transact(api, Module1::WithCRC(Hex("01 03 00 00 00 01"))),
                      Module1::WithCRC(Hex("01 03 02 00 01")));
        }
    }
    serial::SetResolver({});
}

}  // namespace
