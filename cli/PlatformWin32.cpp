#include <io.h>
#include <windows.h>

#include <csignal>

#include "Platform.h"

namespace cli {

void CatchInterrupts(void (*handler)(int)) {
    // The C runtime turns Ctrl-C and Ctrl-Break of the console window into SIGINT.
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void SleepSliceUs(std::int64_t us) {
    Sleep(static_cast<DWORD>((us + 999) / 1000));
}

bool SyncToDisk(std::FILE* f) {
    return std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
}

bool IsLocalDevice(const std::string& path) {
    // A device of the Win32 namespace (\\.\COM3, \\.\CNCA0) that the system knows.
    if (path.rfind("\\\\.\\", 0) != 0 || path.size() <= 4)
        return false;
    wchar_t target[512];
    const std::wstring name(path.begin() + 4, path.end());
    return QueryDosDeviceW(name.c_str(), target, 512) != 0;
}

}  // namespace cli

namespace cli {

bool LineIsTimed(const std::string&) {
    // Wine maps a COM port to any Unix device, a pseudo-terminal included, and cannot say
    // which: there the line time is unknown.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

}  // namespace cli
