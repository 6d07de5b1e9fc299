#pragma once
// A pseudo-terminal pair for real-port tests: the test plays the device on the master side;
// the console (or libmodbus) opens the slave by its path. A slave descriptor is kept open so
// that another program's close never makes the master fail with EIO, the line settings it
// applied can be read back, and the pair lives on between its opens and closes. That
// descriptor is never read: whoever opened the slave must get every byte.
// Plain C++, no Qt, so that Qt-free tests and the benchmarks share it.

#include <termios.h>

#include <optional>
#include <string>

#include "Module1.h"

class Pty {
public:
    // Opens the pair at once, both sides raw and the master non-blocking; see Ok() and Error().
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    // Why the pair could not be opened.
    const std::string& Error() const { return error_; }
    // The slave's device path (/dev/pts/N).
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    int SlaveFd() const { return slave_; }

    // Writes all bytes to the master side (the console reads them); false on failure.
    bool Write(const ByteArray& bytes);
    // Bytes the console wrote, waiting up to timeoutMs for at least want bytes.
    ByteArray Read(std::size_t want, int timeoutMs);
    // The line settings in force on the slave side.
    std::optional<termios> SlaveTermios() const;
    // The adapter goes away: the console's reads fail from now on.
    void CloseMaster();
    // Both sides; the terminal disappears.
    void Close();

private:
    bool Fail(const std::string& what);

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string error_;
};
