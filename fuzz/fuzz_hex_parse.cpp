// Hex command text parsing: arbitrary text and delimiters must give either no array or exactly
// the bytes a plain reference reading gives, and whatever parses must survive the round trip.
//
// Input: byte 0 chooses the delimiter (low two bits: its length, 0 meaning one blank; 0xFF: an
// empty delimiter), the next bytes are the delimiter, the rest is the text.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCommon.h"
#include "Module1.h"

namespace {

// Reads a part with the standard library instead of the codec's digit loop.
std::optional<std::uint8_t> ReferenceByte(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    for (char c : part)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
    if (ec != std::errc() || end != part.data() + part.size() || value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<ByteArray> Reference(std::string text, const std::string& delim) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() || delim.empty())
        return std::nullopt;
    ByteArray out;
    std::string::size_type start = 0;
    for (;;) {
        const auto hit = text.find(delim, start);
        const auto byte = ReferenceByte(
            std::string_view(text).substr(start, hit == std::string::npos ? hit : hit - start));
        if (!byte)
            return std::nullopt;
        out.push_back(*byte);
        if (hit == std::string::npos)
            return out;
        start = hit + delim.size();
    }
}

std::string Printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string delim = " ";
    std::size_t at = 1;
    if (data[0] == 0xFF) {
        delim.clear();
    } else if (const std::size_t len = data[0] & 3u; len != 0) {
        if (size < 1 + len)
            return 0;
        delim.assign(input.substr(1, len));
        at = 1 + len;
    }
    const std::string text(input.substr(at));

    const auto got = Module1::GetByteArrForHexString(text, delim);
    const auto want = Reference(text, delim);
    FUZZ_CHECK(got.has_value() == want.has_value(),
               "text \"%s\" delimiter \"%s\": codec %s, reference %s", Printable(text).c_str(),
               Printable(delim).c_str(), got ? "parsed" : "failed", want ? "parsed" : "failed");
    if (got) {
        FUZZ_CHECK(*got == *want, "text \"%s\" delimiter \"%s\": codec gives %s, reference %s",
                   Printable(text).c_str(), Printable(delim).c_str(),
                   Module1::GetHEXString(*got).c_str(), Module1::GetHEXString(*want).c_str());
        const std::string hex = Module1::GetHEXString(*got);
        const auto again = Module1::GetByteArrForHexString(hex, " ");
        FUZZ_CHECK(again && *again == *got, "\"%s\" does not parse back to its bytes", hex.c_str());
        FUZZ_CHECK(hex.size() == got->size() * 3 - 1, "\"%s\" is not pairs joined by single blanks",
                   hex.c_str());
    }

    // Frames built from any text the console could hand over carry a CRC that checks.
    const auto frame = Module1::BuildFrame(text);
    const auto bytes = Module1::GetByteArrForHexString(text, " ");
    FUZZ_CHECK(frame.has_value() == bytes.has_value(),
               "BuildFrame and the parse disagree on \"%s\"", Printable(text).c_str());
    if (frame) {
        const int n = static_cast<int>(frame->size());
        FUZZ_CHECK(n == static_cast<int>(bytes->size()) + 2 &&
                       std::equal(bytes->begin(), bytes->end(), frame->begin()),
                   "frame %s does not start with the parsed bytes",
                   Module1::GetHEXString(*frame).c_str());
        FUZZ_CHECK(Module1::CheckCRC(*frame, n), "frame %s fails its own CRC check",
                   Module1::GetHEXString(*frame).c_str());
        // One flipped bit anywhere must be caught (CRC-16 detects every single-bit error).
        ByteArray bent = *frame;
        const std::size_t bit =
            (static_cast<std::size_t>(data[0]) * 131u + size) % (bent.size() * 8);
        bent[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        FUZZ_CHECK(!Module1::CheckCRC(bent, n), "frame %s with bit %zu flipped still checks",
                   Module1::GetHEXString(*frame).c_str(), bit);
    }
    return 0;
}
