// The process-level parts of the benchmark set-up on Linux: environment, CPU time, memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchCommon.h"
#include "TestEnv.h"

namespace bench {

// A value already in the environment wins, so a caller can choose another display. This has to run
// before the Qt application object is built, because Qt picks its platform plugin then.
void PrepareProcess() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testenv::IsolateSettings();
    // Qt wants a private runtime directory; the settings folder is mode 0700.
    if (!std::getenv("XDG_RUNTIME_DIR") && !testenv::ConfigHome().isEmpty())
        setenv("XDG_RUNTIME_DIR", testenv::ConfigHome().toLocal8Bit().constData(), 1);
}

// User plus system time of the whole process, threads included and children left out: 1 s and
// 250000 us give 1250 ms.
double CpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

// The key is given without its colon. The result is -1 when the file does not open or holds no
// such key.
long StatusKb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        // The colon test keeps a key from matching a longer name: VmRS must not take the VmRSS
        // line.
        if (std::strncmp(line, key, len) == 0 && line[len] == ':') {
            value = std::strtol(line + len + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// args must hold at least the program, which is looked up on PATH when it has no slash. The
// child's stderr is discarded.
Ran RunProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    // Spawned, not forked: a forked child pays for the benchmark's own pages until its exec,
    // and that time would count as the program's CPU.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const double t0 = NowMs();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    // While the parent holds a write end, read never reports the end of the output and the loop
    // below would hang.
    close(out[1]);
    Ran r;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        // One time per read: lines that arrive together share it.
        const double at = NowMs() - t0;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n')
                r.lineMs.push_back(at);
        }
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    rusage ru{};
    // Reaped only after the pipe is drained, so a child with much output cannot block on a full
    // pipe. wait4 gives the usage of this child alone.
    wait4(pid, &status, 0, &ru);
    r.ms = NowMs() - t0;
    r.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
              (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace bench
