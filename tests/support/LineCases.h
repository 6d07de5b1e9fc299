#pragma once
// Line settings every port backend must take and report back, whatever stands behind it.
// 0x1F asks for even parity, which a pseudo-terminal drops: still a success.

struct LineCase {
    int code;  // baud code of the table
    int mode;  // line mode word
    long rate;
    bool twoStop;
    bool customRate = false;  // no standard rate constant on Linux (termios2 sets it)
};

inline constexpr LineCase kLineCases[] = {
    {12, 0x03, 9600, false},
    {13, 0x07, 19200, true},
    {16, 0x1F, 115200, true},
    {11, 0x03, 7200, false, true},
};

// Codes and mode words every backend refuses: no such baud code, a parity field the mode
// word does not define, bits beyond the word.
struct BadLineCase {
    int code;
    int mode;
};
inline constexpr BadLineCase kBadLineCases[] = {{99, 0x03}, {12, 0x13}, {12, 0x43}};
