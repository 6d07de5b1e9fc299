#pragma once
// What the command line needs of the system beyond Qt Core, one file per platform.

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// Calls handler on Ctrl-C and on a request to end (SIGINT, SIGTERM), without restarting a
// read of the terminal that the handler interrupts.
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

}  // namespace cli
