// The remote-port backend against Debian's ser2net in front of the simulated module, and
// against a scripted hostile server; real sockets on 127.0.0.1, real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Global.h"
#include "HostileServer.h"
#include "Module1.h"
#include "NetPComm.h"
#include "ProcStats.h"
#include "Registers.h"
#include "Ser2net.h"
#include "Settings.h"
#include "SimModule.h"
#include "TestEnv.h"

namespace {

using serial::NetPComm;
using serial::PortError;
using serial::PortFault;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 1;
constexpr int kMode8N1 = serial::mode::kData8 | serial::mode::kStop1 | serial::mode::kParityNone;

long MsSince(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

ByteArray Frame(const std::string& text) {
    return *Module1::BuildFrame(text);
}

// Writes a request and gathers the reply until 60 ms of silence after the first byte, or
// until timeoutMs passed without any.
ByteArray Transact(serial::PCommApi& api, const ByteArray& request, int timeoutMs = 600) {
    if (api.sio_write(kPort, request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size()))
        return {};
    ByteArray got;
    const auto start = Clock::now();
    while (MsSince(start) < timeoutMs) {
        const int w =
            api.sio_wait(kPort, got.empty() ? timeoutMs - static_cast<int>(MsSince(start)) : 60);
        if (w <= 0) {
            if (!got.empty() || w < 0)
                break;
            continue;
        }
        std::uint8_t buf[256];
        const int n = api.sio_read(kPort, buf, sizeof buf);
        if (n < 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

ByteArray Reply(const std::string& text) {
    return Frame(text);
}

struct Kind {
    Ser2net::Kind kind;
    const char* name;
};

class NetOverSer2net : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        sim::SimConfig c;
        c.temperature = 234;
        c.randomId = 0xFFFF;
        module = std::make_unique<sim::SimModule>(c);
        std::string error;
        ASSERT_TRUE(module->Start(&error)) << error;
        server = std::make_unique<Ser2net>(module->SlavePath(), GetParam().kind);
        ASSERT_TRUE(server->Start(&error)) << error;
        api = std::make_unique<NetPComm>(serial::PortPaths{{kPort, server->Entry()}});
    }

    void OpenAt(long rate) {
        ASSERT_EQ(api->sio_open(kPort), serial::SIO_OK) << api->sio_failure(kPort).text;
        ASSERT_EQ(api->sio_ioctl(kPort, Global::GetBaudCode(rate), kMode8N1), serial::SIO_OK)
            << api->sio_failure(kPort).text;
        ASSERT_EQ(api->sio_DTR(kPort, 1), serial::SIO_OK);
        ASSERT_EQ(api->sio_RTS(kPort, 1), serial::SIO_OK);
    }

    std::unique_ptr<sim::SimModule> module;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<NetPComm> api;
};

TEST_P(NetOverSer2net, ReadsAndWritesFramesFullOfFF) {
    OpenAt(9600);
    EXPECT_EQ(api->sio_getbaud(kPort), 9600);
    EXPECT_EQ(Transact(*api, Frame("01 03 00 00 00 01")), Reply("01 03 02 00 EA"));
    // The random ID 0xFFFF comes back as FF FF; an offset of -0.1 goes out as FF FF.
    EXPECT_EQ(Transact(*api, Frame("01 03 00 21 00 01")), Reply("01 03 02 FF FF"));
    const ByteArray write = Frame("01 06 00 04 FF FF");
    EXPECT_EQ(Transact(*api, write), write);
    EXPECT_EQ(module->Register(Registers::TemperatureOffset), 0xFFFF);
    // A flush before a request leaves nothing stale behind and the next request works.
    EXPECT_EQ(api->sio_flush(kPort, serial::flush::kBoth), serial::SIO_OK)
        << api->sio_failure(kPort).text;
    EXPECT_EQ(Transact(*api, Frame("01 03 00 04 00 01")), Reply("01 03 02 FF FF"));
}

TEST_P(NetOverSer2net, ServerStoppedMidSessionIsGoneAndReopenWorks) {
    OpenAt(9600);
    ASSERT_FALSE(Transact(*api, Frame("01 03 00 00 00 01")).empty());
    server->Stop();

    // The closed connection is seen at the next call and every later one, at once.
    const auto start = Clock::now();
    int r = 0;
    while (r >= 0 && MsSince(start) < 1000) {
        std::uint8_t buf[16];
        r = api->sio_read(kPort, buf, sizeof buf);
        if (r == 0)
            r = api->sio_wait(kPort, 50);
    }
    EXPECT_EQ(r, serial::SIO_GONE);
    const auto failure = api->sio_failure(kPort);
    EXPECT_EQ(failure.kind, PortError::Gone);
    EXPECT_TRUE(failure.fault == PortFault::Closed || failure.fault == PortFault::Broken);
    EXPECT_EQ(failure.address, server->Entry().substr(server->Entry().find("//") + 2));
    const auto calls = Clock::now();
    const ByteArray frame = Frame("01 03 00 00 00 01");
    for (int i = 0; i < 100; ++i) {
        std::uint8_t buf[16];
        EXPECT_EQ(api->sio_read(kPort, buf, sizeof buf), serial::SIO_GONE);
        EXPECT_EQ(api->sio_write(kPort, frame.data(), static_cast<int>(frame.size())),
                  serial::SIO_GONE);
        EXPECT_EQ(api->sio_wait(kPort, 1000), serial::SIO_GONE);
    }
    EXPECT_LT(MsSince(calls), 1000);  // not one of them waited its 1000 ms

    EXPECT_EQ(api->sio_close(kPort), serial::SIO_OK);
    EXPECT_EQ(api->sio_open(kPort), serial::SIO_OPENFAIL);  // nobody there yet
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    OpenAt(9600);
    EXPECT_EQ(Transact(*api, Frame("01 03 00 00 00 01")), Reply("01 03 02 00 EA"));
}

INSTANTIATE_TEST_SUITE_P(Ser2net, NetOverSer2net,
                         ::testing::Values(Kind{Ser2net::Kind::Raw, "raw"},
                                           Kind{Ser2net::Kind::Rfc2217, "rfc2217"}),
                         [](const auto& info) { return std::string(info.param.name); });

class Rfc2217OverSer2net : public NetOverSer2net {};

TEST_P(Rfc2217OverSer2net, RateSetByTheConsoleReachesTheLine) {
    OpenAt(19200);
    EXPECT_EQ(api->sio_getbaud(kPort), 19200);  // the server's answer
    EXPECT_TRUE(Transact(*api, Frame("01 03 00 00 00 01"), 400).empty());
    ASSERT_EQ(api->sio_ioctl(kPort, Global::GetBaudCode(9600), kMode8N1), serial::SIO_OK);
    EXPECT_EQ(Transact(*api, Frame("01 03 00 00 00 01")), Reply("01 03 02 00 EA"));
    // Two stop bits reach the line too: the module, at one, stops answering.
    ASSERT_EQ(api->sio_ioctl(kPort, Global::GetBaudCode(9600), kMode8N1 | serial::mode::kStop2),
              serial::SIO_OK);
    EXPECT_TRUE(Transact(*api, Frame("01 03 00 00 00 01"), 400).empty());
}

INSTANTIATE_TEST_SUITE_P(Ser2net, Rfc2217OverSer2net,
                         ::testing::Values(Kind{Ser2net::Kind::Rfc2217, "rfc2217"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetPCommSettings, RemoteTimeoutIsTakenOnlyWithinItsBounds) {
    struct Case {
        const char* text;
        int ms;
    };
    for (Case c : {Case{"200", 200}, Case{" 300 ", 300}, Case{"1", 1}, Case{"1000", 1000},
                   Case{"1001", 1000}, Case{"0", 1000}, Case{"-5", 1000}, Case{"abc", 1000},
                   Case{"", 1000}, Case{"2.5", 1000}, Case{"+300", 300}, Case{"+-5", 1000},
                   Case{"\u3000400\u3000", 400}, Case{"4294967496", 1000}}) {
        testenv::ClearSettings();
        toolkit::SaveSetting(toolkit::ExeName(), "Ports", "RemoteTimeout", c.text);
        const NetPComm::Timing t = NetPComm::TimingFromSettings();
        EXPECT_EQ(t.connectMs, c.ms) << c.text;
        EXPECT_EQ(t.answerMs, c.ms) << c.text;
    }
    testenv::ClearSettings();
}

TEST(NetPCommOpen, NoServerFailsAtOnceWithTheAddress) {
    const int port = Ser2net::FreePort();
    // localhost is a name: it goes through the bounded lookup, and resolves on this machine.
    for (const char* host :
         {"tcp://127.0.0.1", "rfc2217://127.0.0.1", "tcp://localhost", "rfc2217://[::1]"}) {
        const std::string entry = std::string(host) + ":" + std::to_string(port);
        const std::string address = entry.substr(entry.find("//") + 2);
        NetPComm api({{kPort, entry}});
        const auto start = Clock::now();
        EXPECT_EQ(api.sio_open(kPort), serial::SIO_OPENFAIL);
        EXPECT_LT(MsSince(start), NetPComm::kDefaultTimeoutMs);
        const auto failure = api.sio_failure(kPort);
        EXPECT_EQ(failure.kind, PortError::Other);
        EXPECT_EQ(failure.fault, PortFault::ConnectFailed);
        EXPECT_EQ(failure.address, address);
        EXPECT_NE(failure.text.find("refused"), std::string::npos) << failure.text;
    }
}

TEST(NetPCommOpen, SilentOrRefusingServersFailWithinTheBound) {
    struct Case {
        const char* name;
        HostileServer::Script script;
        PortError kind;
        PortFault fault;
    };
    auto quiet = [](HostileServer::Bytes hello) {
        HostileServer::Script s;
        s.hello = std::move(hello);
        s.negotiate = false;
        return s;
    };
    const Case cases[] = {
        {"silent", quiet({}), PortError::Other, PortFault::NoNegotiation},
        // A plain Telnet server: binary yes, the COM port option no.
        {"refuses the option", quiet({255, 251, 0, 255, 253, 0, 255, 254, 44}),
         PortError::BadSetting, PortFault::OptionRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.script);
        ASSERT_NE(server.Port(), 0);
        NetPComm api({{kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())}}, {200, 200});
        const auto start = Clock::now();
        EXPECT_EQ(api.sio_open(kPort), serial::SIO_OPENFAIL);
        EXPECT_LT(MsSince(start), 600);
        EXPECT_EQ(api.sio_failure(kPort).kind, c.kind);
        EXPECT_EQ(api.sio_failure(kPort).fault, c.fault);
    }
}

TEST(NetPCommOpen, AServerThatTurnsUsAwaySaysWhy) {
    const std::string words = "Port already in use\r\n";
    struct Case {
        const char* name;
        const char* scheme;
        HostileServer::Bytes hello;
    };
    const Case cases[] = {
        // ser2net's words to a second client, after its negotiation or alone.
        {"after negotiating", "rfc2217", {255, 253, 0, 255, 251, 0, 255, 253, 44}},
        {"before negotiating", "rfc2217", {}},
        // On raw TCP they are line data like any other, and read as such before the close.
        {"raw", "tcp", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer::Script script;
        script.hello = c.hello;
        script.hello.insert(script.hello.end(), words.begin(), words.end());
        script.hangUp = true;
        HostileServer server(script);
        NetPComm api(
            {{kPort, std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.Port())}},
            {300, 300});
        // As the port object opens: the refusal shows at the open or at the first setting.
        int r = api.sio_open(kPort);
        if (r == serial::SIO_OK)
            r = api.sio_ioctl(kPort, Global::GetBaudCode(9600), kMode8N1);
        for (int i = 0; r == serial::SIO_OK && i < 50; ++i) {
            std::uint8_t buf[64];
            if (api.sio_read(kPort, buf, sizeof buf) < 0 || api.sio_wait(kPort, 10) < 0)
                r = serial::SIO_GONE;
        }
        EXPECT_NE(r, serial::SIO_OK);
        EXPECT_EQ(api.sio_failure(kPort).peer, "Port already in use");
    }
}

TEST(NetPCommOpen, ASettingTheServerDoesNotTakeIsBadSetting) {
    using Bytes = HostileServer::Bytes;
    struct Case {
        const char* name;
        std::uint8_t code;  // answered with value, the rest as asked
        Bytes value;
        serial::LineSetting setting;
        long asked, answered;
    };
    const Case cases[] = {
        {"rate", 1, {0, 0, 0x25, 0x80}, serial::LineSetting::Rate, 19200, 9600},
        {"malformed rate", 1, {0x4B, 0}, serial::LineSetting::Rate, 19200, 0},
        {"parity", 3, {1}, serial::LineSetting::Parity, 3, 1},
        {"stop bits", 4, {1}, serial::LineSetting::StopBits, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer::Script script;
        script.answer = [&](std::uint8_t code, const Bytes& asked) -> std::optional<Bytes> {
            return code == c.code ? c.value : asked;
        };
        HostileServer server(script);
        NetPComm api({{kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())}}, {300, 300});
        ASSERT_EQ(api.sio_open(kPort), serial::SIO_OK) << api.sio_failure(kPort).text;
        const int mode = serial::mode::kData8 | serial::mode::kStop2 | serial::mode::kParityEven;
        EXPECT_EQ(api.sio_ioctl(kPort, Global::GetBaudCode(19200), mode), serial::SIO_BADPARM);
        const auto failure = api.sio_failure(kPort);
        EXPECT_EQ(failure.kind, PortError::BadSetting);
        EXPECT_EQ(failure.fault, PortFault::NotTaken);
        EXPECT_EQ(failure.setting, c.setting);
        EXPECT_EQ(failure.asked, c.asked);
        EXPECT_EQ(failure.answered, c.answered);
    }
}

TEST(NetPCommOpen, DtrRtsAndPurgeNeedNoAnswer) {
    HostileServer::Script script;
    script.answer = [](std::uint8_t code,
                       const HostileServer::Bytes& asked) -> std::optional<HostileServer::Bytes> {
        if (code == 5 || code == 12)
            return std::nullopt;
        return asked;
    };
    HostileServer server(script);
    NetPComm api({{kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())}}, {200, 200});
    ASSERT_EQ(api.sio_open(kPort), serial::SIO_OK) << api.sio_failure(kPort).text;
    // The purge that follows the settings is left unanswered: that costs the wait once, and
    // later purges and flushes do not wait.
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(api.sio_ioctl(kPort, Global::GetBaudCode(9600), kMode8N1), serial::SIO_OK);
        if (i == 0) {
            EXPECT_GE(MsSince(start), 190);
            EXPECT_LT(MsSince(start), 500);
        } else {
            EXPECT_LT(MsSince(start), 150);  // well short of the 200 ms wait
        }
    }
    EXPECT_EQ(api.sio_DTR(kPort, 1), serial::SIO_OK);
    EXPECT_EQ(api.sio_RTS(kPort, 0), serial::SIO_OK);
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(api.sio_flush(kPort, serial::flush::kInput), serial::SIO_OK);
    EXPECT_LT(MsSince(start), 150);
    EXPECT_EQ(api.sio_failure(kPort).kind, PortError::None);
}

// PURGE-DATA is a round trip: it goes with the line settings and after a fault, never before
// each request.
TEST(NetPCommOpen, PurgesAtTheSettingsAndAfterAFaultNotPerRequest) {
    using Bytes = HostileServer::Bytes;
    std::atomic<int> purges{0};
    std::atomic<bool> refuseRate{false};
    HostileServer::Script script;
    script.answer = [&](std::uint8_t code, const Bytes& asked) -> std::optional<Bytes> {
        if (code == 12)
            ++purges;
        if (code == 1 && refuseRate)
            return Bytes{0, 0, 0x25, 0x80};
        return asked;
    };
    const ByteArray reply = Reply("01 03 02 00 EA");
    script.reply = [&](const Bytes&) { return Bytes(reply.begin(), reply.end()); };
    HostileServer server(script);
    NetPComm api({{kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())}}, {300, 300});
    ASSERT_EQ(api.sio_open(kPort), serial::SIO_OK) << api.sio_failure(kPort).text;
    ASSERT_EQ(api.sio_ioctl(kPort, Global::GetBaudCode(9600), kMode8N1), serial::SIO_OK);
    EXPECT_EQ(purges, 1);

    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(api.sio_flush(kPort, serial::flush::kInput), serial::SIO_OK);
        EXPECT_EQ(Transact(api, Frame("01 03 00 00 00 01")), reply);
    }
    EXPECT_EQ(purges, 1);

    // A setting the server does not take leaves the line in doubt: the purge that went with
    // the settings does not count, and the next flush purges, once.
    refuseRate = true;
    EXPECT_EQ(api.sio_ioctl(kPort, Global::GetBaudCode(19200), kMode8N1), serial::SIO_BADPARM);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(api.sio_flush(kPort, serial::flush::kInput), serial::SIO_OK);
        EXPECT_EQ(Transact(api, Frame("01 03 00 00 00 01")), reply);
    }
    EXPECT_EQ(purges, 3);
}

// Taken as they come: the open and the settings only send, the request goes behind them,
// and the reply is held until every setting is confirmed. The server here answers the
// negotiation only once the rate setting has come and the settings only after the reply, so
// a client that waited for either would never read.
TEST(NetPCommAsTheyCome, TheReplyIsHeldUntilEverySettingIsConfirmed) {
    using Bytes = HostileServer::Bytes;
    struct Guard {
        Guard() { serial::TakeAnswersAsTheyCome(true); }
        ~Guard() { serial::TakeAnswersAsTheyCome(false); }
    } asTheyCome;
    const auto asked = [](std::uint8_t, const Bytes& value) -> std::optional<Bytes> {
        return value;
    };
    struct Case {
        const char* name;
        std::function<std::optional<Bytes>(std::uint8_t, const Bytes&)> answer;
        bool negotiate;
        Bytes hello;
        int result;  // of the first wait: 1, or the failure
        PortFault fault;
        serial::LineSetting setting;
    };
    const Case cases[] = {
        {"all taken", asked, true, {}, 1, PortFault::None, serial::LineSetting::None},
        {"rate not taken",
         [](std::uint8_t code, const Bytes& value) -> std::optional<Bytes> {
             return code == 1 ? Bytes{0, 0, 0x25, 0x80} : value;
         },
         true,
         {},
         serial::SIO_BADPARM,
         PortFault::NotTaken,
         serial::LineSetting::Rate},
        {"parity unanswered",
         [](std::uint8_t code, const Bytes& value) -> std::optional<Bytes> {
             return code == 3 ? std::nullopt : std::optional<Bytes>(value);
         },
         true,
         {},
         serial::SIO_FAIL,
         PortFault::NoAnswer,
         serial::LineSetting::Parity},
        // A plain Telnet server: the option refused, nothing answered.
        {"option refused",
         asked,
         false,
         {255, 251, 0, 255, 253, 0, 255, 254, 44},
         serial::SIO_OPENFAIL,
         PortFault::OptionRefused,
         serial::LineSetting::None},
    };
    const ByteArray reply = Reply("01 03 02 00 EA");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer::Script script;
        script.answer = c.answer;
        script.negotiate = c.negotiate;
        script.hello = c.hello;
        script.settingsLate = true;
        script.beforePurge = {0x11, 0x22, 0x33};  // the line's bytes at the old settings
        script.reply = [&](const Bytes&) { return Bytes(reply.begin(), reply.end()); };
        script.negotiationAfterRate = true;
        HostileServer server(script);
        NetPComm api({{kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())}}, {300, 300});
        ASSERT_EQ(api.sio_open(kPort), serial::SIO_OK) << api.sio_failure(kPort).text;
        ASSERT_EQ(api.sio_ioctl(kPort, Global::GetBaudCode(19200), kMode8N1), serial::SIO_OK);
        EXPECT_EQ(api.sio_DTR(kPort, 1), serial::SIO_OK);
        ASSERT_EQ(api.sio_flush(kPort, serial::flush::kInput), serial::SIO_OK);
        const ByteArray request = Frame("01 03 00 00 00 01");
        // A failure already known when the request goes fails the write itself.
        const int wrote = api.sio_write(kPort, request.data(), static_cast<int>(request.size()));
        if (wrote < 0)
            EXPECT_EQ(wrote, c.result);
        else
            EXPECT_EQ(api.sio_wait(kPort, 2000), c.result);
        if (c.result == 1) {
            ASSERT_EQ(wrote, static_cast<int>(request.size()));
            EXPECT_EQ(Transact(api, {}, 300), reply);  // whole, without the old bytes
            EXPECT_EQ(api.sio_getbaud(kPort), 19200);
            continue;
        }
        const auto failure = api.sio_failure(kPort);
        EXPECT_EQ(failure.fault, c.fault);
        EXPECT_EQ(failure.setting, c.setting);
        // Nothing of the line is ever shown on a line not as asked.
        std::uint8_t buf[64];
        EXPECT_EQ(api.sio_read(kPort, buf, sizeof buf), c.result);
        EXPECT_EQ(api.sio_wait(kPort, 50), c.result);
        EXPECT_EQ(api.sio_getbaud(kPort), c.result);
        EXPECT_EQ(api.sio_failure(kPort).fault, c.fault);
    }
}

TEST(NetPCommHostile, TelnetJunkAroundRepliesIsConsumedAndGarbageGivesNoFrame) {
    using Bytes = HostileServer::Bytes;
    const ByteArray reply = Reply("01 03 02 FF 38");  // -20.0 °C: FF in the value
    auto wrap = [&](Bytes before, Bytes after) {
        return [=](const Bytes&) {
            Bytes out = before;
            for (std::uint8_t b : reply) {
                out.push_back(b);
                if (b == 0xFF)
                    out.push_back(0xFF);
            }
            out.insert(out.end(), after.begin(), after.end());
            return out;
        };
    };
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes&)> reply;
        bool exact;  // the reply arrives whole; otherwise no valid frame may arrive
    };
    const Case cases[] = {
        {"commands, options and subnegotiations around the reply",
         wrap({255, 241, 255, 249, 255, 251, 99,  255, 250, 24, 1,
               2,   255, 240, 255, 250, 44,  107, 0,   255, 240},
              {255, 253, 24, 255, 240, 255, 241}),
         true},
        {"overlong subnegotiation before the reply",
         [&](const Bytes& r) {
             Bytes out{255, 250, 44, 100};
             out.insert(out.end(), 5000, 'x');
             out.insert(out.end(), {255, 240});
             const Bytes rest = wrap({}, {})(r);
             out.insert(out.end(), rest.begin(), rest.end());
             return out;
         },
         true},
        {"truncated subnegotiation after the reply", wrap({}, {255, 250, 44, 101, 0}), true},
        {"lone IAC before a reply byte",
         [&](const Bytes&) {
             Bytes out{255};
             out.insert(out.end(), reply.begin(), reply.end());
             return out;
         },
         false},
        {"random bytes",
         [](const Bytes&) {
             Bytes out;
             std::uint32_t x = 12345;
             for (int i = 0; i < 3000; ++i) {
                 x = x * 1103515245 + 12345;
                 out.push_back(static_cast<std::uint8_t>((x >> 16) % 3 == 0 ? 0xFF : x >> 8));
             }
             return out;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer::Script script;
        script.reply = c.reply;
        HostileServer server(script);
        NetPComm api({{kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())}}, {300, 300});
        ASSERT_EQ(api.sio_open(kPort), serial::SIO_OK) << api.sio_failure(kPort).text;
        ASSERT_EQ(api.sio_ioctl(kPort, Global::GetBaudCode(9600), kMode8N1), serial::SIO_OK);
        const auto start = Clock::now();
        const ByteArray got = Transact(api, Frame("01 03 00 00 00 01"));
        EXPECT_LT(MsSince(start), 1000);
        if (c.exact) {
            EXPECT_EQ(got, reply);
        } else {
            EXPECT_FALSE(got.size() >= 3 && Module1::CheckCRC(got, static_cast<int>(got.size())) &&
                         got != reply);
        }
    }
}

// A server that sends Telnet commands without end and never reads: memory stays bounded, no
// call is held by the flood, and answers that could only pile up end the connection.
TEST(NetPCommHostile, ATelnetStormNeitherGrowsMemoryNorHoldsACall) {
    using Bytes = HostileServer::Bytes;
    struct Case {
        const char* name;
        Bytes storm;
        bool atOnce;
        PortError kind;  // the failure when the storm is over
        PortFault fault;
    };
    const Case cases[] = {
        // Refused once each, then not answered again.
        {"offers of options we never want",
         {255, 251, 5, 255, 253, 6},
         false,
         PortError::None,
         PortFault::None},
        // Each change is answered, and the answers cannot go out.
        {"an option switched on and off",
         {255, 251, 0, 255, 252, 0},
         false,
         PortError::Gone,
         PortFault::NotReading},
        {"offers amid the negotiation",
         {255, 251, 5, 255, 253, 6},
         true,
         PortError::Other,
         PortFault::NoNegotiation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer::Script script;
        script.storm = c.storm;
        script.stormAtOnce = c.atOnce;
        HostileServer server(script);
        NetPComm api({{kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())}}, {300, 300});
        const long rssBefore = hardening::VmRssKiB();
        long longestCall = 0;
        auto timed = [&](auto call) {
            const auto start = Clock::now();
            const auto r = call();
            longestCall = std::max(longestCall, MsSince(start));
            return r;
        };
        int r = timed([&] { return api.sio_open(kPort); });
        if (r == serial::SIO_OK) {
            ASSERT_EQ(api.sio_ioctl(kPort, Global::GetBaudCode(9600), kMode8N1), serial::SIO_OK);
            const ByteArray frame = Frame("01 03 00 00 00 01");
            ASSERT_EQ(api.sio_write(kPort, frame.data(), static_cast<int>(frame.size())),
                      static_cast<int>(frame.size()));
            const auto start = Clock::now();
            while (r >= 0 && MsSince(start) < 1500) {
                std::uint8_t buf[64];
                r = timed([&] { return api.sio_read(kPort, buf, sizeof buf); });
                EXPECT_LE(r, 0) << "line data out of Telnet commands";
                if (r == 0)
                    r = timed([&] { return api.sio_wait(kPort, 20); });
            }
        }
        EXPECT_LT(hardening::VmRssKiB() - rssBefore, 64 * 1024);
        EXPECT_LT(longestCall, 700);  // the open's 300 ms wait at most, with room for a slow host
        EXPECT_EQ(api.sio_failure(kPort).kind, c.kind);
        EXPECT_EQ(api.sio_failure(kPort).fault, c.fault);
    }
}

}  // namespace
