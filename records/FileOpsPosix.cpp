#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "FileOps.h"

namespace records::fileops {
namespace {

std::string WhatItIs(const struct stat& st) {
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO, not a regular file";
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link: not followed";
    return "is not a regular file";
}

}  // namespace

int Open(const std::string& path, bool* created, std::string* error) {
    *created = false;
    // O_NONBLOCK: opening a FIFO or a terminal must not wait for its other end; O_NOFOLLOW:
    // a link in a folder others can write may point anywhere.
    constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int tries = 0; tries < 3; ++tries) {
        int fd = open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            // O_EXCL fails on a dangling link instead of creating its target.
            fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;  // made meanwhile, or a dangling link: look again
            *created = fd >= 0;
        }
        if (fd < 0) {
            const int why = errno;
            struct stat st {};
            if ((why == ELOOP || why == ENXIO || why == EEXIST || why == EISDIR) &&
                lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                *error = WhatItIs(st);
            else
                *error = std::strerror(why);
            errno = why;
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = WhatItIs(st);
            close(fd);
            errno = EINVAL;
            return -1;
        }
        const int fl = fcntl(fd, F_GETFL);
        if (fl >= 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        return fd;
    }
    struct stat st {};
    *error = lstat(path.c_str(), &st) == 0 ? WhatItIs(st) : std::strerror(EEXIST);
    return -1;
}

void Close(int fd) {
    if (fd >= 0)
        close(fd);
}

bool SameFile(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void RemoveIfSame(int fd, const std::string& path) {
    if (SameFile(fd, path))
        unlink(path.c_str());
}

std::int64_t Size(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::optional<PathInfo> Stat(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    const auto ms = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    };
    return PathInfo{static_cast<std::int64_t>(st.st_size), ms(st.st_mtim), ms(st.st_ctim)};
}

long ReadSomeAt(int fd, std::int64_t offset, char* buf, std::size_t n) {
    ssize_t got;
    while ((got = pread(fd, buf, n, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    return static_cast<long>(got);
}

long WriteSome(int fd, const char* buf, std::size_t n) {
    ssize_t put;
    while ((put = write(fd, buf, n)) < 0 && errno == EINTR) {
    }
    return static_cast<long>(put);
}

bool Cut(int fd, std::int64_t size) {
    while (ftruncate(fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool Sync(int fd) {
    return fsync(fd) == 0;
}

int Duplicate(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool ReplaceBeside(int* fd, const std::string& path, const std::string& text, bool locked) {
    struct stat old {};
    if (fstat(*fd, &old) != 0)
        return false;
    const std::string temp = path + ".velta-new";
    constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int nfd = open(temp.c_str(), kFlags, 0600);
    if (nfd < 0 && errno == EEXIST) {
        // Left by a run that died here; O_EXCL and O_NOFOLLOW keep a planted link harmless.
        unlink(temp.c_str());
        nfd = open(temp.c_str(), kFlags, 0600);
    }
    if (nfd < 0) {
        if (errno == EPERM)
            errno = EACCES;
        return false;
    }
    const auto fail = [&] {
        const int why = errno;
        close(nfd);
        unlink(temp.c_str());
        errno = why;
        return false;
    };
    fchmod(nfd, old.st_mode & 07777);
    // Nobody knows the new file yet: its lock is had at once, so that no run finds it free.
    if ((locked && flock(nfd, LOCK_EX | LOCK_NB) != 0) || !WriteAtEnd(nfd, text) || !Sync(nfd))
        return fail();
    if (rename(temp.c_str(), path.c_str()) != 0)
        return fail();
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself on the disk
        close(dir);
    }
    close(*fd);
    *fd = nfd;
    return true;
}

bool ReadWhole(const std::string& path, std::size_t max, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAt(fd, 0, max, text);
    close(fd);
    return ok;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        std::error_code ec;
        std::filesystem::create_directories(path.substr(0, slash), ec);
    }
    // A name of its own, so that two runs writing at once never write into one new file.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = WriteAtEnd(fd, text) && Sync(fd);
    const int why = errno;
    close(fd);
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        const int failed = ok ? errno : why;
        unlink(temp.c_str());
        errno = failed;
        return false;
    }
    return true;
}

void Remove(const std::string& path) {
    unlink(path.c_str());
}

bool TryLock(int fd, const std::string&, void**, bool* busy, std::string* error) {
    *busy = false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    *busy = errno == EWOULDBLOCK || errno == EINTR;
    *error = std::strerror(errno);
    return false;
}

void Unlock(int fd, void**) {
    flock(fd, LOCK_UN);
}

std::string ErrorText(int errnum) {
    return std::strerror(errnum);
}

}  // namespace records::fileops
