/*
 * Fills the table with thin wrappers that pass their arguments straight to the system and leave
 * errno as the call set it.
 */
#include "Syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace serial {

// The leading :: is needed, since the plain names mean the members here. open passes no mode, so
// its flags must not ask for a file to be created.
Syscalls::Syscalls()
    : open([](const char* path, int flags) { return ::open(path, flags); }),
      close([](int fd) { return ::close(fd); }),
      read([](int fd, void* buf, std::size_t len) { return ::read(fd, buf, len); }),
      write([](int fd, const void* buf, std::size_t len) { return ::write(fd, buf, len); }),
      poll([](pollfd* fds, nfds_t n, int timeoutMs) { return ::poll(fds, n, timeoutMs); }),
      ioctl([](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }),
      tcgetattr([](int fd, termios* t) { return ::tcgetattr(fd, t); }),
      tcsetattr([](int fd, int when, const termios* t) { return ::tcsetattr(fd, when, t); }),
      tcflush([](int fd, int queue) { return ::tcflush(fd, queue); }),
      flock([](int fd, int op) { return ::flock(fd, op); }),
      stat([](const char* path, struct stat* st) { return ::stat(path, st); }),
      fstat([](int fd, struct stat* st) { return ::fstat(fd, st); }),
      readlink([](const char* path, char* buf, std::size_t len) {
          // No terminating zero is written: the caller has to go by the returned length.
          return ::readlink(path, buf, len);
      }) {}

}  // namespace serial
