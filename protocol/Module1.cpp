/*
 * Turns spaced hex text into bytes and back, and computes and checks the CRC that closes a frame.
 * BuildFrame parses the command text with GetByteArrForHexString and hands the bytes to WithCRC,
 * which has GetCRC fold them one at a time through AddToCRC. CheckCRC runs the same sum over a
 * frame that already carries its CRC. The remaining functions convert register values and number
 * lists. Nothing here keeps state beyond constant tables, and unusable input comes back as nullopt
 * or false.
 */
#include "Module1.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace Module1 {
namespace {

// Byte-wise table of the reflected polynomial 0xA001; identical results to the bit loop.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            // The sum runs lowest bit first, so each step shifts right and applies the polynomial
            // only when a 1 drops out. For i = 1 the eight steps give A001, F001, D801, CC01,
            // C601, C301, C181 and C0C1, so table[1] is C0C1.
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Any number of digits is accepted as long as the value fits a byte: "3" and "0003" both give 3,
// while "100" is 256 and fails.
std::optional<std::uint8_t> ParseHexByte(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        // Testing inside the loop keeps value at 255 * 16 + 15 = 4095 at most, so long text cannot
        // overflow it.
        if (value > 255)
            return std::nullopt;  // leading zeros never push it over
    }
    return static_cast<std::uint8_t>(value);
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

std::optional<ByteArray> GetByteArrForHexString(std::string_view inHexString,
                                                std::string_view Delimiter) {
    // Only the blank (code 32) is trimmed, as the callers build their text with blanks.
    std::size_t first = inHexString.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    std::size_t last = inHexString.find_last_not_of(' ');
    std::string_view text = inHexString.substr(first, last - first + 1);
    if (Delimiter.empty())
        return std::nullopt;

    ByteArray out;
    std::size_t pos = 0;
    while (true) {
        // Two delimiters in a row leave an empty part, which ParseHexByte refuses, so "01  03"
        // with two blanks fails as a whole.
        std::size_t next = text.find(Delimiter, pos);
        std::string_view part =
            text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        auto byte = ParseHexByte(part);
        if (!byte)
            return std::nullopt;
        out.push_back(*byte);
        if (next == std::string_view::npos)
            break;
        pos = next + Delimiter.size();
    }
    return out;
}

std::string GetHEXString(const ByteArray& bData) {
    std::string out;
    if (bData.empty())
        return out;
    // Two digits per byte and a blank between bytes. The empty array has to leave earlier, since 0
    // * 3 - 1 would wrap to a huge size.
    out.reserve(bData.size() * 3 - 1);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i)
            out.push_back(' ');
        out.push_back(kUpperHex[bData[i] >> 4]);
        out.push_back(kUpperHex[bData[i] & 0x0F]);
    }
    return out;
}

std::uint16_t AddToCRC(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFu]);
}

void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    std::uint16_t crc = 0xFFFF;
    const std::size_t count =
        Nums <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(Nums), Data.size());
    // The single byte 01 picks table entry FE (8081) and gives 00FF ^ 8081 = 807E, so crcL is 7E
    // and crcH is 80.
    for (std::size_t i = 0; i < count; ++i) crc = AddToCRC(crc, Data[i]);
    crcL = static_cast<std::uint8_t>(crc % 256);
    crcH = static_cast<std::uint8_t>(crc / 256);
}

bool CheckCRC(const ByteArray& Data, int Nums) {
    // Testing Nums < 3 first also keeps a negative count away from the unsigned cast. A count
    // beyond the array is refused here, not clamped as in GetCRC.
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size())
        return false;
    std::uint8_t lo = 0, hi = 0;
    GetCRC(Data, Nums - 2, lo, hi);
    return lo == Data[Nums - 2] && hi == Data[Nums - 1];
}

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    // FF 38 gives 65336, which is above 32767 and so becomes -200.
    int v = a * 256 + B;
    if (v > 32767)
        v -= 65536;
    Nums = static_cast<float>(v);
}

std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr) {
    std::vector<std::int32_t> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t next = sArr.find(',', pos);
        std::string_view part =
            sArr.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        std::int32_t value = 0;
        const char* begin = part.data();
        const char* end = part.data() + part.size();
        auto [ptr, ec] = std::from_chars(begin, end, value);
        // from_chars takes a minus sign but no plus or blank, so "300, 600" fails. The ptr test
        // catches trailing characters as in "30x", and ec catches values beyond 32 bits.
        if (part.empty() || ec != std::errc() || ptr != end)
            return std::nullopt;
        out.push_back(value);
        if (next == std::string_view::npos)
            break;
        pos = next + 1;
    }
    return out;
}

std::string EncodeWord(std::int16_t n) {
    // -200 becomes FF38 and prints as "FF 38"; out[2] stays the blank set by the constructor.
    const auto u = static_cast<std::uint16_t>(n);
    std::string out(5, ' ');
    out[0] = kUpperHex[(u >> 12) & 0xF];
    out[1] = kUpperHex[(u >> 8) & 0xF];
    out[3] = kUpperHex[(u >> 4) & 0xF];
    out[4] = kUpperHex[u & 0xF];
    return out;
}

std::optional<std::int16_t> ScaleTenths(double value) {
    const double scaled = std::nearbyint(value * 10.0);  // default rounding: halves to even
    // The range is tested before the cast because converting a double that does not fit is
    // undefined.
    if (!std::isfinite(scaled) || scaled < std::numeric_limits<std::int16_t>::min() ||
        scaled > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(scaled);
}

ByteArray WithCRC(ByteArray bytes) {
    // The length is taken before the array grows, so the sum covers only the original bytes. The
    // resize must also come before the call, which receives references to the two new elements.
    const int n = static_cast<int>(bytes.size());
    bytes.resize(bytes.size() + 2);
    GetCRC(bytes, n, bytes[n], bytes[n + 1]);
    return bytes;
}

std::optional<ByteArray> BuildFrame(std::string_view commandText) {
    auto bytes = GetByteArrForHexString(commandText, " ");
    if (!bytes)
        return std::nullopt;
    return WithCRC(std::move(*bytes));
}

}  // namespace Module1
