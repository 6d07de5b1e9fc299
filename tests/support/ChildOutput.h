#pragma once
// A program started with its standard output on a pipe (standard error left as it is), for the
// peers that tests and benchmarks run as processes of their own. Plain C++, no Qt.
#include <fcntl.h>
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
    // Made before the fork: the child of a process with threads (a paced line's relay, a
    // test server) may only make async-signal-safe calls, and an allocation can hang it on a
    // lock another thread held. Neither end of the pipe goes to the program's other children.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);  // the copy on 1 stays open across exec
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
