// A frame ends where its silence says, on every backend: a module that answers in two pieces,
// with a gap just inside the frame's end, is read as one frame. Real time on a pseudo-terminal
// and on 127.0.0.1; a round whose gap the machine's load stretched past the frame's end proves
// nothing and is played again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Global.h"
#include "Module1.h"
#include "PortLayer.h"
#include "Pty.h"
#include "Transaction.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t UsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
}

// A request of a function whose reply length nobody knows: only the silence ends its frame.
const ByteArray kAsk = Module1::WithCRC({0x01, 0x11});
const ByteArray kReply = Module1::WithCRC({0x01, 0x11, 0x04, 0x56, 0x45, 0x4C, 0xFF});

// One end of the line as the module sees it.
struct ModuleEnd {
    std::function<bool(std::size_t)> readRequest;
    std::function<bool(const ByteArray&)> write;
};

// Plays rounds until `want` of them had a gap certainly shorter than frameEndUs; each must
// come back as one frame.
void ExpectSplitRepliesWhole(serial::PCommApi& api, int port, const ModuleEnd& module, bool remote,
                             int gapUs, int frameEndUs, int want) {
    cli::Transaction t(api, port, {115200, 0, 1}, 1000, 0);
    t.State().remote = remote;
    t.SetSleep({});
    const ByteArray first(kReply.begin(), kReply.begin() + 3);
    const ByteArray rest(kReply.begin() + 3, kReply.end());
    int judged = 0;
    for (int round = 0; round < want * 6 && judged < want; ++round) {
        std::int64_t gap = 0;
        std::thread player([&] {
            if (!module.readRequest(kAsk.size()))
                return;
            const auto before = Clock::now();
            module.write(first);
            std::this_thread::sleep_until(before + std::chrono::microseconds(gapUs));
            module.write(rest);
            // At most this long between the two pieces on the line.
            gap = UsSince(before);
        });
        const cli::Exchange ex = t.RunRaw(kAsk);
        player.join();
        if (gap == 0 || gap >= frameEndUs)
            continue;
        ++judged;
        EXPECT_EQ(ex.reply, kReply) << "a gap of at most " << gap << " us in round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (judged < want)
        GTEST_SKIP() << "the machine's load stretched the gaps: " << judged << " rounds judged";
}

TEST(FrameEnd, APseudoTerminalReplyInTwoPiecesWithinTheSilenceIsOneFrame) {
    Pty pty;
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    serial::PortLayer api(serial::PortPaths{{1, pty.SlavePath()}});
    ASSERT_EQ(api.sio_open(1), 0);
    ASSERT_EQ(api.sio_ioctl(1, Global::GetBaudCode(115200), serial::mode::kData8), 0);
    const ModuleEnd module{[&](std::size_t n) { return pty.Read(n, 2000).size() == n; },
                           [&](const ByteArray& b) { return pty.Write(b); }};
    // 3.5 characters at 115200 are 1.75 ms: cut to whole milliseconds they ended after 1.1.
    ExpectSplitRepliesWhole(api, 1, module, false, 1400, 1750, 10);
    api.sio_close(1);
}

// A device server that stays on 127.0.0.1 and answers in the pieces it is told.
class PieceServer {
public:
    PieceServer() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(listen_, 1) == 0 &&
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~PieceServer() {
        if (conn_ >= 0)
            close(conn_);
        if (listen_ >= 0)
            close(listen_);
    }
    int Port() const { return port_; }
    bool ReadRequest(std::size_t n) {
        if (conn_ < 0) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0 || (conn_ = accept4(listen_, nullptr, nullptr, 0)) < 0)
                return false;
            const int one = 1;
            setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        std::uint8_t buf[64];
        for (std::size_t got = 0; got < n;) {
            pollfd p{conn_, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                return false;
            const ssize_t r = recv(conn_, buf, sizeof buf, 0);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    bool Write(const ByteArray& b) {
        return send(conn_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }

private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

TEST(FrameEnd, ARemoteReplyInTwoPiecesWithinThePieceGapIsOneFrame) {
    PieceServer server;
    ASSERT_NE(server.Port(), 0);
    serial::PortLayer api(
        serial::PortPaths{{1, "tcp://127.0.0.1:" + std::to_string(server.Port())}});
    ASSERT_EQ(api.sio_open(1), 0) << api.sio_failure(1).text;
    ASSERT_EQ(api.sio_ioctl(1, Global::GetBaudCode(115200), serial::mode::kData8), 0);
    const ModuleEnd module{[&](std::size_t n) { return server.ReadRequest(n); },
                           [&](const ByteArray& b) { return server.Write(b); }};
    // Behind a device server a reply's pieces may be 100 ms apart; cut to whole milliseconds
    // the wait ended after 99.
    ExpectSplitRepliesWhole(api, 1, module, true, 99500, 100000, 5);
    api.sio_close(1);
}

}  // namespace
