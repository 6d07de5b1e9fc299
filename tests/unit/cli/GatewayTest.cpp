// The gateway's own rules with real clients on 127.0.0.1 and a scripted line: who gets which
// answer, in what order, and what is refused or dropped. The test drives its turns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Gateway.h"
#include "Hex.h"
#include "MbapCodec.h"
#include "Module1.h"

namespace {

using cli::Gateway;
using cli::LineReply;
using serial::mbap::Adu;
using Bytes = serial::mbap::Bytes;

// A blocking client with bounded reads.
class Client {
public:
    explicit Client(const std::string& address) {
        const auto colon = address.rfind(':');
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &a.sin_addr);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    void Send(const Bytes& b) {
        ASSERT_EQ(send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
    }
    void Ask(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
        Send(serial::mbap::Encode({transaction, unit, pdu}));
    }
    // The ADUs that have come, while the gateway takes its turns; closed: the peer closed.
    std::vector<Adu> Take(Gateway& g, std::size_t want, bool* closed = nullptr, int turns = 200) {
        std::vector<Adu> got;
        for (int i = 0; i < turns && got.size() < want; ++i) {
            g.Step(5);
            pollfd p{fd_, POLLIN, 0};
            while (poll(&p, 1, 0) > 0) {
                std::uint8_t buf[1024];
                const ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n <= 0) {
                    if (closed)
                        *closed = true;
                    return got;
                }
                reader_.Feed(buf, static_cast<std::size_t>(n));
            }
            while (auto adu = reader_.Next()) got.push_back(*adu);
        }
        return got;
    }

private:
    int fd_ = -1;
    serial::mbap::Reader reader_;
};

// A line of modules that each read station * 100 + register; station 200 is silent.
struct ScriptedLine {
    std::vector<ByteArray> frames;
    bool failed = false;
    cli::LineCall Call() {
        return [this](const ByteArray& frame) {
            frames.push_back(frame);
            LineReply r;
            if (failed) {
                r.kind = LineReply::Kind::PortError;
                r.why = "gone";
                return r;
            }
            if (frame[0] == 200 || frame[0] == 0)
                return r;
            const int value = frame[0] * 100 + frame[3];
            r.kind = LineReply::Kind::Answer;
            r.frame =
                Module1::WithCRC({frame[0], frame[1], 2, static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value & 0xFF)});
            return r;
        };
    }
};

class GatewayTest : public ::testing::Test {
protected:
    void Start(bool readOnly = false) {
        gateway =
            std::make_unique<Gateway>(cli::GatewayOptions{"127.0.0.1:0", readOnly}, line.Call());
        std::string error;
        ASSERT_TRUE(gateway->Listen(&error)) << error;
        ASSERT_EQ(gateway->Address().rfind("127.0.0.1:", 0), 0u) << gateway->Address();
    }
    ScriptedLine line;
    std::unique_ptr<Gateway> gateway;
};

Bytes Read(std::uint8_t reg) {
    return {0x03, 0x00, reg, 0x00, 0x01};
}

TEST_F(GatewayTest, SixteenClientsEachGetTheirOwnAnswersUnderTheirOwnIdentifiers) {
    Start();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<Client>(gateway->Address()));
        ASSERT_TRUE(clients.back()->Ok());
    }
    // Every client the same identifiers: only the connection tells the answers apart.
    for (int i = 0; i < 16; ++i) {
        clients[i]->Ask(0x0001, static_cast<std::uint8_t>(i + 1), Read(1));
        clients[i]->Ask(0xFFFF, static_cast<std::uint8_t>(i + 1), Read(2));
    }
    for (int i = 0; i < 16; ++i) {
        const auto got = clients[i]->Take(*gateway, 2);
        ASSERT_EQ(got.size(), 2u) << "client " << i;
        const int v = (i + 1) * 100;
        EXPECT_EQ(got[0],
                  (Adu{0x0001,
                       std::uint8_t(i + 1),
                       {0x03, 0x02, std::uint8_t((v + 1) >> 8), std::uint8_t((v + 1) & 0xFF)}}));
        EXPECT_EQ(got[1].transaction, 0xFFFF);
        EXPECT_EQ(got[1].pdu[3], (v + 2) & 0xFF);
    }
    // The line saw each request once, as an RTU frame with its CRC.
    EXPECT_EQ(line.frames.size(), 32u);
    EXPECT_EQ(line.frames[0], Module1::WithCRC(Hex("01 03 00 01 00 01")));
}

TEST_F(GatewayTest, FirstComeFirstServedWithABoundedQueuePerClient) {
    Start();
    Client greedy(gateway->Address()), other(gateway->Address());
    for (std::uint16_t n = 0; n < 40; ++n) greedy.Ask(n, 1, Read(static_cast<std::uint8_t>(n)));
    // Its requests wait in its socket beyond the queue's bound, not in the gateway.
    for (int i = 0; i < 20 && gateway->Waiting() == 0; ++i) gateway->Step(5);
    EXPECT_LE(gateway->Waiting(), Gateway::kMaxQueued);
    other.Ask(7, 2, Read(5));
    const auto mine = other.Take(*gateway, 1);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].transaction, 7);
    // The other client came after the greedy one's first queue, not after all forty.
    EXPECT_LE(line.frames.size(), 2 * Gateway::kMaxQueued + 1);
    const auto all = greedy.Take(*gateway, 40);
    ASSERT_EQ(all.size(), 40u);
    for (std::uint16_t n = 0; n < 40; ++n) EXPECT_EQ(all[n].transaction, n);
}

TEST_F(GatewayTest, SilenceFailureBroadcastAndBadFunctionsAreAnsweredAsAGatewayDoes) {
    Start();
    Client c(gateway->Address());
    c.Ask(1, 200, Read(0));           // a silent station: 0B
    c.Ask(2, 0, {0x06, 0, 4, 0, 1});  // a broadcast: taken by the line, answered to no one
    c.Ask(3, 1, {0x83, 0, 0});        // not a request function: 01, the line untouched
    c.Ask(4, 1, Read(0));
    const auto got = c.Take(*gateway, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Adu{1, 200, {0x83, 0x0B}}));
    EXPECT_EQ(got[1], (Adu{3, 1, {0x83, 0x01}}));
    EXPECT_EQ(got[2].transaction, 4);
    ASSERT_EQ(line.frames.size(), 3u);
    EXPECT_EQ(line.frames[1][0], 0);

    line.failed = true;
    c.Ask(5, 1, Read(0));
    const auto failed = c.Take(*gateway, 1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], (Adu{5, 1, {0x83, 0x0A}}));
}

TEST_F(GatewayTest, ReadOnlyPassesReadsAndRefusesEveryWrite) {
    Start(true);
    Client c(gateway->Address());
    c.Ask(1, 1, {0x06, 0, 4, 0, 1});
    c.Ask(2, 1, {0x10, 0, 4, 0, 1, 2, 0, 1});
    c.Ask(3, 1, Read(0));
    const auto got = c.Take(*gateway, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Adu{1, 1, {0x86, 0x01}}));
    EXPECT_EQ(got[1], (Adu{2, 1, {0x90, 0x01}}));
    EXPECT_EQ(got[2].transaction, 3);
    EXPECT_EQ(line.frames.size(), 1u);
}

TEST_F(GatewayTest, AMalformedAduClosesThatClientOnly) {
    Start();
    Client bad(gateway->Address()), good(gateway->Address());
    const std::string junk = "GET / HTTP/1.0\r\n\r\n";
    bad.Send(Bytes(junk.begin(), junk.end()));
    bool closed = false;
    bad.Take(*gateway, 1, &closed);
    EXPECT_TRUE(closed);
    good.Ask(1, 1, Read(0));
    EXPECT_EQ(good.Take(*gateway, 1).size(), 1u);
    EXPECT_EQ(gateway->Clients(), 1u);
    EXPECT_TRUE(line.frames.size() == 1u);
}

TEST_F(GatewayTest, ClientsThatWentFreeTheirPlacesBeforeANewcomerIsTurnedAway) {
    Start();
    std::vector<std::unique_ptr<Client>> held;
    // Each taken in before the next connects: the backlog is shorter than the house.
    for (std::size_t i = 0; i < Gateway::kMaxClients; ++i) {
        held.push_back(std::make_unique<Client>(gateway->Address()));
        ASSERT_TRUE(held.back()->Ok());
        for (int turn = 0; turn < 200 && gateway->Clients() <= i; ++turn) gateway->Step(5);
        ASSERT_EQ(gateway->Clients(), i + 1);
    }
    // Every place taken by a client still there: one more is turned away.
    Client late(gateway->Address());
    bool closed = false;
    late.Take(*gateway, 1, &closed);
    EXPECT_TRUE(closed);

    // All gone between two turns, half with a request left behind, as when the line kept the
    // gateway busy: the next one is served.
    for (std::size_t i = 0; i < held.size(); i += 2) held[i]->Ask(1, 1, Read(0));
    held.clear();
    Client next(gateway->Address());
    next.Ask(7, 3, Read(1));
    closed = false;
    const auto got = next.Take(*gateway, 1, &closed);
    EXPECT_FALSE(closed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].transaction, 7);
    EXPECT_EQ(gateway->Clients(), 1u);
}

TEST(GatewayListen, OnlyANumericAddressOrAPort) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        const char* port;
    };
    const Case cases[] = {
        {"1502", "127.0.0.1", "1502"},
        {"0.0.0.0:502", "0.0.0.0", "502"},
        {"[::1]:1502", "::1", "1502"},
        {"localhost:1502", "127.0.0.1", "1502"},
        {"127.0.0.1:0", "127.0.0.1", "0"},
        {"plant-gw:502", nullptr, ""},
        {"127.0.0.1", nullptr, ""},
        {"127.0.0.1:65536", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto got = cli::ListenAddress(c.text, &why);
        ASSERT_EQ(got.has_value(), c.host != nullptr) << c.text;
        if (got) {
            EXPECT_EQ(got->first, c.host) << c.text;
            EXPECT_EQ(got->second, c.port) << c.text;
        } else {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

}  // namespace
