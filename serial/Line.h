#pragma once
// The line settings as a device sets them: sio_ioctl's baud code and packed mode bits,
// decoded once by the port layer, so that no backend reads the bits itself.

#include <optional>

namespace serial {

enum class Parity { None, Odd, Even, Mark, Space };

struct Line {
    long rate = 9600;  // bit/s, a rate of the baud table
    int dataBits = 8;  // 5 to 8
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2
};

// The line of a baud-table code and mode bits; nullopt when the code is not in the table or
// the bits are not a mode.
std::optional<Line> LineOf(int baud, int mode);
// The mode bits of a line (its rate aside).
int ModeOf(const Line& line);

}  // namespace serial
