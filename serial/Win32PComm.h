#pragma once
// Serial ports on Win32: the backend that opens them and the device of each open port. Port
// numbers are Windows' own COM names unless the settings section "Ports" maps a number to
// another device (COM5=\\.\CNCA0).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PortDevice.h"
#include "PortLayer.h"
#include "PortMap.h"

namespace serial {

class Win32Backend : public PortBackend {
public:
    std::unique_ptr<PortDevice> Open(int port, const std::string& device, PortFailure* failure,
                                     int* result) override;

    enum class ClaimResult { Free, Held };
    // Where the system lets a second handle open the device (Wine), a system-wide object
    // named after it, in *claim (nullptr where none is needed or none can be had); Held when
    // another console (or another backend in this one) holds that name.
    static ClaimResult Claim(const std::string& device, void** claim);
    static void Release(void* claim);
    // The name of a device's claim, "Global\velta-port-COM3": built here only.
    static std::wstring ClaimName(const std::string& device);
};

class Win32Device : public PortDevice {
public:
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

    struct Port {
        void* handle = nullptr;
        void* claim = nullptr;  // the port's named object, held while open
        std::uint32_t writeTimeout = kDefaultWriteTimeoutMs;  // in the handle's COMMTIMEOUTS
        bool gone = false;
        // A byte that Wait took from the line, handed out first by the next read.
        std::optional<std::uint8_t> pending;
        // The port's DCB and COMMTIMEOUTS as the open found them, put back at close.
        std::vector<unsigned char> saved;
    };

    explicit Win32Device(Port port);
    ~Win32Device() override;

    // SetCommState, read back; a setting refused in part puts the line back as it was.
    int SetLine(const Line& line) override;
    int SetFlow(int mode) override;
    // A line without modem lines (a pseudo-terminal behind Wine) counts as done.
    int SetDtr(int on) override;
    int SetRts(int on) override;
    long Rate() override;
    // The time-out goes into the handle's COMMTIMEOUTS when it changes.
    int Write(const std::uint8_t* buf, int len, std::uint32_t writeTimeout) override;
    int Read(std::uint8_t* buf, int len) override;
    int Flush(int func) override;
    // Reads one byte with a total time-out and keeps it for the next Read.
    int Wait(int timeoutMs) override;

    static bool ApplyTimeouts(Port& p, unsigned long readInterval, unsigned long readMultiplier,
                              unsigned long readConstant);

private:
    int Fail(PortError kind, unsigned long error, int result);
    // Notes GetLastError() after a failed call: SIO_GONE when the device went away.
    int FailLast(int otherwise);
    int Escape(unsigned long func);
    int UseWriteTimeout(std::uint32_t ms);

    Port p_;
};

// A port layer of Win32 devices alone (tests); the running program's PortLayer routes device
// names to the same backend.
class Win32PComm : public PortLayer {
public:
    // The entries it serves (device names \\.\COMn, \\.\CNCA0).
    explicit Win32PComm(PortPaths map);

    // A Win32 error code as a failure kind; while opening, ERROR_ACCESS_DENIED is another
    // holder, on an open handle it is the driver of a removed adapter.
    static PortError Classify(unsigned long error, bool opening);
    // FormatMessageW text of a Win32 error code, as UTF-8, without the trailing line break.
    static std::string SystemText(unsigned long error);
};

}  // namespace serial
