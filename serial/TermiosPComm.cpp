#include "TermiosPComm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "CustomBaud.h"
#include "Deadline.h"
#include "PortLayer.h"
#include "PosixError.h"

namespace serial {

namespace {

struct SpeedRow {
    long rate;
    speed_t code;
};
// 7200 bit/s has no constant: CustomBaud handles it.
constexpr SpeedRow kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> SpeedCode(long rate) {
    for (const auto& row : kSpeeds)
        if (row.rate == rate)
            return row.code;
    return std::nullopt;
}

// Unix98 pseudo-terminal slaves, and the tty layer's own character devices (major 5).
constexpr unsigned int kPtySlaveMajorFirst = 136;
constexpr unsigned int kPtySlaveMajorLast = 143;
constexpr unsigned int kTtyAuxMajor = 5;
constexpr unsigned int kPtmxMinor = 2;

bool IsGoneErrno(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}

}  // namespace

TermiosPComm::TermiosPComm() : PortLayer(std::nullopt, std::make_unique<TermiosBackend>()) {}

TermiosPComm::TermiosPComm(PortPaths map, Syscalls sys, std::string sysRoot)
    : PortLayer(std::move(map),
                std::make_unique<TermiosBackend>(std::move(sys), std::move(sysRoot))) {}

int TermiosPComm::sio_lasterror(int port) {
    return sio_failure(port).code;
}

TermiosBackend::TermiosBackend(Syscalls sys, std::string sysRoot)
    : sys_(std::move(sys)), sysRoot_(std::move(sysRoot)) {}

TermiosDevice::TermiosDevice(Syscalls sys, Port port) : sys_(std::move(sys)), p_(port) {}

int TermiosDevice::Fail(int err, int result) {
    return PortDevice::Fail(PosixFailure(err), result);
}

int TermiosDevice::FailErrno(int otherwise) {
    const int err = errno;
    if (IsGoneErrno(err)) {
        p_.gone = true;
        return Fail(err, SIO_GONE);
    }
    return Fail(err, otherwise);
}

bool TermiosBackend::IsTerminal(dev_t rdev) {
    const unsigned int maj = major(rdev), min = minor(rdev);
    // Pseudo-terminal slaves have no node in sysfs.
    if (maj >= kPtySlaveMajorFirst && maj <= kPtySlaveMajorLast)
        return true;
    // /dev/tty, /dev/console and /dev/ptmx are tty class but no line of their own.
    if (maj == kTtyAuxMajor && min <= kPtmxMinor)
        return false;
    const std::string link =
        sysRoot_ + "/dev/char/" + std::to_string(maj) + ":" + std::to_string(min) + "/subsystem";
    char target[512];
    const ssize_t n = sys_.readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    const std::string subsystem(target, static_cast<std::size_t>(n));
    return subsystem == "tty" ||
           (subsystem.size() > 4 && subsystem.compare(subsystem.size() - 4, 4, "/tty") == 0);
}

std::unique_ptr<PortDevice> TermiosBackend::Open(int, const std::string& path, PortFailure* failure,
                                                 int* result) {
    const auto Fail = [&](int err, int r) -> std::unique_ptr<PortDevice> {
        *failure = PosixFailure(err);
        *result = r;
        return nullptr;
    };

    // The path was a character device when the map was built; a link may have been re-pointed
    // or the adapter unplugged since. Only a terminal is opened at all: opening some other
    // device (a watchdog) can have effects of its own.
    struct stat st {};
    if (sys_.stat(path.c_str(), &st) != 0)
        return Fail(errno, SIO_OPENFAIL);
    if (!S_ISCHR(st.st_mode) || !IsTerminal(st.st_rdev))
        return Fail(ENOTTY, SIO_OPENFAIL);
    const dev_t checked = st.st_rdev;

    const int fd = sys_.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno, SIO_OPENFAIL);
    auto reject = [&](int err) -> std::unique_ptr<PortDevice> {
        sys_.close(fd);
        return Fail(err, SIO_OPENFAIL);
    };
    // The same device that was checked, not one a link was re-pointed to in between.
    if (sys_.fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != checked)
        return reject(ENOTTY);
    // The lock first, and nothing changed before it is ours: a port that someone else holds
    // is left exactly as it was.
    if (sys_.flock(fd, LOCK_EX | LOCK_NB) != 0)
        return reject(errno == EWOULDBLOCK ? EBUSY : errno);
    // A holder without the lock may still have made the tty exclusive; root passes that
    // flag, so it is checked rather than relied on.
    int exclusive = 0;
    if (sys_.ioctl(fd, TIOCGEXCL, &exclusive) != 0 && errno != ENOTTY && errno != EINVAL)
        return reject(errno);  // a kernel before 3.8 cannot tell: then only the lock counts
    // The flag belongs to the tty and outlives a run that was killed while another descriptor
    // (the far end of a pseudo-terminal, an adapter's other user) keeps the tty open. With
    // the lock ours no program holds the port the way this console does: the flag is a
    // leftover, and left alone it would keep the port closed for good.
    if (exclusive && sys_.ioctl(fd, TIOCNXCL, nullptr) != 0)
        return reject(EBUSY);
    TermiosDevice::Port p;
    p.fd = fd;
    if (sys_.tcgetattr(fd, &p.saved) != 0)
        return reject(errno);
    // TIOCEXCL keeps other programs out; it does not stop root, the lock does.
    if (sys_.ioctl(fd, TIOCEXCL, nullptr) != 0)
        return reject(errno);
    p.setExclusive = true;
    auto device = std::make_unique<TermiosDevice>(sys_, p);
    if (exclusive)
        device->Notice(PortFailure(PortError::None, "", PortFault::ExclusiveCleared, path));
    return device;
}

TermiosDevice::~TermiosDevice() {
    Port* p = &p_;
    // Also after a failure that looked like the device's end: a line that was only hung up is
    // still there, and calls on a descriptor whose device has gone just fail.
    if (p->lineChanged)
        sys_.tcsetattr(p->fd, TCSANOW, &p->saved);
    // The exclusive flag belongs to the tty, not to this descriptor: clear it, or the
    // port stays closed to everyone while any other descriptor keeps the tty open.
    if (p->setExclusive)
        sys_.ioctl(p->fd, TIOCNXCL, nullptr);
    sys_.close(p->fd);
}

long TermiosDevice::CurrentRate(int fd) {
    termios t{};
    if (sys_.tcgetattr(fd, &t) != 0)
        return -1;
    const speed_t code = cfgetospeed(&t);
    for (const auto& row : kSpeeds)
        if (row.code == code)
            return row.rate;
    return custombaud::GetSpeed(fd);
}

int TermiosDevice::SetLine(const Line& line) {
    Port* p = &p_;
    if (p->gone)
        return Fail(ENODEV, SIO_GONE);
    const long rate = line.rate;

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tcflag_t parity = 0;
    switch (line.parity) {
        case Parity::None:
            parity = 0;
            break;
        case Parity::Odd:
            parity = PARENB | PARODD;
            break;
        case Parity::Even:
            parity = PARENB;
            break;
        case Parity::Mark:
            parity = PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            parity = PARENB | CMSPAR;
            break;
    }
    const tcflag_t stop = line.stopBits == 2 ? CSTOPB : 0;

    termios t{};
    if (sys_.tcgetattr(p->fd, &t) != 0)
        return FailErrno(SIO_FAIL);
    const tcflag_t swFlow = t.c_iflag & (IXON | IXOFF);
    cfmakeraw(&t);
    t.c_iflag |= swFlow;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= CLOCAL | CREAD | kSizes[line.dataBits - 5] | stop | parity;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const auto code = SpeedCode(rate);
    cfsetispeed(&t, code ? *code : B38400);
    cfsetospeed(&t, code ? *code : B38400);
    p->lineChanged = true;
    if (sys_.tcsetattr(p->fd, TCSANOW, &t) != 0)
        return FailErrno(SIO_BADPARM);
    if (!code && custombaud::SetSpeed(p->fd, rate) != 0)
        return FailErrno(SIO_BADPARM);

    // tcsetattr succeeds when any part was taken. Rate and stop bits must hold; a
    // pseudo-terminal drops parity and forces 8 data bits, which alone is no failure.
    termios got{};
    if (sys_.tcgetattr(p->fd, &got) != 0)
        return FailErrno(SIO_FAIL);
    if ((got.c_cflag & CSTOPB) != stop || CurrentRate(p->fd) != rate)
        return Fail(EINVAL, SIO_BADPARM);
    // Whatever came in or waited to go out before the line was ours was at other settings.
    if (!p->flushed) {
        sys_.tcflush(p->fd, TCIOFLUSH);
        p->flushed = true;
    }
    return SIO_OK;
}

int TermiosDevice::SetFlow(int mode) {
    Port* p = &p_;
    if (p->gone)
        return Fail(ENODEV, SIO_GONE);
    termios t{};
    if (sys_.tcgetattr(p->fd, &t) != 0)
        return FailErrno(SIO_FAIL);
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF);
    if (mode & flow::kHardware)
        t.c_cflag |= CRTSCTS;
    if (mode & flow::kTxXon)
        t.c_iflag |= IXON;
    if (mode & flow::kRxXon)
        t.c_iflag |= IXOFF;
    p->lineChanged = true;
    if (sys_.tcsetattr(p->fd, TCSANOW, &t) != 0)
        return FailErrno(SIO_FAIL);
    return SIO_OK;
}

int TermiosDevice::SetModemLine(int line, int on) {
    Port* p = &p_;
    if (p->gone)
        return Fail(ENODEV, SIO_GONE);
    if (sys_.ioctl(p->fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return SIO_OK;
    // No modem lines (a pseudo-terminal): nothing to set.
    if (errno == ENOTTY || errno == EINVAL)
        return SIO_OK;
    return FailErrno(SIO_FAIL);
}

int TermiosDevice::SetDtr(int mode) {
    return SetModemLine(TIOCM_DTR, mode);
}

int TermiosDevice::SetRts(int mode) {
    return SetModemLine(TIOCM_RTS, mode);
}

long TermiosDevice::Rate() {
    Port* p = &p_;
    if (p->gone)
        return Fail(ENODEV, SIO_GONE);
    const long rate = CurrentRate(p->fd);
    if (rate < 0)
        return FailErrno(SIO_FAIL);
    return rate;
}

int TermiosDevice::Write(const std::uint8_t* buf, int len, std::uint32_t writeTimeout) {
    Port* p = &p_;
    if (p->gone)
        return Fail(ENODEV, SIO_GONE);
    if (len < 0 || (len > 0 && !buf))
        return Fail(EINVAL, SIO_BADPARM);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeout);
    int done = 0;
    while (done < len) {
        const ssize_t n = sys_.write(p->fd, buf + done, static_cast<std::size_t>(len - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            const int r = FailErrno(SIO_WRITEFAIL);
            return done > 0 ? done : r;
        }
        // The output queue is full: wait for room until the total time-out has run out.
        const int left = MsUntil(deadline);
        if (left == 0)
            break;
        pollfd pfd{p->fd, POLLOUT, 0};
        const int ready = sys_.poll(&pfd, 1, left);
        if (ready < 0 && errno != EINTR)
            return done > 0 ? done : FailErrno(SIO_WRITEFAIL);
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            p->gone = true;
            Fail(ENODEV, SIO_GONE);
            return done > 0 ? done : SIO_GONE;
        }
    }
    if (done < len) {
        Fail(ETIMEDOUT, SIO_WRITEFAIL);
        return done > 0 ? done : SIO_WRITEFAIL;
    }
    return done;
}

int TermiosDevice::Read(std::uint8_t* buf, int len) {
    Port* p = &p_;
    if (p->gone)
        return SIO_GONE;
    if (len <= 0 || !buf)
        return 0;
    pollfd pfd{p->fd, POLLIN, 0};
    const int ready = sys_.poll(&pfd, 1, 0);
    if (ready < 0)
        return errno == EINTR ? 0 : FailErrno(SIO_FAIL);
    if (ready == 0)
        return 0;
    if (pfd.revents & POLLNVAL)
        return FailErrno(SIO_FAIL);
    if (!(pfd.revents & POLLIN)) {
        // POLLHUP or POLLERR without data: the device went away.
        p->gone = true;
        return Fail(ENODEV, SIO_GONE);
    }
    const ssize_t n = sys_.read(p->fd, buf, static_cast<std::size_t>(len));
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        // Readable yet nothing to read: the other end has hung up.
        p->gone = true;
        return Fail(ENODEV, SIO_GONE);
    }
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    return FailErrno(SIO_FAIL);
}

int TermiosDevice::Flush(int func) {
    Port* p = &p_;
    if (p->gone)
        return Fail(ENODEV, SIO_GONE);
    int queue = 0;
    switch (func) {
        case flush::kInput:
            queue = TCIFLUSH;
            break;
        case flush::kOutput:
            queue = TCOFLUSH;
            break;
        case flush::kBoth:
            queue = TCIOFLUSH;
            break;
        default:
            return Fail(EINVAL, SIO_BADPARM);
    }
    if (sys_.tcflush(p->fd, queue) != 0)
        return FailErrno(SIO_FAIL);
    return SIO_OK;
}

int TermiosDevice::Wait(int timeoutMs) {
    Port* p = &p_;
    if (p->gone)
        return Fail(ENODEV, SIO_GONE);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // Rounded up, and waited again if poll comes back early: a wait cut to whole
        // milliseconds would end a frame before its silence has passed.
        const int left = MsUntil(deadline);
        pollfd pfd{p->fd, POLLIN, 0};
        const int ready = sys_.poll(&pfd, 1, left);
        if (ready < 0 && errno == EINTR) {
            if (left == 0)
                return 0;
            continue;
        }
        if (ready < 0)
            return FailErrno(SIO_FAIL);
        if (ready == 0) {
            if (left > 0 && MsUntil(deadline) > 0)
                continue;
            return 0;
        }
        if (pfd.revents & POLLNVAL)
            return Fail(EBADF, SIO_FAIL);
        if (!(pfd.revents & (POLLHUP | POLLERR)))
            return 1;
        // A hung-up terminal polls readable for ever: only bytes still queued count.
        int queued = 0;
        if ((pfd.revents & POLLIN) && sys_.ioctl(p->fd, FIONREAD, &queued) == 0 && queued > 0)
            return 1;
        p->gone = true;
        return Fail(ENODEV, SIO_GONE);
    }
}

std::unique_ptr<PortBackend> MakeLocalBackend() {
    return std::make_unique<TermiosBackend>();
}

}  // namespace serial
