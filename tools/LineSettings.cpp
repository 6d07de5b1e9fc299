// Kept apart: <asm/termbits.h> clashes with <termios.h>.
#include "LineSettings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

// On failure out is left exactly as the caller passed it, since it is filled only after the ioctl
// has succeeded.
bool ReadLineSettings(int fd, LineSettings& out) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    out.baudRate = static_cast<int>(t.c_ospeed);
    out.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    out.parity = (t.c_cflag & PARENB) != 0;
    return true;
}

}  // namespace sim
