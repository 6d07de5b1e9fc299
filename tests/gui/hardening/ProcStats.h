#pragma once
// Resource figures of the test process itself: resident memory and CPU time.

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace hardening {

// Resident set size in KiB, from /proc/self/status (0 if unreadable).
inline long VmRssKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            in >> kib;
            return kib;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// User plus system CPU time of all threads of the process, in ms.
inline double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

}  // namespace hardening
