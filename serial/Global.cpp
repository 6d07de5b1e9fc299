/*
 * Maps line rates to codes and back through two parallel arrays, filled at the first lookup.
 * Lookups parse the texts in BaudRates, not kRates, so they follow what the arrays hold at that
 * moment. Both return -1 when nothing matches.
 */
#include "Global.h"

#include <charconv>

namespace Global {

std::array<std::string, kBaudRows> BaudRates;
std::array<std::int16_t, kBaudRows> BaudCodes;

namespace {
bool filled = false;
}

void InitBaudTable() {
    // Without this, each lookup would refill the arrays and undo changes made to them since.
    if (filled)
        return;
    static constexpr long kRates[kBaudRows] = {50,    75,    110,    134,    150,    300,   600,
                                               1200,  1800,  2400,   4800,   7200,   9600,  19200,
                                               38400, 57600, 115200, 230400, 460800, 921600};
    for (int i = 0; i < kBaudRows; ++i) {
        BaudRates[i] = std::to_string(kRates[i]);
        // The code is the row number: 9600 stands in row 12, so its code is 12.
        BaudCodes[i] = static_cast<std::int16_t>(i);
    }
    filled = true;
}

std::int16_t GetBaudCode(long rate) {
    InitBaudTable();
    for (int i = 0; i < kBaudRows; ++i) {
        const std::string& text = BaudRates[i];
        long value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be a number: "9600x" would not match 9600.
        if (ec == std::errc() && end == text.data() + text.size() && value == rate)
            return BaudCodes[i];
    }
    return -1;
}

long GetBaudRate(int code) {
    InitBaudTable();
    for (int i = 0; i < kBaudRows; ++i) {
        if (BaudCodes[i] != code)
            continue;
        long value = 0;
        const std::string& text = BaudRates[i];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() ? value : -1;
    }
    return -1;
}

}  // namespace Global
