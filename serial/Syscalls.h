#pragma once
// The system calls of the termios backend, as one table, so that tests can make any of them
// fail on cue (EINTR, EAGAIN, EIO, short writes) around the real call. A default-made table
// calls the system.

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>

namespace serial {

struct Syscalls {
    Syscalls();

    std::function<int(const char* path, int flags)> open;
    std::function<int(int fd)> close;
    std::function<ssize_t(int fd, void* buf, std::size_t len)> read;
    std::function<ssize_t(int fd, const void* buf, std::size_t len)> write;
    std::function<int(pollfd* fds, nfds_t n, int timeoutMs)> poll;
    // arg: the request's argument, nullptr for requests without one (TIOCEXCL).
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;
    std::function<int(int fd, termios* t)> tcgetattr;
    std::function<int(int fd, int when, const termios* t)> tcsetattr;
    std::function<int(int fd, int queue)> tcflush;
    std::function<int(int fd, int op)> flock;
    std::function<int(const char* path, struct stat* st)> stat;
    std::function<int(int fd, struct stat* st)> fstat;
    std::function<ssize_t(const char* path, char* buf, std::size_t len)> readlink;
};

}  // namespace serial
