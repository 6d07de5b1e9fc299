#pragma once
// Why a port call failed, classified once by the backend that saw it, so that no caller
// needs to know errno values, Win32 error codes or network errors.

#include <string>

namespace serial {

enum class PortError {
    None,
    Permission,  // the user may not open the device (on Linux: not in the dialout group)
    Busy,        // another program holds the port
    Gone,        // the device is not there (any more): unplugged, or the link went down
    BadSetting,  // the device does not take a line setting
    Other,
};

struct PortFailure {
    PortError kind = PortError::None;
    // The system's own words for the failure (strerror, FormatMessageW, the network
    // backend's message), UTF-8; may be empty.
    std::string text;
};

}  // namespace serial
