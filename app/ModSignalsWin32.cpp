// Windows has no such signals for a window program: logging off, shutting down or ending the
// task from the task list close its windows through the window system, and the main window's
// unload closes the port as it does for any close.
#include "ModSignals.h"

namespace ModSignals {

void Install() {}

int Received() {
    return 0;
}

int Finish(int status) {
    return status;
}

}  // namespace ModSignals
