/*
 * Checks Module1's hex parsing and printing, CRC-16, register words, comma lists and tenths
 * scaling against tables of inputs and expected results. The pieces are also held against one
 * another: text is parsed, printed and parsed again, a frame's body is built back into the frame,
 * and the CRC is compared with a slow bitwise version. Functions that can refuse input return an
 * optional, so the tests look for a value before they dereference it, or compare the optional
 * directly. Random data comes from a fixed seed, so a failing round can be repeated.
 */
#include "Module1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Hex.h"

namespace {

// The definition itself, one bit at a time, to hold the table-driven code against.
std::uint16_t BitwiseCrc(const ByteArray& data) {
    // Starting from 0xFFFF means that empty data yields 0xFFFF, which is the FF FF the zero-count
    // test expects. The variable is wider than the CRC, but halving and the 16-bit constant keep
    // it within 16 bits, so the cast at the end drops nothing.
    std::uint32_t crc = 0xFFFF;
    for (std::uint8_t b : data) {
        crc ^= b;
        // The bits go in lowest first: halving shifts right, and a dropped 1 brings in the
        // constant 0xA001.
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc / 2) ^ 0xA001 : crc / 2;
    }
    return static_cast<std::uint16_t>(crc);
}

TEST(HexParse, AcceptsPairsCaseAndLeadingZeros) {
    struct Case {
        std::string_view text;
        ByteArray bytes;
    };
    // A part is judged by its value, not its digit count: "0FF" is 255 and passes, as does
    // "0000000A", while "100" is 256 and is refused in the next test.
    const Case cases[] = {
        {"01 03 00 00 00 01", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}},
        {" 01 03 00 00 00 01 ", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}},
        {"0a ff", {0x0A, 0xFF}},
        {"0FF", {0xFF}},
        {"0000000A", {0x0A}},
        {"7", {0x07}},
    };
    for (const auto& c : cases) {
        auto got = Module1::GetByteArrForHexString(c.text, " ");
        ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(*got, c.bytes) << '"' << c.text << '"';
    }
}

TEST(HexParse, AnyBadPartFailsTheWholeText) {
    // Two blanks in a row leave an empty part between them, and a tab is no delimiter, so both
    // spoil the text. Prefixes and signs are refused too, and no partial result comes back for the
    // good parts in front.
    for (std::string_view text :
         {"100", "G1", "01  03", "", "   ", "01 03 0x", "01 03 -1", "01\t03", "01 03 100"}) {
        EXPECT_FALSE(Module1::GetByteArrForHexString(text, " ").has_value()) << '"' << text << '"';
    }
}

TEST(HexParse, OnlyBlanksAreTrimmed) {
    EXPECT_FALSE(Module1::GetByteArrForHexString("\t01 03", " ").has_value());
    EXPECT_FALSE(Module1::GetByteArrForHexString("01 03\n", " ").has_value());
}

TEST(HexParse, OtherDelimiters) {
    EXPECT_EQ(Module1::GetByteArrForHexString("01,02,FF", ","), (ByteArray{1, 2, 0xFF}));
    EXPECT_EQ(Module1::GetByteArrForHexString("01--02", "--"), (ByteArray{1, 2}));
    EXPECT_FALSE(Module1::GetByteArrForHexString("01,,02", ",").has_value());
}

TEST(HexString, FormatsUpperCasePairs) {
    EXPECT_EQ(Module1::GetHEXString({0x0A, 0xFF, 0x00}), "0A FF 00");
    EXPECT_EQ(Module1::GetHEXString({0x05}), "05");
    EXPECT_EQ(Module1::GetHEXString({}), "");
    ByteArray all(256);
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Module1::GetByteArrForHexString(Module1::GetHEXString(all), " "), all);
}

// Frames the console sends and the replies it must accept, with their CRC as the line carries it.
TEST(Crc, GoldenFrames) {
    const std::string_view frames[] = {
        "01 03 00 00 00 01 84 0A", "00 03 00 00 00 05 84 18", "01 03 02 00 FA 38 07",
        "01 06 00 04 00 0F 88 0F", "01 03 00 09 00 01 54 08", "01 03 00 03 00 01 74 0A",
        "01 06 00 09 00 02 D8 09", "01 06 00 01 01 2C D8 47", "01 03 02 00 02 39 85",
        "01 03 02 00 08 B9 82",    "01 03 02 00 0C B8 41",    "01 03 02 00 01 79 84",
        "01 03 02 FF F6 79 F2",    "01 03 02 AB CD 06 E1",    "01 03 02 01 2C B8 09",
    };
    for (std::string_view text : frames) {
        const ByteArray frame = Hex(text);
        EXPECT_TRUE(Module1::CheckCRC(frame, static_cast<int>(frame.size()))) << text;

        // Six characters go: the two CRC pairs and the blank before each, which leaves "01 03 00
        // 00 00 01" of the first frame.
        const std::string body(text.substr(0, text.size() - 6));
        auto built = Module1::BuildFrame(body);
        ASSERT_TRUE(built.has_value()) << text;
        EXPECT_EQ(Module1::GetHEXString(*built), text);

        std::uint8_t lo = 0, hi = 0;
        // The count leaves out the two CRC bytes, and the low byte comes first on the line: 84
        // then 0A for a CRC of 0x0A84.
        Module1::GetCRC(frame, static_cast<int>(frame.size()) - 2, lo, hi);
        EXPECT_EQ(lo, frame[frame.size() - 2]) << text;
        EXPECT_EQ(hi, frame[frame.size() - 1]) << text;
    }
}

TEST(Crc, EmptyAndNegativeCountsCoverNothing) {
    for (int nums : {0, -1, -32768}) {
        std::uint8_t lo = 0, hi = 0;
        Module1::GetCRC({0x01, 0x03}, nums, lo, hi);
        EXPECT_EQ(lo, 0xFF);
        EXPECT_EQ(hi, 0xFF);
    }
}

TEST(Crc, CountBeyondTheArrayIsClampedNotOverread) {
    const ByteArray data = Hex("01 03 00 00 00 01");
    std::uint8_t lo = 0, hi = 0;
    Module1::GetCRC(data, 1000, lo, hi);
    EXPECT_EQ(lo, 0x84);
    EXPECT_EQ(hi, 0x0A);
    // GetCRC clamps the count, but CheckCRC refuses one past the end: nine asked of eight bytes is
    // no frame.
    EXPECT_FALSE(Module1::CheckCRC(Hex("01 03 00 00 00 01 84 0A"), 9));
}

TEST(Crc, TableMatchesTheBitwiseDefinition) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 300);
    for (int round = 0; round < 500; ++round) {
        ByteArray data(length(rng));
        for (auto& b : data) b = static_cast<std::uint8_t>(byte(rng));
        std::uint8_t lo = 0, hi = 0;
        Module1::GetCRC(data, static_cast<int>(data.size()), lo, hi);
        const std::uint16_t expected = BitwiseCrc(data);
        ASSERT_EQ(lo, expected & 0xFF) << Module1::GetHEXString(data);
        ASSERT_EQ(hi, expected >> 8) << Module1::GetHEXString(data);
    }
}

TEST(Crc, CheckRejectsDamagedAndShortFrames) {
    const ByteArray good = Hex("01 03 00 00 00 01 84 0A");
    EXPECT_TRUE(Module1::CheckCRC(good, 8));
    EXPECT_FALSE(Module1::CheckCRC(Hex("01 03 00 00 00 01 84 0B"), 8));
    EXPECT_FALSE(Module1::CheckCRC(Hex("01 03 00 00 00 01 0A 84"), 8));
    EXPECT_FALSE(Module1::CheckCRC(Hex("11 03 00 00 00 01 84 0A"), 8));
    // Only the first Nums bytes count: trailing bytes of a longer buffer are not looked at.
    ByteArray longer = good;
    longer.push_back(0x55);
    EXPECT_TRUE(Module1::CheckCRC(longer, 8));
    EXPECT_FALSE(Module1::CheckCRC(longer, 9));
    // Two bytes can never hold a frame, not even the CRC of nothing.
    EXPECT_FALSE(Module1::CheckCRC({0xFF, 0xFF}, 2));
    EXPECT_FALSE(Module1::CheckCRC({0x00, 0x00}, 2));
    EXPECT_FALSE(Module1::CheckCRC({}, 0));
    EXPECT_FALSE(Module1::CheckCRC(good, -1));
    // Every frame of three bytes with a matching CRC passes.
    ByteArray three = {0x42, 0, 0};
    // With a count of 1 the CRC covers byte 0 alone, so its result can go into bytes 1 and 2 of
    // the same array.
    Module1::GetCRC(three, 1, three[1], three[2]);
    EXPECT_TRUE(Module1::CheckCRC(three, 3));
}

TEST(RegisterValue, SignedHighByteFirst) {
    struct Case {
        std::uint8_t a, b;
        float value;
    };
    const Case cases[] = {{0x00, 0xFA, 250},    {0xFF, 0x38, -200},  {0xF8, 0x00, -2048},
                          {0x80, 0x00, -32768}, {0x7F, 0xFF, 32767}, {0xFF, 0xFF, -1},
                          {0x00, 0x00, 0},      {0x01, 0x00, 256}};
    for (const auto& c : cases) {
        // Seeded with a value no case expects, so an output left unwritten fails. A float holds
        // each 16-bit integer exactly, so plain equality is right; 0xFF38 is 65336, less 65536
        // gives -200.
        float v = 12345;
        Module1::byte_to_Integer(v, c.a, c.b);
        EXPECT_EQ(v, c.value) << int(c.a) << ' ' << int(c.b);
    }
}

TEST(CommaList, SplitsDecimalNumbers) {
    auto rates =
        Module1::initArr_Long("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200");
    ASSERT_TRUE(rates.has_value());
    ASSERT_EQ(rates->size(), 11u);
    EXPECT_EQ(rates->front(), 300);
    EXPECT_EQ(rates->back(), 115200);
    EXPECT_EQ(Module1::initArr_Long("7"), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(Module1::initArr_Long("-5,2147483647,-2147483648"),
              (std::vector<std::int32_t>{-5, 2147483647, -2147483647 - 1}));
}

TEST(CommaList, AnyBadPartFailsTheWholeList) {
    for (std::string_view text : {"300,600,", ",300", "300,,600", "", "300,abc", "12x",
                                  "2147483648", "-2147483649", "1.5"}) {
        EXPECT_FALSE(Module1::initArr_Long(text).has_value()) << '"' << text << '"';
    }
}

TEST(EncodeWord, TwosComplementHighByteFirst) {
    struct Case {
        std::int16_t n;
        std::string_view text;
    };
    const Case cases[] = {{0, "00 00"},  {15, "00 0F"},  {300, "01 2C"},  {32767, "7F FF"},
                          {-1, "FF FF"}, {-15, "FF F1"}, {-256, "FF 00"}, {-32768, "80 00"},
                          {-5, "FF FB"}, {60, "00 3C"},  {171, "00 AB"}};
    for (const auto& c : cases) EXPECT_EQ(Module1::EncodeWord(c.n), c.text) << c.n;
}

TEST(ScaleTenths, RoundsHalvesToEvenAfterScaling) {
    struct Case {
        double value;
        std::int16_t tenths;
    };
    // Halves are judged on the product: 0.25 becomes 2.5 and goes to 2, 0.35 becomes 3.5 and goes
    // to 4, 1.05 becomes 10.5 and goes to 10.
    const Case cases[] = {{0.25, 2},     {0.35, 4},       {1.05, 10},       {-0.25, -2},
                          {-12.8, -128}, {12.7, 127},     {1.5, 15},        {-0.3, -3},
                          {0, 0},        {3276.7, 32767}, {-3276.8, -32768}};
    for (const auto& c : cases) {
        auto got = Module1::ScaleTenths(c.value);
        ASSERT_TRUE(got.has_value()) << c.value;
        EXPECT_EQ(*got, c.tenths) << c.value;
    }
    EXPECT_EQ(Module1::EncodeWord(*Module1::ScaleTenths(-12.8)), "FF 80");
}

TEST(ScaleTenths, RefusesWhatNoRegisterHolds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 3276.8 scales to 32768, one past the largest signed word, and -3276.9 to -32769, one below
    // the smallest. NaN compares false with every bound, so a range test has to be worded to catch
    // it.
    for (double v :
         {3276.8, -3276.9, 1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(Module1::ScaleTenths(v).has_value()) << v;
    }
}

TEST(BuildFrame, RefusesBadText) {
    EXPECT_FALSE(Module1::BuildFrame("01 03 G0").has_value());
    EXPECT_FALSE(Module1::BuildFrame("").has_value());
}

}  // namespace
