#pragma once
// What the other side of the terminal set up: the exact rate, also for rates without a Bxxx
// constant (7200), which only termios2 reports.

namespace sim {

struct LineSettings {
    int baudRate = 0;
    int stopBits = 1;
    bool parity = false;  // a parity bit per character, whatever its kind
};

// False when fd is not a terminal.
bool ReadLineSettings(int fd, LineSettings& out);

}  // namespace sim
