/*
 * Opens a pseudo-terminal pair and moves bytes through its master end. The constructor opens the
 * master, then the slave; a step that fails there goes through Fail, which keeps the reason and
 * closes both descriptors. Write and Read wait in poll on the non-blocking master and give up once
 * it is closed.
 */
#include "Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

Pty::Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        Fail("posix_openpt");
        return;
    }
    char name[PATH_MAX] = {};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        Fail("pseudo-terminal");
        return;
    }
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        Fail(slavePath_);
        return;
    }
    // Raw at once, before anyone opens it: no echo of what either side writes.
    termios t{};
    if (tcgetattr(slave_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    Close();
}

bool Pty::Fail(const std::string& what) {
    // The text is built before Close, whose calls may overwrite errno.
    error_ = what + ": " + std::strerror(errno);
    Close();
    return false;
}

bool Pty::Write(const ByteArray& bytes) {
    std::size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full buffer is waited out for up to a second per stall, not per call.
            pollfd p{master_, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    return master_ >= 0 && done == bytes.size();
}

ByteArray Pty::Read(std::size_t want, int timeoutMs) {
    ByteArray out;
    // One monotonic deadline covers all rounds, so bytes that trickle in do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (master_ >= 0 && out.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        std::uint8_t buf[4096];
        // Takes whatever is there, up to 4096 bytes, so the result may be longer than want.
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        else
            break;
    }
    return out;
}

std::optional<termios> Pty::SlaveTermios() const {
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
        return std::nullopt;
    return t;
}

void Pty::CloseMaster() {
    if (master_ >= 0)
        close(master_);
    // With -1 a second call closes nothing, so the destructor may follow an explicit Close or a
    // failed constructor.
    master_ = -1;
}

void Pty::Close() {
    CloseMaster();
    if (slave_ >= 0)
        close(slave_);
    slave_ = -1;
}
