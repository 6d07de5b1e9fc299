#pragma once
// A program started with its standard output on a pipe (standard error left as it is), for the
// peers that tests and benchmarks run as processes of their own. Plain C++, no Qt.
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

// The child's id and the read end of its output; pid -1 when it could not be started.
struct ChildOutput {
    pid_t pid = -1;
    int out = -1;
};

// argv[0] is the program's path.
inline ChildOutput StartWithOutput(std::vector<std::string> argv) {
    int p[2];
    if (pipe(p) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        return {};
    }
    return {pid, p[0]};
}
