// The termios backend with its system calls failing on cue around the real ones, on a
// pseudo-terminal: interrupted and would-block calls, short writes, and devices that go away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "Pty.h"
#include "TermiosPComm.h"

namespace {

using serial::PortError;
using serial::Syscalls;

// The first `times` calls fail with err; later ones go to the system.
template <class R, class... A>
std::function<R(A...)> FailFirst(std::function<R(A...)> real, int times, int err) {
    // The count sits behind a shared_ptr because copying a std::function copies its lambda: all
    // copies then use up one budget instead of each starting afresh. With times = 2 the calls give
    // -1, -1 and from then on whatever the system answers.
    auto left = std::make_shared<int>(times);
    return [=](A... a) -> R {
        if (*left > 0) {
            --*left;
            errno = err;
            return R(-1);
        }
        return real(a...);
    };
}

// Writes take at most `most` bytes per call.
std::function<ssize_t(int, const void*, std::size_t)> ShortWrites(Syscalls& sys, std::size_t most) {
    // The current sys.write is copied into the closure, since the caller assigns the result back
    // to sys.write; a reference would make the wrapper call itself. With most = 3 a frame of 8
    // bytes needs three calls: 3, 3 and 2.
    return [real = sys.write, most](int fd, const void* buf, std::size_t len) {
        return real(fd, buf, std::min(len, most));
    };
}

class TermiosFaultTest : public ::testing::Test {
protected:
    // The tty's exclusive flag as another opener sees it.
    int Exclusive() const {
        // Goes straight to the system, so this descriptor never shows up in fds. The result stays
        // -1 when the open or the query fails, as it does for an ordinary user while the flag is
        // set, so a failed look cannot pass for a cleared flag.
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int excl = -1;
        if (fd >= 0) {
            ioctl(fd, TIOCGEXCL, &excl);
            close(fd);
        }
        return excl;
    }

    // Opens and configures COM1 on the pty with the injected calls, and counts descriptors.
    std::unique_ptr<serial::TermiosPComm> Make(const std::function<void(Syscalls&)>& inject) {
        Syscalls sys;
        // The wrapper keeps the real call and a pointer to the fixture, so the backend must not
        // outlive the test object. Only successful opens are counted.
        sys.open = [this, real = sys.open](const char* path, int flags) {
            const int fd = real(path, flags);
            if (fd >= 0)
                fds.insert(fd);
            return fd;
        };
        sys.close = [this, real = sys.close](int fd) {
            fds.erase(fd);
            return real(fd);
        };
        // Injected last, on top of the counting wrappers: an open refused by FailFirst never
        // reaches fds, while one that it lets through is still counted.
        if (inject)
            inject(sys);
        return std::make_unique<serial::TermiosPComm>(serial::PortPaths{{1, pty.SlavePath()}}, sys);
    }

    // One terminal serves all the cases of a test, so a lock, flag or descriptor left behind by
    // one case would spoil the next.
    Pty pty;
    std::set<int> fds;  // descriptors the backend has open
};

// Each case makes one step of sio_open fail once, then opens again on the same backend. The second
// open succeeds only if the first left neither a descriptor nor a lock in the way.
TEST_F(TermiosFaultTest, RefusedOpensSayWhyAndCloseWhatTheyOpened) {
    struct Case {
        const char* name;
        std::function<void(Syscalls&)> inject;
        PortError kind;
    };
    const Case cases[] = {
        {"no permission", [](Syscalls& s) { s.open = FailFirst(s.open, 1, EACCES); },
         PortError::Permission},
        {"device gone", [](Syscalls& s) { s.stat = FailFirst(s.stat, 1, ENOENT); },
         PortError::Gone},
        {"locked elsewhere", [](Syscalls& s) { s.flock = FailFirst(s.flock, 1, EWOULDBLOCK); },
         PortError::Busy},
        // A leftover flag is cleared (the lock is ours); one that cannot be is someone's.
        {"exclusive elsewhere, not to be cleared",
         [](Syscalls& s) {
             s.ioctl = [real = s.ioctl, first = true](int fd, unsigned long req,
                                                      void* arg) mutable {
                 // Asking does not use up the fault: the flag reads as set until the backend has
                 // tried to clear it.
                 if (req == TIOCGEXCL && first) {
                     *static_cast<int*>(arg) = 1;
                     return 0;
                 }
                 // The request is compared first, so that other requests leave `first` alone. The
                 // one refused clear turns it off, and from then on both requests reach the real
                 // terminal, which the second open relies on.
                 if (req == TIOCNXCL && std::exchange(first, false)) {
                     errno = EPERM;
                     return -1;
                 }
                 return real(fd, req, arg);
             };
         },
         PortError::Busy},
        {"terminal gone", [](Syscalls& s) { s.tcgetattr = FailFirst(s.tcgetattr, 1, EIO); },
         PortError::Gone},
    };
    ASSERT_TRUE(pty.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto api = Make(c.inject);
        EXPECT_EQ(api->sio_open(1), serial::SIO_OPENFAIL);
        EXPECT_EQ(api->sio_failure(1).kind, c.kind);
        EXPECT_FALSE(api->sio_failure(1).text.empty());
        // Looked at before the next open, which adds a descriptor of its own.
        EXPECT_TRUE(fds.empty());
        // The fault has passed: the next open takes the port.
        EXPECT_EQ(api->sio_open(1), 0);
        EXPECT_EQ(api->sio_close(1), 0);
        EXPECT_TRUE(fds.empty());
    }
}

// The first read meets the fault, the second shows what it left. A passing fault gives 0 and then
// the 3 waiting bytes. A lost device gives SIO_GONE twice, although the injected read errors
// happen only once: the backend has to remember the loss, or the second read would return 3.
TEST_F(TermiosFaultTest, ReadsTakeInterruptionsAsNoDataAndAFailedDeviceAsGone) {
    struct Case {
        const char* name;
        std::function<void(Syscalls&)> inject;
        int first, second;  // results of two reads with three bytes waiting
        PortError kind;     // after the first
    };
    const Case cases[] = {
        {"read interrupted", [](Syscalls& s) { s.read = FailFirst(s.read, 1, EINTR); }, 0, 3,
         PortError::None},
        {"read would block", [](Syscalls& s) { s.read = FailFirst(s.read, 1, EAGAIN); }, 0, 3,
         PortError::None},
        {"poll interrupted", [](Syscalls& s) { s.poll = FailFirst(s.poll, 1, EINTR); }, 0, 3,
         PortError::None},
        {"poll fails", [](Syscalls& s) { s.poll = FailFirst(s.poll, 1, ENOMEM); }, serial::SIO_FAIL,
         3, PortError::Other},
        {"read fails: device gone", [](Syscalls& s) { s.read = FailFirst(s.read, 1, EIO); },
         serial::SIO_GONE, serial::SIO_GONE, PortError::Gone},
        {"readable, yet nothing read",
         [](Syscalls& s) {
             // The real poll reports the waiting bytes, so a read of zero can only mean end of
             // file, which is how a hung-up terminal reads. The zero is spelled ssize_t because
             // both returns of the lambda must have the same type.
             s.read = [real = s.read, first = true](int fd, void* buf, std::size_t len) mutable {
                 if (std::exchange(first, false))
                     return ssize_t{0};
                 return real(fd, buf, len);
             };
         },
         serial::SIO_GONE, serial::SIO_GONE, PortError::Gone},
        {"hung up",
         [](Syscalls& s) {
             // Stands in for poll altogether and never recovers: one descriptor has an event, and
             // that event is the hang-up without any input.
             s.poll = [](pollfd* fds, nfds_t, int) {
                 fds[0].revents = POLLHUP;
                 return 1;
             };
         },
         serial::SIO_GONE, serial::SIO_GONE, PortError::Gone},
    };
    ASSERT_TRUE(pty.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto api = Make(c.inject);
        ASSERT_EQ(api->sio_open(1), 0);
        // Has to come before the bytes are sent, because setting the line drops input that is
        // already queued.
        ASSERT_EQ(api->sio_ioctl(1, 12, serial::mode::kData8), 0);
        ASSERT_TRUE(pty.Write({0x01, 0x02, 0x03}));
        usleep(20000);  // the bytes cross the pty
        std::uint8_t buf[16];
        EXPECT_EQ(api->sio_read(1, buf, sizeof buf), c.first);
        EXPECT_EQ(api->sio_failure(1).kind, c.kind);
        EXPECT_EQ(api->sio_read(1, buf, sizeof buf), c.second);
        EXPECT_EQ(api->sio_close(1), 0);
        EXPECT_TRUE(fds.empty());
        // Even after a failure that looked like the end, the flag of its own goes.
        EXPECT_EQ(Exclusive(), 0);
    }
}

// The result of sio_write is checked against what arrives at the other end, so a count that claims
// more or less than was sent is noticed.
TEST_F(TermiosFaultTest, WritesFinishAfterShortAndInterruptedCallsWithinTheTimeOut) {
    const ByteArray frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    struct Case {
        const char* name;
        std::function<void(Syscalls&)> inject;
        // The bytes taken, if any went out, else an error code. A device that fails after 3 bytes
        // therefore gives 3, and only kind and err tell of the loss.
        int result;
        std::size_t delivered;  // bytes the device received
        PortError kind;
        int err;
    };
    // The endless EAGAIN, 1 << 30 times, outlasts any wait, so that case ends by the time-out and
    // reports ETIMEDOUT instead of the error of the call itself.
    const Case cases[] = {
        {"short writes", [](Syscalls& s) { s.write = ShortWrites(s, 3); }, 8, 8, PortError::None,
         0},
        {"interrupted", [](Syscalls& s) { s.write = FailFirst(s.write, 2, EINTR); }, 8, 8,
         PortError::None, 0},
        {"queue full, then room",
         [](Syscalls& s) {
             s.write = FailFirst(s.write, 1, EAGAIN);
             s.poll = FailFirst(s.poll, 1, EINTR);  // and the wait for room interrupted
         },
         8, 8, PortError::None, 0},
        {"queue stays full", [](Syscalls& s) { s.write = FailFirst(s.write, 1 << 30, EAGAIN); },
         serial::SIO_WRITEFAIL, 0, PortError::Other, ETIMEDOUT},
        {"part, then the device fails",
         [](Syscalls& s) {
             // The first call takes 3 bytes whatever length is asked; each later one fails with
             // EIO. The return type is written out because -1 alone would be an int.
             s.write = [real = s.write, calls = 0](int fd, const void* buf,
                                                   std::size_t) mutable -> ssize_t {
                 if (calls++ == 0)
                     return real(fd, buf, 3);
                 errno = EIO;
                 return -1;
             };
         },
         3, 3, PortError::Gone, EIO},
        {"device gone", [](Syscalls& s) { s.write = FailFirst(s.write, 1, ENXIO); },
         serial::SIO_GONE, 0, PortError::Gone, ENXIO},
    };
    ASSERT_TRUE(pty.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto api = Make(c.inject);
        ASSERT_EQ(api->sio_open(1), 0);
        ASSERT_EQ(api->sio_ioctl(1, 12, serial::mode::kData8), 0);
        // Keeps the case with the full queue short; the others should finish well before it.
        ASSERT_EQ(api->sio_SetWriteTimeouts(1, 30), 0);
        EXPECT_EQ(api->sio_write(1, frame.data(), static_cast<int>(frame.size())), c.result);
        EXPECT_EQ(api->sio_failure(1).kind, c.kind);
        EXPECT_EQ(api->sio_lasterror(1), c.err);
        const ByteArray got = pty.Read(c.delivered, c.delivered ? 2000 : 20);
        // The expected bytes are the start of the frame: 3 delivered means 01 03 00, and 0 an
        // empty array.
        EXPECT_EQ(got, ByteArray(frame.begin(), frame.begin() + c.delivered));
        EXPECT_EQ(api->sio_close(1), 0);
        EXPECT_TRUE(fds.empty());
    }
}

}  // namespace
