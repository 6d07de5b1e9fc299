#pragma once
// The serial port functions the port object calls. Results follow the serial library's
// convention: 0 (or a positive count) is success, a negative value an error.
// One seam: the production backend works on termios; tests install a fake.

#include <cstdint>
#include <memory>
#include <string>

namespace serial {

// Negative results of the functions below.
enum SioResult : int {
    SIO_OK = 0,
    SIO_BADPORT = -1,    // no device is mapped to this port number, or it is not open
    SIO_OPENFAIL = -2,   // the device could not be opened (see sio_lasterror)
    SIO_BADPARM = -3,    // a baud code or mode the device does not take
    SIO_WRITEFAIL = -4,  // nothing or not all was written before the write time-out
    SIO_GONE = -5,       // the device went away (adapter unplugged)
    SIO_FAIL = -6,       // any other failure of the system call
};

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

    // Beyond the library: the errno of the port's last failure (0 if none), for messages,
    // and the device behind a port number ("" when none), to show the user.
    virtual int sio_lasterror(int port) = 0;
    virtual std::string sio_portpath(int port) = 0;
};

// The backend in force. Before any SetPComm the termios backend is created on first use.
PCommApi& PComm();
// Installs a backend (tests); nullptr goes back to the termios backend.
void SetPComm(std::shared_ptr<PCommApi> api);

// The module's functions, as the port object calls them.
inline int sio_open(int port) { return PComm().sio_open(port); }
inline int sio_close(int port) { return PComm().sio_close(port); }
inline int sio_ioctl(int port, int baud, int mode) { return PComm().sio_ioctl(port, baud, mode); }
inline int sio_flowctrl(int port, int mode) { return PComm().sio_flowctrl(port, mode); }
inline int sio_DTR(int port, int mode) { return PComm().sio_DTR(port, mode); }
inline int sio_RTS(int port, int mode) { return PComm().sio_RTS(port, mode); }
inline long sio_getbaud(int port) { return PComm().sio_getbaud(port); }
inline int sio_GetWriteTimeouts(int port, std::uint32_t& t) {
    return PComm().sio_GetWriteTimeouts(port, t);
}
inline int sio_SetWriteTimeouts(int port, std::uint32_t t) {
    return PComm().sio_SetWriteTimeouts(port, t);
}
inline int sio_write(int port, const std::uint8_t* buf, int len) {
    return PComm().sio_write(port, buf, len);
}
inline int sio_read(int port, std::uint8_t* buf, int len) {
    return PComm().sio_read(port, buf, len);
}
inline int sio_lasterror(int port) { return PComm().sio_lasterror(port); }
inline std::string sio_portpath(int port) { return PComm().sio_portpath(port); }

}  // namespace serial
