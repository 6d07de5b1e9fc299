#pragma once
// tests/peers/rtu_module.py (pymodbus) as a child process serving the module's registers on a
// terminal, typically the module end of a PacedLine; stopped by its own id.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ChildOutput.h"

class RtuModule {
public:
    // stations: "1", "1-10" or "5,120,240".
    RtuModule(const char* script, const std::string& path, int baud, const std::string& stations) {
        const ChildOutput child = StartWithOutput({"/usr/bin/python3", script, path, "--baud",
                                                   std::to_string(baud), "--stations", stations});
        pid_ = child.pid;
        // "READY" once it has the terminal open. The pipe stays open while it runs: a write
        // after its close would end it.
        out_ = child.out;
        std::string said;
        pollfd p{out_, POLLIN, 0};
        char c[64];
        while (said.find("READY\n") == std::string::npos && poll(&p, 1, 20000) > 0) {
            const ssize_t n = read(out_, c, sizeof c);
            if (n <= 0)
                break;
            said.append(c, static_cast<std::size_t>(n));
        }
        ready_ = said.find("READY\n") != std::string::npos;
    }
    ~RtuModule() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    RtuModule(const RtuModule&) = delete;
    RtuModule& operator=(const RtuModule&) = delete;

    // Serving: it printed READY.
    bool Ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ready_ = false;
};
