#pragma once
// The module's register map as the window uses it: one row per request kind that fills a
// display. The Read buttons and the reply decoding are driven from this table.

#include <cstdint>

#include "Registers.h"

namespace RegisterMap {

// The control a row clears before its request and fills from the reply.
enum class Display {
    None,
    CH1,
    RH,
    random_ID,
    fhGPRSaddr,
    bt,
    RH_OFFSET,
    just1,
    zhsj,
    LEDEN,
    LEDMS,
    autosenden,
    protocol,
    SNEDTIME,
    usart_stop,
    usart_PS,
};

// How the reply's value bytes turn into what the display shows.
enum class Show {
    TenthsOrError,  // signed tenths from bytes 3, 4; the module's error value shows "错误"
    Tenths,         // signed tenths from bytes 3, 4
    Word,           // unsigned 16-bit from bytes 3, 4
    LowByte,        // byte 4 alone: the module keeps these below 256
    ListIndex,      // byte 4 as the list's index
    Indicator,      // byte 4 * 255 as a fill colour
    ResetEcho,      // "复位成功" when bytes 4, 5 are the reset code
};

struct Row {
    std::int32_t kind;
    std::uint16_t reg;
    const char* readText;  // fixed text after the address prefix; nullptr: no Read button
    Display display;
    Show show;
};

inline constexpr Row kRows[] = {
    {2, Registers::Temperature, " 03 00 00 00 01", Display::CH1, Show::TenthsOrError},
    {3, Registers::Humidity, " 03 00 0B 00 01", Display::RH, Show::TenthsOrError},
    {7, Registers::ResetComm, nullptr, Display::None, Show::ResetEcho},
    {8, Registers::RandomId, " 03 00 21 00 01", Display::random_ID, Show::Word},
    {9, Registers::StationAddress, " 03 00 01 00 01", Display::fhGPRSaddr, Show::Word},
    {10, Registers::BaudCode, " 03 00 03 00 01", Display::bt, Show::ListIndex},
    {30, Registers::HumidityOffset, " 03 00 05 00 01", Display::RH_OFFSET, Show::Tenths},
    {31, Registers::TemperatureOffset, " 03 00 04 00 01", Display::just1, Show::Tenths},
    {32, Registers::UpdateTime, " 03 00 02 00 01", Display::zhsj, Show::LowByte},
    {33, Registers::LedSwitch, " 03 00 06 00 01", Display::LEDEN, Show::Indicator},
    {34, Registers::LedFlashMode, " 03 00 07 00 01", Display::LEDMS, Show::ListIndex},
    {35, Registers::AutoSendSwitch, " 03 00 0E 00 01", Display::autosenden, Show::Indicator},
    {36, Registers::AutoSendProtocol, " 03 00 10 00 01", Display::protocol, Show::ListIndex},
    {37, Registers::AutoSendInterval, " 03 00 0F 00 01", Display::SNEDTIME, Show::LowByte},
    {50, Registers::StopBitsCode, " 03 00 08 00 01", Display::usart_stop, Show::ListIndex},
    {51, Registers::ParityCode, " 03 00 09 00 01", Display::usart_PS, Show::ListIndex},
};

// The row of a request kind; nullptr for kinds whose replies are only logged.
constexpr const Row* FindKind(std::int32_t kind) {
    for (const Row& row : kRows)
        if (row.kind == kind) return &row;
    return nullptr;
}

// Write commands: fixed text after the address prefix, value pairs appended by the helpers.
namespace Write {
inline constexpr const char* StationAddress = " 06 00 01 ";
inline constexpr const char* UpdateTime = " 06 00 02 ";
inline constexpr const char* BaudCode = " 06 00 03 00 ";
inline constexpr const char* TemperatureOffset = " 06 00 04 ";
inline constexpr const char* HumidityOffset = " 06 00 05 ";
inline constexpr const char* LedOn = " 06 00 06 00 01";
inline constexpr const char* LedOff = " 06 00 06 00 00";
inline constexpr const char* LedFlashMode = " 06 00 07 00 ";
inline constexpr const char* StopBits = " 06 00 08 00 ";
inline constexpr const char* Parity = " 06 00 09 00 ";
inline constexpr const char* AutoSendOn = " 06 00 0E 00 01";
inline constexpr const char* AutoSendOff = " 06 00 0E 00 00";
inline constexpr const char* AutoSendInterval = " 06 00 0F ";
inline constexpr const char* AutoSendProtocol = " 06 00 10 00 ";
inline constexpr const char* Restart = " 06 00 25 ";
inline constexpr const char* ResetComm = " 06 01 09 ";
}  // namespace Write

}  // namespace RegisterMap
