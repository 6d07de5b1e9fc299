#pragma once
// The serial port functions the port object calls. Results follow the serial library's
// convention: 0 (or a positive count) is success, a negative value an error.
// One seam: production routes each port to the backend of its entry (PortLayer); tests
// hand a fake to the port object.

#include <cstdint>
#include <memory>
#include <string>

#include "PortError.h"

namespace serial {

// Negative results of the functions below.
enum SioResult : int {
    SIO_OK = 0,
    SIO_BADPORT = -1,    // no device is mapped to this port number, or it is not open
    SIO_OPENFAIL = -2,   // the device could not be opened (see sio_failure)
    SIO_BADPARM = -3,    // a baud code or mode the device does not take
    SIO_WRITEFAIL = -4,  // nothing or not all was written before the write time-out
    SIO_GONE = -5,       // the device went away (adapter unplugged)
    SIO_FAIL = -6,       // any other failure of the system call
};

// The line mode word of sio_ioctl: data bits | stop bits | parity.
namespace mode {
inline constexpr int kData5 = 0x00;
inline constexpr int kData6 = 0x01;
inline constexpr int kData7 = 0x02;
inline constexpr int kData8 = 0x03;
inline constexpr int kDataMask = 0x03;
inline constexpr int kStop1 = 0x00;
inline constexpr int kStop2 = 0x04;
inline constexpr int kStopMask = 0x04;
inline constexpr int kParityNone = 0x00;
inline constexpr int kParityOdd = 0x08;
inline constexpr int kParityEven = 0x18;
inline constexpr int kParityMark = 0x28;
inline constexpr int kParitySpace = 0x38;
inline constexpr int kParityMask = 0x38;
inline constexpr int kAll = kDataMask | kStopMask | kParityMask;
}  // namespace mode

// The flow-control word of sio_flowctrl.
namespace flow {
inline constexpr int kCts = 0x01;
inline constexpr int kRts = 0x02;
inline constexpr int kHardware = kCts | kRts;
inline constexpr int kTxXon = 0x04;  // output stops on XOFF from the device
inline constexpr int kRxXon = 0x08;  // XOFF sent when the input queue fills
inline constexpr int kSoftware = kTxXon | kRxXon;
}  // namespace flow

// Which queue sio_flush empties.
namespace flush {
inline constexpr int kInput = 0;
inline constexpr int kOutput = 1;
inline constexpr int kBoth = 2;
}  // namespace flush

class PCommApi {
public:
    virtual ~PCommApi() = default;
    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    virtual int sio_ioctl(int port, int baud, int mode) = 0;
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int mode) = 0;
    virtual int sio_RTS(int port, int mode) = 0;
    // Current line rate in bit/s, or a negative result.
    virtual long sio_getbaud(int port) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) = 0;
    // Bytes written, or a negative result.
    virtual int sio_write(int port, const std::uint8_t* buf, int len) = 0;
    // Bytes read (0: nothing there), or a negative result; never blocks.
    virtual int sio_read(int port, std::uint8_t* buf, int len) = 0;
    // Drops what waits in a queue (func: flush::kInput, kOutput or kBoth); 0 or a negative
    // result.
    virtual int sio_flush(int port, int func) = 0;
    // Waits up to timeoutMs for input: 1 when bytes can be read, 0 on time-out, a negative
    // result on error (SIO_GONE when the device went away).
    virtual int sio_wait(int port, int timeoutMs) = 0;

    // Beyond the library: the port's last failure (kind None if none), for messages, and
    // the entry behind a port number ("" when none: a device path, "tcp://host:port"...),
    // to show the user.
    virtual PortFailure sio_failure(int port) = 0;
    virtual std::string sio_portpath(int port) = 0;
};

}  // namespace serial
