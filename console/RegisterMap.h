#pragma once
// The module's register map as the window uses it: one row per request kind that fills a
// display. The Read buttons and the reply decoding are driven from this table.

#include <QString>
#include <cstdint>

#include "Module1.h"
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
    ListIndex,      // byte 4 as the list's index
    Indicator,      // byte 4 * 255 as a fill colour
    ResetEcho,      // "复位成功" when bytes 4, 5 are the reset code
};

struct Row {
    std::int32_t kind;
    std::uint16_t reg;
    bool readable;  // the panel has a Read button for this register
    Display display;
    Show show;
};

inline constexpr Row kRows[] = {
    {2, Registers::Temperature, true, Display::CH1, Show::TenthsOrError},
    {3, Registers::Humidity, true, Display::RH, Show::TenthsOrError},
    {7, Registers::ResetComm, false, Display::None, Show::ResetEcho},
    {8, Registers::RandomId, true, Display::random_ID, Show::Word},
    {9, Registers::StationAddress, true, Display::fhGPRSaddr, Show::Word},
    {10, Registers::BaudCode, true, Display::bt, Show::ListIndex},
    {30, Registers::HumidityOffset, true, Display::RH_OFFSET, Show::Tenths},
    {31, Registers::TemperatureOffset, true, Display::just1, Show::Tenths},
    {32, Registers::UpdateTime, true, Display::zhsj, Show::Word},
    {33, Registers::LedSwitch, true, Display::LEDEN, Show::Indicator},
    {34, Registers::LedFlashMode, true, Display::LEDMS, Show::ListIndex},
    {35, Registers::AutoSendSwitch, true, Display::autosenden, Show::Indicator},
    {36, Registers::AutoSendProtocol, true, Display::protocol, Show::ListIndex},
    {37, Registers::AutoSendInterval, true, Display::SNEDTIME, Show::Word},
    {50, Registers::StopBitsCode, true, Display::usart_stop, Show::ListIndex},
    {51, Registers::ParityCode, true, Display::usart_PS, Show::ListIndex},
};

// The row of a request kind; nullptr for kinds whose replies are only logged.
constexpr const Row* FindKind(std::int32_t kind) {
    for (const Row& row : kRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// Command texts after the address prefix, built from the register numbers the module shares.
// A 16-bit value as two hex pairs, high byte first.
inline QString Word(std::uint16_t value) {
    return QString::fromStdString(Module1::EncodeWord(static_cast<std::int16_t>(value)));
}
// A read of one holding register: " 03 HH LL 00 01".
inline QString ReadText(std::uint16_t reg) {
    return QStringLiteral(" 03 ") + Word(reg) + QStringLiteral(" 00 01");
}
// A write of one register, up to its value pairs: " 06 HH LL ".
inline QString WriteText(std::uint16_t reg) {
    return QStringLiteral(" 06 ") + Word(reg) + QStringLiteral(" ");
}

}  // namespace RegisterMap
