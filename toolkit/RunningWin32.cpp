#include <windows.h>

#include <string>

#include "Running.h"

namespace toolkit {

void MarkRunning() {
    // Held until the process ends; a mark that cannot be made never stops the program.
    static HANDLE mark = CreateMutexW(nullptr, FALSE, kRunningMutex);
    (void)mark;
}

QString ProgramFile() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return n > 0 && n < path.size() ? QString::fromWCharArray(path.data(), static_cast<int>(n))
                                    : QString();
}

}  // namespace toolkit
