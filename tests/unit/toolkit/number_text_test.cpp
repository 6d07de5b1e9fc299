/*
 * Checks how typed text becomes a number, mostly through one table. A row holds a text and the
 * 32-bit and 16-bit results expected for it, and a single loop puts every row through both
 * conversions. An empty optional means the text is refused, whether because it is no number or
 * because the result does not fit that width. A second test covers the parser beneath whole
 * numbers, where the fraction must survive.
 */
#include <gtest/gtest.h>

#include <optional>

#include "NumberText.h"

namespace {

// A filled as32 beside an empty as16 marks a range limit. Rounding comes before the range check:
// "32767.5" becomes 32768, which fits 32 bits but not 16.
struct Case {
    const char* text;
    std::optional<std::int32_t> as32;
    // Hex is not wrapped to a negative value: "&H8000" is 32768 and so has no 16-bit result.
    std::optional<std::int16_t> as16;
};

// The rules the console applies to every box it reads a number from.
const Case kCases[] = {
    {"0", 0, 0},
    {"  12  ", 12, 12},
    {"\t7", 7, 7},
    {"-1", -1, -1},
    {"-0", 0, 0},
    {"2.5", 2, 2},  // halves go to the even neighbour
    {"3.5", 4, 4},
    {"-2.5", -2, -2},
    {"0.4999", 0, 0},
    {".5", 0, 0},
    {"5.", 5, 5},
    {"1e3", 1000, 1000},
    {"1.5E+1", 15, 15},
    {"25e-1", 2, 2},
    {"&H1F", 31, 31},
    {"&hff", 255, 255},
    {"&H7FFF", 32767, 32767},
    {"&H8000", 32768, std::nullopt},
    {"&HFFFFFFFFFF", std::nullopt, std::nullopt},
    {"32767", 32767, 32767},
    {"32767.5", 32768, std::nullopt},
    {"-32768", -32768, -32768},
    {"-32769", -32769, std::nullopt},
    {"2147483647", 2147483647, std::nullopt},
    {"2147483648", std::nullopt, std::nullopt},
    {"-2147483648", -2147483647 - 1, std::nullopt},
    {"99999999999", std::nullopt, std::nullopt},
    {"1e400", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"   ", std::nullopt, std::nullopt},
    {"abc", std::nullopt, std::nullopt},
    {"1,5", std::nullopt, std::nullopt},
    {"1 5", std::nullopt, std::nullopt},
    {"+5", std::nullopt, std::nullopt},
    {"--5", std::nullopt, std::nullopt},
    {".", std::nullopt, std::nullopt},
    {"e5", std::nullopt, std::nullopt},
    {"&H", std::nullopt, std::nullopt},
    {"&HG", std::nullopt, std::nullopt},
    {"0x10", std::nullopt, std::nullopt},
    {"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt, std::nullopt},  // full-width "12"
    {"nan", std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt},
};

TEST(NumberText, WholeNumberConversions) {
    for (const auto& c : kCases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(toolkit::ToInt32(text), c.as32) << '"' << c.text << '"';
        EXPECT_EQ(toolkit::ToInt16(text), c.as16) << '"' << c.text << '"';
    }
}

TEST(NumberText, ParseKeepsFractions) {
    EXPECT_DOUBLE_EQ(*toolkit::ParseNumber(" -0.25 "), -0.25);
    EXPECT_DOUBLE_EQ(*toolkit::ParseNumber("1.05"), 1.05);
    EXPECT_FALSE(toolkit::ParseNumber("1.2.3"));
}

}  // namespace
