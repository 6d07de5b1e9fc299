/*
 * Sorts an errno value into the kinds of port failure, keeping the system's text and the raw
 * number beside the kind.
 */
#include "PosixError.h"

#include <cerrno>
#include <cstring>

namespace serial {

PortFailure PosixFailure(int err) {
    if (err == 0)
        return {};
    PortError kind = PortError::Other;
    switch (err) {
        case EACCES:
        case EPERM:
            kind = PortError::Permission;
            break;
        case EBUSY:
        case EWOULDBLOCK:  // a lock held by someone else
            kind = PortError::Busy;
            break;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        // A terminal whose device has gone can fail with EIO, so it counts as gone here.
        case EIO:
            kind = PortError::Gone;
            break;
        case EINVAL:
            kind = PortError::BadSetting;
            break;
        default:
            break;
    }
    PortFailure f(kind, std::strerror(err));
    f.code = err;
    return f;
}

}  // namespace serial
