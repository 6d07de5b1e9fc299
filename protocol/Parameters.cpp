/*
 * Describes the module's registers in constant tables and converts values by what each row says. A
 * typed value goes through EncodeText, which parses it, encodes it and finally asks ModuleAccepts;
 * a raw register value becomes text in ValueText. The lookups return pointers into the tables,
 * which live as long as the program. The restart and reset commands stand apart from the main
 * table, so All and Find do not yield them.
 */
#include "Parameters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "Module1.h"
#include "Registers.h"

namespace Parameters {
namespace {

using namespace std::string_view_literals;

// The window's list of the module's baud codes. 0 and 1 are not rates at all; the console
// cannot open a port at 43000 or 56000, so a module set to either would be lost to it.
constexpr Entry kBaud[] = {
    {"不支持", "code0", false, false},       {"不支持", "code1", false, false},
    {"1200", "1200", true, true, 1200},      {"2400", "2400", true, true, 2400},
    {"4800", "4800", true, true, 4800},      {"9600", "9600", true, true, 9600},
    {"19200", "19200", true, true, 19200},   {"38400", "38400", true, true, 38400},
    {"43000", "43000", false, false, 43000}, {"56000", "56000", false, true, 56000},
    {"57600", "57600", true, true, 57600},   {"115200", "115200", true, true, 115200},
};
// In these lists the position is the register code, because EntryOf indexes them with the raw
// value: inserting or reordering an entry changes what is sent. Names must stay lower case, since
// EncodeText lowers the typed text before comparing.
constexpr Entry kStopBits[] = {{"1.0", "1", true, true}, {"2.0", "2", true, true}};
constexpr Entry kParity[] = {
    {"NONE", "none", true, true}, {"ODD", "odd", true, true},     {"EVEN", "even", true, true},
    {"MASK", "mark", true, true}, {"SPACE", "space", true, true},
};
constexpr Entry kLedMode[] = {
    {"关闭", "off", true, true}, {"模式1", "mode1", true, true}, {"模式2", "mode2", true, true}};
constexpr Entry kProtocol[] = {{"协议1", "1", true, true}, {"协议2", "2", true, true}};

// For rows without a code list; EntryOf finds nothing in it for any code.
constexpr std::span<const Entry> kNone{};

using R = Reading;
using W = Write;

// Limits are in raw register units, so -128 and 127 on the offset rows mean -12.8 and 12.7. The
// lookups stop at the first match, so keys, registers and non-zero kinds should stay unique. The
// baud row must remain, because RateOfCode and CodeOfRate use it without a null test.
constexpr Row kRows[] = {
    {"temperature", Registers::Temperature, 2, R::TenthsOrError, W::None, kNone, -32768, 32767, 0,
     "实时温度(℃)", "实时温度", "°C", "live temperature"},
    {"humidity", Registers::Humidity, 3, R::TenthsOrError, W::None, kNone, -32768, 32767, 0,
     "实时湿度(%RH)", "实时湿度", "%RH", "live relative humidity"},
    {"station", Registers::StationAddress, 9, R::Word, W::Station, kNone, 1, 247, 0, "站地址设置",
     "站地址", "", "station address", true},
    {"baud", Registers::BaudCode, 10, R::Code, W::Code, kBaud, 0, 11, 0, "波特率", "波特率", "baud",
     "line rate", true},
    {"stop_bits", Registers::StopBitsCode, 50, R::Code, W::Code, kStopBits, 0, 1, 0, "停止位",
     "停止位", "", "stop bits", true},
    {"parity", Registers::ParityCode, 51, R::Code, W::Code, kParity, 0, 4, 0, "校验", "校验", "",
     "parity", true},
    {"update_time", Registers::UpdateTime, 32, R::Word, W::Word, kNone, 0, 65535, 0,
     "温度更新时间(秒）", "温度更新时间", "s", "temperature update time"},
    {"interval", Registers::AutoSendInterval, 37, R::Word, W::Word, kNone, 0, 65535, 0,
     "自动发送时间间隔（S）", "自动发送时间间隔", "s", "auto-send interval (0: auto-send off)"},
    {"temperature_offset", Registers::TemperatureOffset, 31, R::Tenths, W::Tenths, kNone, -128, 127,
     0, "温度偏移值设置", "温度偏移值", "°C", "temperature offset"},
    {"humidity_offset", Registers::HumidityOffset, 30, R::Tenths, W::Tenths, kNone, -128, 127, 0,
     "湿度偏移值设置", "湿度偏移值", "%RH", "humidity offset"},
    {"led", Registers::LedSwitch, 33, R::Switch, W::Switch, kNone, 0, 1, 0, "LED灯设置", "LED灯",
     "", "LED switch"},
    {"led_mode", Registers::LedFlashMode, 34, R::Code, W::Code, kLedMode, 0, 2, 0,
     "通信LED闪模式设置", "通信LED闪模式", "",
     "communication LED: off, mode1 flashes on any data, mode2 on valid data"},
    {"auto_send", Registers::AutoSendSwitch, 35, R::Switch, W::Switch, kNone, 0, 1, 0,
     "自动发送功能", "自动发送功能", "", "auto-send switch"},
    {"protocol", Registers::AutoSendProtocol, 36, R::Code, W::Code, kProtocol, 0, 1, 0,
     "自动发送协议", "自动发送协议", "", "auto-send protocol"},
    {"random_id", Registers::RandomId, 8, R::Word, W::None, kNone, 0, 65535, 0, "ID", "ID", "",
     "random ID (it may repeat)"},
};

// The lower and upper limits are both the command code, so ModuleAccepts passes that one value.
// Its kind is 0, which FindKind answers with nullptr, so this row is reached through Restart or
// FindRegister.
constexpr Row kRestart{"restart",
                       Registers::Restart,
                       0,
                       R::Echo,
                       W::Command,
                       kNone,
                       Registers::RestartCode,
                       Registers::RestartCode,
                       Registers::RestartCode,
                       "重启模块",
                       "重启模块",
                       "",
                       "restart the module"};
// Unlike the restart row this one has a kind of its own, 7, and FindKind tests for it before it
// looks at the table.
constexpr Row kReset{"reset",
                     Registers::ResetComm,
                     7,
                     R::Echo,
                     W::Command,
                     kNone,
                     Registers::ResetCode,
                     Registers::ResetCode,
                     Registers::ResetCode,
                     "复位通信参数",
                     "复位通信参数",
                     "",
                     "reset to 9600 8N1, station 1 (within 2 s of power-up)"};

// Halves go to the even neighbour, as the window's number text rounds.
std::optional<long long> Whole(double number) {
    if (!std::isfinite(number))
        return std::nullopt;
    const double r = std::nearbyint(number);
    // Keeps the cast to long long defined; anything this large is far outside a register anyway.
    if (r < -1e15 || r > 1e15)
        return std::nullopt;
    return static_cast<long long>(r);
}

// Takes the optional from Whole directly, so a number that could not be rounded fails here too.
// The cast keeps the value only while lo and hi lie within 0 .. 65535.
std::optional<std::uint16_t> InRange(std::optional<long long> v, long long lo, long long hi) {
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::optional<double> ParseDecimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // from_chars takes no leading '+'; a lone sign or blank is not a number either.
    double value = 0;
    // The fixed format takes no exponent: "1e3" stops at the e and the test of end then refuses
    // it. The words inf and nan can still parse, and are turned away later by the whole-number
    // test or by Whole and ScaleTenths.
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // of UTF-8 text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string RangeText(const Row& row) {
    // Limits of a tenths row are shown as the user types them, "-12.8 .. 12.7" and not "-128 ..
    // 127".
    if (row.reading == R::Tenths)
        return TenthsDecimal(static_cast<std::int16_t>(row.min)) + " .. " +
               TenthsDecimal(static_cast<std::int16_t>(row.max));
    return std::to_string(row.min) + " .. " + std::to_string(row.max);
}

}  // namespace

std::span<const Row> All() {
    return kRows;
}
const Row& Restart() {
    return kRestart;
}
const Row& Reset() {
    return kReset;
}

// Matches the key exactly, letter case included, and gives nullptr for "restart" and "reset".
const Row* Find(std::string_view key) {
    for (const Row& row : kRows)
        if (row.key == key)
            return &row;
    return nullptr;
}

// The commands are looked at first, so they would win over a table row with the same register.
const Row* FindRegister(std::uint16_t reg) {
    for (const Row* row : {&kRestart, &kReset})
        if (row->reg == reg)
            return row;
    for (const Row& row : kRows)
        if (row.reg == reg)
            return &row;
    return nullptr;
}

const Row* FindKind(std::int32_t kind) {
    if (kind == kReset.kind)
        return &kReset;
    // Has to come before the loop and stands for no row at all, although the restart row carries
    // kind 0.
    if (kind == 0)
        return nullptr;
    for (const Row& row : kRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

bool Readable(const Row& row) {
    return row.reading != R::Echo;
}

// Gives the raw register pattern but does not apply the row's min and max. Station takes 0 .. 255
// here while its row says 1 .. 247, and tenths may fill the whole signed 16-bit range. EncodeText
// adds ModuleAccepts for the narrower check.
std::optional<std::uint16_t> EncodeNumber(const Row& row, double number) {
    switch (row.write) {
        case W::None:
            return std::nullopt;
        case W::Word:
            return InRange(Whole(number), 0, 65535);
        case W::Station:
            return InRange(Whole(number), 0, 255);
        case W::Switch:
            return InRange(Whole(number), 0, 1);
        case W::Tenths: {
            const auto t = Module1::ScaleTenths(number);
            if (!t)
                return std::nullopt;
            // Negative tenths travel as two's complement: -1.5 becomes -15 and then FFF1.
            return static_cast<std::uint16_t>(*t);
        }
        case W::Code: {
            // The number is the code itself and not the rate: for baud, 5 selects 9600, 8 is
            // refused as not settable and 12 is past the end of the list.
            const auto code = InRange(Whole(number), 0, 65535);
            const Entry* entry = code ? EntryOf(row, *code) : nullptr;
            if (!entry || !entry->settable)
                return std::nullopt;
            return code;
        }
        // The number is ignored; a command row has one fixed value to send.
        case W::Command:
            return row.command;
    }
    return std::nullopt;
}

// Differs from EncodeNumber only for word rows, whose upper limit is kWindowWordMax instead of
// 65535.
std::optional<std::uint16_t> EncodeWindowNumber(const Row& row, double number) {
    if (row.write == W::Word)
        return InRange(Whole(number), 0, kWindowWordMax);
    return EncodeNumber(row, number);
}

// On failure the reason goes to error, which may be null; on success error is left untouched.
std::optional<std::uint16_t> EncodeText(const Row& row, std::string_view text, std::string* error) {
    const auto fail = [&](std::string why) -> std::optional<std::uint16_t> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    const std::string quoted = "'" + std::string(text) + "'";
    if (row.write == W::None || row.write == W::Command)
        return fail("cannot be written");

    std::optional<std::uint16_t> raw;
    if (row.write == W::Code) {
        // Codes are matched by name, so for baud "9600" gives 5 while "5" is refused. An entry
        // that exists but cannot be set gets its own reason, before the general message below.
        const std::string wanted = Lower(text);
        for (std::size_t i = 0; i < row.entries.size(); ++i) {
            if (row.entries[i].name != wanted)
                continue;
            if (!row.entries[i].settable)
                return fail(quoted +
                            " is refused: this console cannot open a port at that rate, so the "
                            "module would be out of its reach");
            raw = static_cast<std::uint16_t>(i);
        }
        if (!raw)
            return fail(quoted + " is not one of " + AcceptsText(row));
    } else if (row.write == W::Switch) {
        const std::string wanted = Lower(text);
        if (wanted == "on" || wanted == "1")
            raw = 1;
        else if (wanted == "off" || wanted == "0")
            raw = 0;
        else
            return fail(quoted + " is not one of on|off");
    } else {
        const auto number = ParseDecimal(text);
        if (!number)
            return fail(quoted + " is not a number");
        // Whole would quietly turn "2.5" into 2, so fractions are refused while the text is still
        // known. Tenths rows are exempt and round instead: "1.25" becomes 12.
        if (row.write != W::Tenths && *number != std::floor(*number))
            return fail(quoted + " is not a whole number");
        raw = EncodeNumber(row, *number);
    }
    // Both failures share one message: 70000 for a word row has no encoding at all, while 250 for
    // the station encodes but lies above 247.
    if (!raw || !ModuleAccepts(row, *raw))
        return fail(quoted + " is outside " + AcceptsText(row));
    return raw;
}

bool ModuleAccepts(const Row& row, std::uint16_t raw) {
    if (row.write == W::None)
        return false;
    // Code rows go by the entry's module flag, not by min and max or the settable flag, so a code
    // that EncodeText refuses to set can still count as valid for the module.
    if (row.reading == R::Code) {
        const Entry* entry = EntryOf(row, raw);
        return entry && entry->module;
    }
    // A tenths value needs its sign back before the comparison: FFF1 is -15 and in range, but read
    // as 65521 it would exceed 127.
    const std::int32_t v = row.reading == R::Tenths ? static_cast<std::int16_t>(raw) : raw;
    return v >= row.min && v <= row.max;
}

const Entry* EntryOf(const Row& row, std::uint16_t code) {
    return code < row.entries.size() ? &row.entries[code] : nullptr;
}

// Returns 0 for a code past the list or one the module does not take, so callers can treat 0 as no
// rate.
int RateOfCode(std::uint16_t code) {
    const Entry* entry = EntryOf(*FindRegister(Registers::BaudCode), code);
    return entry && entry->module ? entry->rate : 0;
}

int CodeOfRate(int rate) {
    const std::span<const Entry> list = FindRegister(Registers::BaudCode)->entries;
    // The test for rate > 0 makes zero and negative rates end in -1 whatever the list holds. 9600
    // gives 5, the inverse of RateOfCode.
    for (std::size_t code = 0; code < list.size(); ++code)
        if (rate > 0 && list[code].module && list[code].rate == rate)
            return static_cast<int>(code);
    return -1;
}

std::string TenthsText(std::int16_t v) {
    // Widened to int first, since the magnitude of -32768 does not fit 16 bits. The sign is kept
    // apart because -5 / 10 is 0 and would lose it: -5 gives "-.5", 120 gives "12" and 123 gives
    // "12.3".
    const int magnitude = std::abs(static_cast<int>(v));
    std::string text = v < 0 ? "-" : "";
    if (magnitude % 10 == 0)
        return text + std::to_string(magnitude / 10);
    if (magnitude >= 10)
        text += std::to_string(magnitude / 10);
    return text + "." + std::to_string(magnitude % 10);
}

std::string TenthsDecimal(std::int16_t v) {
    const std::string text = TenthsText(v);
    const auto dot = text.find('.');
    // Puts a zero before a point that has no digit in front of it: ".5" becomes "0.5" and "-.5"
    // becomes "-0.5". "1.5" also has its point at index 1, hence the test for the minus sign.
    return dot == 0 || (dot == 1 && text[0] == '-') ? text.substr(0, dot) + "0" + text.substr(dot)
                                                    : text;
}

std::string ValueText(const Row& row, std::uint16_t raw) {
    switch (row.reading) {
        case R::TenthsOrError:
            // The error marker is compared as a signed value and before formatting, or it would be
            // shown as a measurement.
            if (static_cast<std::int16_t>(raw) == Registers::ErrorValue)
                return "error";
            return TenthsDecimal(static_cast<std::int16_t>(raw));
        case R::Tenths:
            return TenthsDecimal(static_cast<std::int16_t>(raw));
        case R::Word:
        case R::Echo:
            return std::to_string(raw);
        case R::Switch:
            if (raw <= 1)
                return raw ? "on" : "off";
            return "unknown (" + std::to_string(raw) + ")";
        case R::Code:
            // Entries that cannot be set are named too, because this shows what the register
            // holds, not what may be written.
            if (const Entry* entry = EntryOf(row, raw))
                return std::string(entry->name);
            return "unknown (" + std::to_string(raw) + ")";
    }
    return std::to_string(raw);
}

std::string AcceptsText(const Row& row) {
    switch (row.write) {
        case W::None:
            return "read-only";
        case W::Command:
            return "command";
        case W::Switch:
            return "on|off";
        case W::Code: {
            std::string out;
            for (const Entry& e : row.entries) {
                // Only names that EncodeText would take are listed, so the stop bits give "1|2"
                // and the baud list leaves out 43000 and 56000.
                if (!e.settable)
                    continue;
                if (!out.empty())
                    out += "|";
                out += e.name;
            }
            return out;
        }
        case W::Word:
        // Uses the row's own limits, so the station shows "1 .. 247" and not the wider range of
        // EncodeNumber.
        case W::Station:
        case W::Tenths:
            return RangeText(row);
    }
    return {};
}

}  // namespace Parameters
