/*
 * Changes a port's speed by reading its termios2 settings, replacing the speed fields and writing
 * the rest back as it was.
 */
#include "CustomBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial::custombaud {

int SetSpeed(int fd, long rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    // The input speed has its own selector, IBSHIFT bits above the output's.
    t.c_cflag &= ~(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = static_cast<speed_t>(rate);
    t.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &t) == 0 ? 0 : -1;
}

long GetSpeed(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<long>(t.c_ospeed);
}

}  // namespace serial::custombaud
