/*
 * Opens a pseudo-terminal and keeps both ends; a failed Open cleans up through Close, which may
 * run repeatedly because it resets both descriptors to -1.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace peers {

bool PtyPair::Open(std::string& error) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[PATH_MAX];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        // The message is built before Close, whose calls may overwrite errno.
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    slavePath = name;
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = slavePath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        // Without raw mode the terminal would echo what the master writes straight back to it.
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyPair::Close() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    master = slave = -1;
}

}  // namespace peers
