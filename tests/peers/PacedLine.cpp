#include "PacedLine.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "Pty.h"

namespace {

using Ns = std::uint64_t;

Ns NowNs() {
    return static_cast<Ns>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

speed_t SpeedOf(int rate) {
    switch (rate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

}  // namespace

PacedLine::PacedLine(PacedLineConfig config) : config_(config) {}

PacedLine::~PacedLine() {
    Stop();
}

std::uint64_t PacedLine::CharNs() const {
    const int bits = 1 + 8 + (config_.parity ? 1 : 0) + config_.stopBits;
    // Rounded up: a byte may come a nanosecond late, never early.
    const auto rate = static_cast<Ns>(config_.baudRate);
    return (static_cast<Ns>(bits) * 1000000000u + rate - 1) / rate;
}

const std::string& PacedLine::ConsolePath() const {
    return console_->SlavePath();
}
const std::string& PacedLine::ModulePath() const {
    return module_->SlavePath();
}

bool PacedLine::Start(std::string* error) {
    if (SpeedOf(config_.baudRate) == B0) {
        if (error)
            *error = "paced line: no such rate " + std::to_string(config_.baudRate);
        return false;
    }
    console_ = std::make_unique<Pty>();
    module_ = std::make_unique<Pty>();
    for (const Pty* p : {console_.get(), module_.get()}) {
        if (!p->Ok()) {
            if (error)
                *error = "paced line: " + p->Error();
            return false;
        }
    }
    stopping_ = false;
    up_ = std::thread([this] { Carry(console_->MasterFd(), module_->MasterFd(), true); });
    down_ = std::thread([this] { Carry(module_->MasterFd(), console_->MasterFd(), false); });
    return true;
}

void PacedLine::Stop() {
    stopping_ = true;
    for (std::thread* t : {&up_, &down_})
        if (t->joinable())
            t->join();
}

bool PacedLine::ConsoleMatches() const {
    const auto t = console_->SlaveTermios();
    return t && cfgetospeed(&*t) == SpeedOf(config_.baudRate) &&
           ((t->c_cflag & CSTOPB) != 0) == (config_.stopBits == 2);
}

void PacedLine::Carry(int from, int to, bool fromConsole) {
    // A character at 115200 is 87 us: the default 50 us of timer slack and an ordinary
    // thread's wake-up on a busy machine would both be a good part of it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param prio{};
    prio.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &prio);

    const Ns charNs = CharNs();
    // Each byte with the time it is complete at the far end.
    std::deque<std::pair<Ns, std::uint8_t>> line;
    Ns lineFree = 0;  // when the last byte taken is complete
    int burst = 0;    // bytes of the reply going out, for the split
    std::vector<std::uint8_t> out;
    while (!stopping_) {
        const Ns now = NowNs();
        // Sleep until the next byte is due, and no longer than a stop may wait.
        const Ns wait =
            line.empty() ? 20000000 : (line.front().first > now ? line.front().first - now : 0);
        timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        pollfd p{from, POLLIN, 0};
        if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & POLLIN)) {
            std::uint8_t buf[512];
            const ssize_t n = read(from, buf, sizeof buf);
            const Ns at = NowNs();
            if (n > 0 && fromConsole && !ConsoleMatches()) {
                dropped_ += static_cast<int>(n);
            } else {
                for (ssize_t i = 0; i < n; ++i) {
                    // A byte written while the line is idle starts at once; otherwise it
                    // follows the byte before it.
                    if (at >= lineFree)
                        burst = 0;
                    Ns start = std::max(at, lineFree);
                    if (!fromConsole && config_.splitAfter > 0 && burst == config_.splitAfter)
                        start += static_cast<Ns>(config_.splitGapUs) * 1000;
                    ++burst;
                    lineFree = start + charNs;
                    line.emplace_back(lineFree, buf[i]);
                }
            }
        }
        // Everything due goes at once: a late wake-up never makes a byte early.
        const Ns t = NowNs();
        out.clear();
        while (!line.empty() && line.front().first <= t) {
            out.push_back(line.front().second);
            line.pop_front();
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t w = write(to, out.data() + done, out.size() - done);
            if (w <= 0)
                break;  // nobody reads that end: a real line loses the bytes too
            done += static_cast<std::size_t>(w);
        }
    }
}
