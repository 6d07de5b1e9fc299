// Our codec's frames, as a console sends them, answered by libmodbus through the peer.
#include "ModbusPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Module1.h"

namespace {

// Holds the terminal side open for as long as the object lives, so a test closes the console by
// ending its scope.
class ConsoleEnd {
public:
    explicit ConsoleEnd(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        tcgetattr(fd_, &t);
        // Raw mode matters because frames are binary: a cooked terminal would hold bytes back
        // until a newline and could translate or echo them.
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~ConsoleEnd() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Sends the command text as a frame and returns the reply, "" for none.
    std::string Ask(std::string_view command, int waitMs = 500) {
        const ByteArray frame = *Module1::BuildFrame(command);
        if (write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            return "write failed";
        ByteArray got;
        // The first wait is waitMs, for a reply to begin. After that 50 ms of silence ends it,
        // since one reply may arrive over several reads.
        for (int timeout = waitMs;; timeout = 50) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeout) <= 0)
                break;
            std::uint8_t buf[256];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
        return Module1::GetHEXString(got);
    }

private:
    int fd_ = -1;
};

TEST(ModbusPeer, AnswersOurFramesAsLibmodbusSeesThem) {
    peers::ModbusPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.LastError();
    peer.SetRegister(0, 250);
    peer.SetRegister(0x21, 0xABCD);
    ConsoleEnd console(peer.ConsolePath());
    ASSERT_TRUE(console.ok());

    // 250 is 0x00FA, so the reply carries two data bytes, 00 FA, and then its checksum, 38 07.
    EXPECT_EQ(console.Ask("01 03 00 00 00 01"), "01 03 02 00 FA 38 07");
    EXPECT_EQ(console.Ask("01 03 00 21 00 01"), "01 03 02 AB CD 06 E1");
    EXPECT_EQ(console.Ask("01 06 00 04 00 0F"), "01 06 00 04 00 0F 88 0F");
    EXPECT_EQ(peer.Register(4), 15);
    EXPECT_EQ(console.Ask("01 06 00 01 01 2C"), "01 06 00 01 01 2C D8 47");
    // 01 2C is 1 * 256 + 44 = 300, which shows the high byte goes first.
    EXPECT_EQ(peer.Register(1), 300);
    // Out of its block: libmodbus's own exception reply.
    EXPECT_EQ(console.Ask("01 03 01 0B 00 01").substr(0, 8), "01 83 02");
    // Three reads and two writes so far; the read answered with an exception counts too.
    EXPECT_EQ(peer.RequestsServed(), 5);
    // It does not answer broadcast, nor other stations.
    EXPECT_EQ(console.Ask("00 03 00 00 00 01", 200), "");
    EXPECT_EQ(console.Ask("02 03 00 00 00 01", 200), "");
}

TEST(ModbusPeer, SurvivesTheConsoleClosingAndARestart) {
    peers::ModbusPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.LastError();
    peer.SetRegister(0, 0xFF38);
    {
        ConsoleEnd console(peer.ConsolePath());
        // Five bytes take 14 characters as spaced hex, so the comparison leaves out the checksum.
        EXPECT_EQ(console.Ask("01 03 00 00 00 01").substr(0, 14), "01 03 02 FF 38");
    }
    ASSERT_TRUE(peer.Restart()) << peer.LastError();
    // The path is asked for again after the restart, and the register set before it must still be
    // answered.
    ConsoleEnd again(peer.ConsolePath());
    EXPECT_EQ(again.Ask("01 03 00 00 00 01").substr(0, 14), "01 03 02 FF 38");
}

}  // namespace
