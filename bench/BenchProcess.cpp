// The process-level parts of the benchmark set-up on Linux: environment, CPU time, memory.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchCommon.h"

namespace bench {

void PrepareProcess() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char tmpl[] = "/tmp/velta-bench-XXXXXX";
    if (const char* dir = mkdtemp(tmpl)) {
        setenv("XDG_CONFIG_HOME", dir, 1);
        // Qt wants a private runtime directory; mkdtemp's is mode 0700.
        if (!std::getenv("XDG_RUNTIME_DIR"))
            setenv("XDG_RUNTIME_DIR", dir, 1);
    }
}

double CpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

long StatusKb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, len) == 0 && line[len] == ':') {
            value = std::strtol(line + len + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

}  // namespace bench
