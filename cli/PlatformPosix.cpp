#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "Platform.h"

namespace cli {

void CatchInterrupts(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a prompt waiting for input ends at Ctrl-C
    // A closed terminal or SSH session (SIGHUP) ends a run as Ctrl-C does: the row of the
    // module at hand is completed and the port released.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // The end of a pipe (`| tee` stopped) is seen as a failed write instead of killing the run.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void CatchHangup(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, nullptr);
}

void SleepSliceUs(std::int64_t us) {
    struct timespec ts {
        static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000
    };
    nanosleep(&ts, nullptr);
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

const std::string_view kPortValue = "COM<n>|PATH";
const std::string_view kPortHelp =
    "the port: COM3 (or 3) of 'velta ports', a device path, or tcp://HOST:PORT,\n"
    "rfc2217://HOST:PORT, mbtcp://HOST[:PORT] (default: the only port)";

std::vector<std::string> CommandArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void SetUpConsoleOutput() {
    // A terminal takes UTF-8 as it is.
}

const PlatformWords& Words() {
    static const PlatformWords words{"not a character device",
                                     "permission denied (add the user to the dialout group)",
                                     "no such device"};
    return words;
}

}  // namespace cli
