#include <windows.h>

#include <string>

#include "Paths.h"
#include "Running.h"

namespace toolkit {

void MarkRunning() {
    // Held until the process ends; a mark that cannot be made never stops the program.
    static HANDLE mark = CreateMutexW(nullptr, FALSE, kRunningMutex);
    (void)mark;
}

std::string ProgramFile() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return n > 0 && n < path.size() ? Utf8(std::wstring_view(path.data(), n)) : std::string();
}

}  // namespace toolkit
