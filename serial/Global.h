#pragma once
// The baud-rate table: rate in bit/s to the serial library's baud code, fixed at build time.

#include <array>
#include <cstdint>

namespace Global {

struct BaudRow {
    long rate;
    std::int16_t code;
};

inline constexpr int kBaudRows = 20;
inline constexpr std::array<BaudRow, kBaudRows> kBaudTable = {{
    {50, 0},     {75, 1},     {110, 2},     {134, 3},     {150, 4},     {300, 5},     {600, 6},
    {1200, 7},   {1800, 8},   {2400, 9},    {4800, 10},   {7200, 11},   {9600, 12},   {19200, 13},
    {38400, 14}, {57600, 15}, {115200, 16}, {230400, 17}, {460800, 18}, {921600, 19},
}};

// The code of rate, or -1 when the table has no such rate.
constexpr std::int16_t GetBaudCode(long rate) {
    for (const BaudRow& row : kBaudTable)
        if (row.rate == rate)
            return row.code;
    return -1;
}

// The rate of a code, or -1 (for the backends).
constexpr long GetBaudRate(int code) {
    for (const BaudRow& row : kBaudTable)
        if (row.code == code)
            return row.rate;
    return -1;
}

}  // namespace Global
