#include <windows.h>

#include "Running.h"

namespace toolkit {

void MarkRunning() {
    // Held until the process ends; a mark that cannot be made never stops the program.
    static HANDLE mark = CreateMutexW(nullptr, FALSE, kRunningMutex);
    (void)mark;
}

}  // namespace toolkit
