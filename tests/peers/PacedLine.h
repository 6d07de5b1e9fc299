#pragma once
// A serial line between two pseudo-terminals that takes the line's own time: each byte is
// handed on one character time (start, 8 data, parity and stop bits at the rate) after the
// one before it, and never before it could have crossed a real line. The console opens one
// end, an independent module (tests/peers/rtu_module.py) the other, so that what the console
// does at line time can be judged against someone else's Modbus and not only our simulation.
// Bytes sent at line settings other than the line's are dropped: the module would hear
// noise. Plain C++, no Qt, for the tests and the benchmarks alike.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class Pty;

struct PacedLineConfig {
    int baudRate = 9600;
    int stopBits = 1;
    bool parity = false;  // one more bit a character; a pseudo-terminal carries none
    // Replies from the module cut after this many bytes with this much silence added, 0 for
    // whole replies: a module whose reply stalls inside the frame's end.
    int splitAfter = 0;
    int splitGapUs = 0;
};

class PacedLine {
public:
    explicit PacedLine(PacedLineConfig config = {});
    ~PacedLine();
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    // Opens both terminals and starts the two directions; false with a message on failure.
    bool Start(std::string* error = nullptr);
    void Stop();

    const std::string& ConsolePath() const;
    const std::string& ModulePath() const;
    // Bytes of the console's that went at other line settings than the line's.
    int Dropped() const { return dropped_; }
    std::uint64_t CharNs() const;

private:
    // Carries from one master to the other; fromConsole checks the console's settings.
    void Carry(int from, int to, bool fromConsole);
    bool ConsoleMatches() const;

    PacedLineConfig config_;
    std::unique_ptr<Pty> console_, module_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> dropped_{0};
    std::thread up_, down_;
};
