#pragma once
// What the command line needs of the system beyond Qt Core, one file per platform.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Calls handler on Ctrl-C and on every request to end (SIGINT, SIGTERM, SIGHUP; on Windows
// also Ctrl-Break and the console window closing), without restarting a read of the terminal
// that the handler interrupts. A closed pipe on standard output (SIGPIPE) does not end the
// program: the write fails and the command ends as at Ctrl-C.
void CatchInterrupts(void (*handler)(int));
// SIGHUP (POSIX only) calls handler instead of ending the run as CatchInterrupts has it: the
// service reopens its log files.
void CatchHangup(void (*handler)(int));
// Sleeps up to us microseconds (a signal may end it sooner).
void SleepSliceUs(std::int64_t us);
// Whether a --port value outside the port map names a serial device of this system.
bool IsLocalDevice(const std::string& path);

// The program's arguments after its name, in UTF-8: on Windows from the UTF-16 command line
// (argv holds them in the system's code page, where a name like 温度.csv has become "??.csv").
std::vector<std::string> CommandArguments(int argc, char** argv);

// Standard output and error as the system's console wants them: on Windows a console takes
// UTF-16 (WriteConsoleW), whatever its code page; pipes and files get UTF-8 everywhere.
void SetUpConsoleOutput();

// --port as this platform names its devices, for the help: the value's name and the text.
extern const std::string_view kPortValue;
extern const std::string_view kPortHelp;

// The platform's words for what the port layer reports, as its users know them.
struct PlatformWords {
    const char* notADevice;  // a --port value or "Ports" entry that names no device
    const char* permission;  // the user may not open the device
    const char* gone;        // the device is not there (any more)
};
const PlatformWords& Words();
// Whether bytes on this local device take their line time: a serial port does, a
// pseudo-terminal (where the simulated module sits) passes them at once.
bool LineIsTimed(const std::string& device);

}  // namespace cli
