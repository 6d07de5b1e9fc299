#pragma once
// What the command line needs of the system beyond Qt Core, one file per platform.

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// Calls handler on Ctrl-C and on every request to end (SIGINT, SIGTERM, SIGHUP; on Windows
// also Ctrl-Break and the console window closing), without restarting a read of the terminal
// that the handler interrupts. A closed pipe on standard output (SIGPIPE) does not end the
// program: the write fails and the command ends as at Ctrl-C.
void CatchInterrupts(void (*handler)(int));
// Sleeps up to us microseconds (a signal may end it sooner).
void SleepSliceUs(std::int64_t us);
// Flushes f and has the system write it to the disk.
bool SyncToDisk(std::FILE* f);
// Whether a --port value outside the port map names a serial device of this system.
bool IsLocalDevice(const std::string& path);
// Whether bytes on this local device take their line time: a serial port does, a
// pseudo-terminal (where the simulated module sits) passes them at once.
bool LineIsTimed(const std::string& device);

// Files of rows (reports, logs), written past the C library's buffer so that a failed write
// leaves nothing behind that a later flush could add.
// The size of the file of f, or -1.
std::int64_t FileSize(std::FILE* f);
// Writes all of text at the end of f (opened to append); false when the system took less.
bool WriteAtEnd(std::FILE* f, const std::string& text);
// Cuts the file of f back to size bytes.
bool CutFile(std::FILE* f, std::int64_t size);

// An exclusive lock that other runs respect, on the file f opened from path (flock; on
// Windows a lock file beside it, path + ".lock"). TryLock does not wait: false when another
// run holds it, and then *busy is true; false with *busy false when it cannot be taken at all
// (with the system's words in *error).
bool TryLockFile(std::FILE* f, const std::string& path, bool* busy, std::string* error);
void UnlockFile(std::FILE* f, const std::string& path);

}  // namespace cli
