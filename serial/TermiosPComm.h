#pragma once
// Serial ports on termios, for entries that are device paths: the backend that opens them and
// the device of each open port.

#include <termios.h>

#include <memory>
#include <string>

#include "PortDevice.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "Syscalls.h"

namespace serial {

class TermiosBackend : public PortBackend {
public:
    // sys: the system calls to make; sysRoot: where sysfs is mounted.
    explicit TermiosBackend(Syscalls sys = {}, std::string sysRoot = "/sys");

    // Opening takes the port without changing it: the line is configured and its queues
    // flushed only by SetLine, so a probe leaves a port that someone else uses as it was.
    std::unique_ptr<PortDevice> Open(int port, const std::string& path, PortFailure* failure,
                                     int* result) override;

private:
    // Whether the character device rdev is a terminal line (tty class, not an alias).
    bool IsTerminal(dev_t rdev);

    Syscalls sys_;
    std::string sysRoot_;
};

class TermiosDevice : public PortDevice {
public:
    struct Port {
        int fd = -1;
        termios saved{};
        bool lineChanged = false;   // termios changed here: restored on close
        bool setExclusive = false;  // the exclusive flag is ours: cleared on close
        bool flushed = false;
        bool gone = false;
    };

    TermiosDevice(Syscalls sys, Port port);
    ~TermiosDevice() override;

    // Raw mode at the rate (termios2 for one without a Bxxx constant), read back; the queues
    // are flushed the first time, when the line becomes ours.
    int SetLine(const Line& line) override;
    int SetFlow(int mode) override;
    // A line without modem lines (a pseudo-terminal) counts as done.
    int SetDtr(int on) override;
    int SetRts(int on) override;
    long Rate() override;
    // poll(POLLOUT) up to the time-out, never tcdrain.
    int Write(const std::uint8_t* buf, int len, std::uint32_t writeTimeout) override;
    int Read(std::uint8_t* buf, int len) override;
    int Flush(int func) override;
    // A hang-up with nothing queued is the device's end.
    int Wait(int timeoutMs) override;

private:
    // Notes err (its errno in the failure's code) and returns result.
    int Fail(int err, int result);
    // Notes errno after a failed system call: SIO_GONE when the device went away.
    int FailErrno(int otherwise);
    int SetModemLine(int line, int on);
    long CurrentRate(int fd);

    Syscalls sys_;
    Port p_;
};

// A port layer of device paths alone (tests); the running program's PortLayer routes device
// paths to the same backend.
class TermiosPComm : public PortLayer {
public:
    // The map of the running program (settings and detection).
    TermiosPComm();
    // A fixed map; sys: the system calls to make; sysRoot: where sysfs is mounted.
    explicit TermiosPComm(PortPaths map, Syscalls sys = {}, std::string sysRoot = "/sys");

    // The errno of the port's last failure (0 if none).
    int sio_lasterror(int port);
};

}  // namespace serial
