#pragma once
// The port layer on termios, for entries that are device paths. Port numbers come from the
// port map, built on the first call that needs it and kept for the backend's life (the
// console probes once at load).

#include <termios.h>

#include <map>
#include <optional>
#include <string>

#include "PComm.h"
#include "PortMap.h"
#include "Syscalls.h"

namespace serial {

class TermiosPComm : public PCommApi {
public:
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

    // The map of the running program (settings and detection).
    TermiosPComm();
    // A fixed map; sys: the system calls to make; sysRoot: where sysfs is mounted.
    explicit TermiosPComm(PortPaths map, Syscalls sys = {}, std::string sysRoot = "/sys");
    ~TermiosPComm() override;
    TermiosPComm(const TermiosPComm&) = delete;
    TermiosPComm& operator=(const TermiosPComm&) = delete;

    // Opening takes the port without changing it: the line is configured and its queues
    // flushed only by sio_ioctl, so a probe leaves a port that someone else uses as it was.
    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    int sio_flush(int port, int func) override;
    int sio_wait(int port, int timeoutMs) override;
    PortFailure sio_failure(int port) override;
    std::string sio_portpath(int port) override;

    // The errno of the port's last failure (0 if none).
    int sio_lasterror(int port);

private:
    struct Port {
        int fd = -1;
        termios saved{};
        bool lineChanged = false;   // termios changed by this backend: restored on close
        bool setExclusive = false;  // the exclusive flag is this backend's: cleared on close
        bool flushed = false;
        std::uint32_t writeTimeout = kDefaultWriteTimeoutMs;
        bool gone = false;
    };

    const PortPaths& Map();
    Port* Find(int port);
    // Records err for the port and returns result.
    int Fail(int port, int err, int result);
    // Records errno after a failed system call: SIO_GONE when the device went away.
    int FailErrno(int port, Port& p, int otherwise);
    // Whether the character device rdev is a terminal line (tty class, not an alias).
    bool IsTerminal(dev_t rdev);
    int SetModemLine(int port, int line, int on);
    long CurrentRate(int fd);

    std::optional<PortPaths> map_;
    Syscalls sys_;
    std::string sysRoot_ = "/sys";
    std::map<int, Port> open_;
    std::map<int, int> lastErrno_;
};

}  // namespace serial
