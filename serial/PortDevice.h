#pragma once
// One open port of a backend, and the backends that open them. The port layer keeps the
// table of ports and the sio_* face once; a device is the calls of that face for its own
// port, without the port number, and closes when it is destroyed.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Line.h"
#include "PComm.h"
#include "PortError.h"

namespace serial {

class PortDevice {
public:
    PortDevice() = default;
    virtual ~PortDevice() = default;
    PortDevice(const PortDevice&) = delete;
    PortDevice& operator=(const PortDevice&) = delete;

    // The sio_* calls of the port, with their results.
    virtual int SetLine(const Line& line) = 0;
    virtual int SetFlow(int mode) = 0;
    virtual int SetDtr(int on) = 0;
    virtual int SetRts(int on) = 0;
    virtual long Rate() = 0;
    // timeoutMs: the port's total write time-out.
    virtual int Write(const std::uint8_t* buf, int len, std::uint32_t timeoutMs) = 0;
    virtual int Read(std::uint8_t* buf, int len) = 0;
    virtual int Flush(int func) = 0;
    virtual int Wait(int timeoutMs) = 0;

    // The last failure on this port (kind None if none).
    virtual PortFailure Failure() const { return failure_; }
    // What the open has to say that is no failure (kind None), for the front end to pass on.
    void Notice(PortFailure notice) { failure_ = std::move(notice); }

protected:
    int Fail(PortFailure failure, int result) {
        failure_ = std::move(failure);
        return result;
    }
    void ClearFailure() { failure_ = {}; }

private:
    PortFailure failure_;
};

class PortBackend {
public:
    virtual ~PortBackend() = default;
    // The device behind entry, open; nullptr with *failure set (and *result the sio_open
    // result) when it cannot be opened.
    virtual std::unique_ptr<PortDevice> Open(int port, const std::string& entry,
                                             PortFailure* failure, int* result) = 0;
};

}  // namespace serial
