// The process-level parts of the benchmark set-up on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <cstring>

#include "BenchCommon.h"

namespace bench {

void PrepareProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows");
    // A private settings store for the run, never the user's.
    static QTemporaryDir home(QDir::tempPath() + "/velta-bench-XXXXXX");
    if (home.isValid())
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
}

double CpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1;
    auto ms = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

long StatusKb(const char* key) {
    PROCESS_MEMORY_COUNTERS c{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c))
        return -1;
    if (std::strcmp(key, "VmHWM") == 0)
        return static_cast<long>(c.PeakWorkingSetSize / 1024);
    if (std::strcmp(key, "VmRSS") == 0)
        return static_cast<long>(c.WorkingSetSize / 1024);
    return -1;
}

}  // namespace bench
