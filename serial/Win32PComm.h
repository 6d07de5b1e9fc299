#pragma once
// The production port layer on Win32. Port numbers are Windows' own COM names unless the
// settings section "Ports" maps a number to another device (COM5=\\.\CNCA0).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PComm.h"
#include "PortMap.h"

namespace serial {

class Win32PComm : public PCommApi {
public:
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

    // The entries it serves (device names \\.\COMn, \\.\CNCA0).
    explicit Win32PComm(PortPaths map);
    ~Win32PComm() override;
    Win32PComm(const Win32PComm&) = delete;
    Win32PComm& operator=(const Win32PComm&) = delete;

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
    // The device's friendly name where the system gives one, else its device name.
    std::string sio_portpath(int port) override;

    // A Win32 error code as a failure kind; while opening, ERROR_ACCESS_DENIED is another
    // holder, on an open handle it is the driver of a removed adapter.
    static PortError Classify(unsigned long error, bool opening);
    // FormatMessageW text of a Win32 error code, as UTF-8, without the trailing line break.
    static std::string SystemText(unsigned long error);

private:
    struct Port {
        void* handle = nullptr;
        void* claim = nullptr;  // the port's named object, held while open
        std::uint32_t writeTimeout = kDefaultWriteTimeoutMs;
        bool gone = false;
        // A byte that sio_wait took from the line, handed out first by the next read.
        std::optional<std::uint8_t> pending;
        // The port's DCB and COMMTIMEOUTS as the open found them, put back at close.
        std::vector<unsigned char> saved;
    };

    Port* Find(int port);
    int Fail(int port, PortError kind, std::string text, int result);
    // Records GetLastError() after a failed call on an open port: SIO_GONE when the device went
    // away.
    int FailLast(int port, Port& p, int otherwise);
    bool ApplyTimeouts(Port& p, unsigned long readInterval, unsigned long readMultiplier,
                       unsigned long readConstant);
    int Escape(int port, unsigned long func);
    // A system-wide object named after the device, or nullptr when another console (or
    // another backend in this one) holds the port.
    static void* Claim(const std::string& device);
    static void Release(void* claim);

    PortPaths map_;
    std::map<int, Port> open_;
    std::map<int, PortFailure> failures_;
};

}  // namespace serial
