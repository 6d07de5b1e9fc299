// The paced line: its bytes take the line's time and never less, and velta reads pymodbus
// through it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PacedLine.h"
#include "RtuModule.h"

namespace {

// Reads the same monotonic clock as the line's relay, so changes of the system time cannot disturb
// the intervals.
double NowUs() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns -1 when the path cannot be opened or is no terminal. The speed counts on the console
// end, where the line compares it with its own rate before it carries a byte.
int OpenRaw(const std::string& path, speed_t speed) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return -1;
    cfmakeraw(&t);
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// When each of want bytes came out of fd, relative to from (µs); fewer if they stop coming.
std::vector<double> Arrivals(int fd, std::size_t want, double from, int quietMs) {
    std::vector<double> at;
    while (at.size() < want) {
        pollfd p{fd, POLLIN, 0};
        // The quiet time starts anew with each wait, so it limits a gap and not the whole
        // transfer.
        if (poll(&p, 1, quietMs) <= 0)
            break;
        unsigned char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        // Taken after the read and shared by the bytes it returned: a byte can look later than it
        // was, never earlier.
        const double t = NowUs() - from;
        for (ssize_t i = 0; i < n; ++i) at.push_back(t);
    }
    return at;
}

struct Rate {
    int baud;
    speed_t speed;
    // At ten bits a character, 9600 baud carries 960 bytes a second, so 192 bytes last 200 ms;
    // 2304 bytes at 115200 last the same.
    std::size_t bytes;  // about 200 ms of line
};

TEST(PacedLine, EachByteTakesItsCharacterTimeAndNeverLess) {
    for (const Rate r : {Rate{9600, B9600, 192}, Rate{115200, B115200, 2304}}) {
        SCOPED_TRACE(r.baud);
        PacedLine line({.baudRate = r.baud});
        std::string error;
        ASSERT_TRUE(line.Start(&error)) << error;
        const int console = OpenRaw(line.ConsolePath(), r.speed);
        const int module = OpenRaw(line.ModulePath(), r.speed);
        ASSERT_GE(console, 0);
        ASSERT_GE(module, 0);
        // Start, eight data and one stop bit make ten: about 1041.7 µs at 9600 and 86.8 µs at
        // 115200.
        const double charUs = 10e6 / r.baud;
        const std::vector<unsigned char> data(r.bytes, 0x55);
        // A stall of the loaded machine can only make a run slower: take the best of five.
        double best = 1e18;
        for (int attempt = 0; attempt < 5 && best > 1.05; ++attempt) {
            // Read before the write, so no byte can have started earlier and the lower bound below
            // holds strictly.
            const double t0 = NowUs();
            ASSERT_EQ(write(console, data.data(), data.size()), static_cast<ssize_t>(data.size()));
            const std::vector<double> at = Arrivals(module, r.bytes, t0, 500);
            ASSERT_EQ(at.size(), r.bytes);
            // Byte k is complete only after k + 1 character times; even the first must take one
            // whole character.
            for (std::size_t k = 0; k < at.size(); ++k)
                ASSERT_GE(at[k], (k + 1) * charUs) << "byte " << k << " came early";
            // 1.0 is the ideal line. The limit of 1.05 allows 210 ms for 200 ms of bytes, and the
            // first run within it ends the attempts.
            best = std::min(best, at.back() / (r.bytes * charUs));
        }
        EXPECT_LE(best, 1.05) << "bytes per second " << r.baud / 10.0 / best;
        close(console);
        close(module);
    }
}

TEST(PacedLine, BytesAtAnotherRateNeverReachTheModule) {
    PacedLine line({.baudRate = 9600});
    ASSERT_TRUE(line.Start());
    const int console = OpenRaw(line.ConsolePath(), B19200);
    const int module = OpenRaw(line.ModulePath(), B9600);
    // The length is given because the frame contains zero bytes, which would end a C string early.
    ASSERT_EQ(write(console, "\x01\x03\x00\x00\x00\x01\x84\x0a", 8), 8);
    // Eight bytes would need about 8.3 ms at 9600, so 100 ms of silence is ample to show that none
    // got through.
    EXPECT_TRUE(Arrivals(module, 1, NowUs(), 100).empty());
    EXPECT_EQ(line.Dropped(), 8);
    close(console);
    close(module);
}

#ifdef VELTA_PROGRAM
std::string RunVelta(const std::vector<std::string>& args) {
    std::string cmd = VELTA_PROGRAM;
    for (const auto& a : args) cmd += " '" + a + "'";
    std::string out;
    // Standard error is joined to the output, so a failed expectation prints the program's
    // messages too.
    if (FILE* f = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    return out;
}

TEST(PacedLine, VeltaReadsAnIndependentModuleThroughIt) {
    struct Case {
        int baud;
        const char* stations;
        const char* station;
        const char* shown;
    };
    // The second case serves three stations and asks for the last, whose temperature differs from
    // station 1's.
    for (const Case c : {Case{9600, "1", "1", "25 °C"}, Case{115200, "1-3", "3", "27 °C"}}) {
        SCOPED_TRACE(c.baud);
        PacedLine line({.baudRate = c.baud});
        ASSERT_TRUE(line.Start());
        // The constructor waits for the child's READY, so the request finds the terminal already
        // open. Declared after the line, the module is also destroyed first, while its terminal
        // still exists.
        RtuModule module(RTU_MODULE, line.ModulePath(), c.baud, c.stations);
        ASSERT_TRUE(module.Ready());
        const std::string said = RunVelta({"read", "temperature", "--port", line.ConsolePath(),
                                           "--baud", std::to_string(c.baud), "--station", c.station,
                                           "--timeout", "3000", "--verbose"});
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
    }
}
#endif

}  // namespace
