#pragma once
// A pseudo-terminal pair for real-port tests: the test plays the device on the master side;
// the console opens the slave by its path. A slave descriptor is kept open so that the line
// settings the console applied can be read back and the pair lives on between the console's
// opens and closes.

#include <termios.h>

#include <optional>
#include <string>

#include "Module1.h"

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    // The slave's device path (/dev/pts/N).
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    // Writes all bytes to the master side (the console reads them); false on failure.
    bool Write(const ByteArray& bytes);
    // Bytes the console wrote, waiting up to timeoutMs for at least want bytes.
    ByteArray Read(std::size_t want, int timeoutMs);
    // The line settings in force on the slave side.
    std::optional<termios> SlaveTermios() const;
    // The adapter goes away: the console's reads fail from now on.
    void CloseMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};
