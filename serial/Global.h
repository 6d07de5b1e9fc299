#pragma once
// The baud-rate table: rate in bit/s (as decimal text) to the serial library's baud code.

#include <array>
#include <cstdint>
#include <string>

namespace Global {

inline constexpr int kBaudRows = 20;
extern std::array<std::string, kBaudRows> BaudRates;
extern std::array<std::int16_t, kBaudRows> BaudCodes;

// Fills the tables on the first call of the run; later calls return at once.
void InitBaudTable();
// The code of rate, or -1 when the table has no such rate.
std::int16_t GetBaudCode(long rate);
// The rate of a code, or -1 (for the termios backend).
long GetBaudRate(int code);

}  // namespace Global
