#pragma once
// What a row file needs of the system, one file per platform (the loops over the single calls
// in FileOps.cpp). Descriptors are the C runtime's (POSIX, or _wopen's on Windows); paths are
// the system's bytes (UTF-8 on Windows).

#include <cstdint>
#include <optional>
#include <string>

namespace records::fileops {

// Opens path to read and append. An existing path must be a regular file reached without a
// symbolic link; a missing one is created, never through a dangling link. Nothing blocks: a
// FIFO or a device is refused at once. -1 with the message in *error (no path in it).
int Open(const std::string& path, bool* created, std::string* error);
void Close(int fd);
// Whether path still names the file open at fd (false when it names another or none).
bool SameFile(int fd, const std::string& path);
// Removes path when it still names the file open at fd.
void RemoveIfSame(int fd, const std::string& path);

std::int64_t Size(int fd);  // -1 on failure

// What the system says of the file at path, a link followed; none when there is no such file.
struct PathInfo {
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;  // since 1970 UTC
    std::int64_t changedMs = 0;   // of its node (Windows: its last write)
};
std::optional<PathInfo> Stat(const std::string& path);
// One read at offset, one write at the end: the bytes done (0: the end of the file, or none
// taken), -1 on failure with errno; an interrupted call is made again.
long ReadSomeAt(int fd, std::int64_t offset, char* buf, std::size_t n);
long WriteSome(int fd, const char* buf, std::size_t n);
// Up to n bytes from offset into *out; false on failure.
bool ReadAt(int fd, std::int64_t offset, std::size_t n, std::string* out);
// All of text at the end; false when the system took less (errno says why).
bool WriteAtEnd(int fd, const std::string& text);
bool Cut(int fd, std::int64_t size);
bool Sync(int fd);
// A second descriptor of the same open file, -1 on failure.
int Duplicate(int fd);

// Makes the file at path hold text instead, so that at every moment, a kill or a power loss
// included, it holds either all of what it held or all of text: a new file written and
// synced beside it is renamed over it (locked first when locked says the old one is), and *fd
// becomes its descriptor. False with errno, the file as it was; ENOTSUP where that cannot be
// done at all (Windows, where an open file cannot be renamed over) and EACCES where the
// folder takes no new file.
bool ReplaceBeside(int* fd, const std::string& path, const std::string& text, bool locked);

// Small files that are written whole (a cache's): up to max bytes of the regular file at path
// (false when there is none, or it is no regular file: a FIFO never blocks the reader);
// path made to hold text, so that a kill or a power loss leaves it as it was or as it is now
// (a new file of a name of its own, synced, renamed over it), with the folders it needs;
// path removed.
bool ReadWhole(const std::string& path, std::size_t max, std::string* text);
bool WriteWhole(const std::string& path, const std::string& text);
void Remove(const std::string& path);

// An exclusive lock that other runs respect (flock; on Windows a lock file beside it,
// path + ".lock", whose handle *held keeps). Does not wait: false with *busy when another run
// holds it, false with *busy false and the system's words in *error when it cannot be taken.
bool TryLock(int fd, const std::string& path, void** held, bool* busy, std::string* error);
void Unlock(int fd, void** held);

// The system's words for errno (or the last Windows error where errno says nothing).
std::string ErrorText(int errnum);

}  // namespace records::fileops
