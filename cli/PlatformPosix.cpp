#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "Platform.h"

namespace cli {

void CatchInterrupts(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a prompt waiting for input ends at Ctrl-C
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void SleepSliceUs(std::int64_t us) {
    struct timespec ts {
        static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000
    };
    nanosleep(&ts, nullptr);
}

bool SyncToDisk(std::FILE* f) {
    return std::fflush(f) == 0 && fsync(fileno(f)) == 0;
}

bool IsLocalDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool LineIsTimed(const std::string& device) {
    struct stat st {};
    if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
#ifdef __linux__
    // Unix 98 pseudo-terminal slaves have the majors 136 to 143; the master is /dev/ptmx.
    const unsigned m = major(st.st_rdev);
    return !(m >= 136 && m <= 143) && device != "/dev/ptmx";
#else
    return device.rfind("/dev/pts/", 0) != 0 && device.rfind("/dev/pty", 0) != 0 &&
           device.rfind("/dev/tty", 0) == 0;
#endif
}

}  // namespace cli
