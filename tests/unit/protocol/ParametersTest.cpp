/*
 * Holds the catalogue of module parameters against tables written out here, so a changed register,
 * request kind, code list or limit shows up as a failure. A number or a text goes through one of
 * three encoders to a raw 16-bit word or a refusal, and a raw word comes back as text. The
 * encoders differ in what they let through: for plain words the window's is narrower than
 * EncodeNumber, and EncodeText has limits of its own and explains a refusal. The last test closes
 * the circle by feeding shown text back in.
 */
#include "Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Registers.h"

namespace {

using Parameters::Find;

const Parameters::Row& RowOf(std::string_view key) {
    // EXPECT records the missing key and goes on; ASSERT cannot be used in a function that returns
    // a value. The Restart row stands in so that the returned reference is valid and the caller's
    // checks can run.
    const Parameters::Row* row = Find(key);
    EXPECT_NE(row, nullptr) << key;
    return row ? *row : Parameters::Restart();
}

// The window's request kinds and the registers are fixed by its design; a slip in one row
// would send a Read to the wrong register or decode a reply into another panel.
TEST(Catalogue, EveryParameterHasItsRegisterKindAndList) {
    struct Case {
        const char* key;
        std::uint16_t reg;
        std::int32_t kind;
        std::size_t entries;
    };
    const Case cases[] = {
        {"temperature", 0x0000, 2, 0},
        {"humidity", 0x000B, 3, 0},
        {"station", 0x0001, 9, 0},
        {"baud", 0x0003, 10, 12},
        {"stop_bits", 0x0008, 50, 2},
        {"parity", 0x0009, 51, 5},
        {"update_time", 0x0002, 32, 0},
        {"interval", 0x000F, 37, 0},
        {"temperature_offset", 0x0004, 31, 0},
        {"humidity_offset", 0x0005, 30, 0},
        {"led", 0x0006, 33, 0},
        {"led_mode", 0x0007, 34, 3},
        {"auto_send", 0x000E, 35, 0},
        {"protocol", 0x0010, 36, 2},
        {"random_id", 0x0021, 8, 0},
    };
    // Equal sizes, together with the distinct registers checked below, mean that a row added to
    // the catalogue has to be added here as well.
    ASSERT_EQ(Parameters::All().size(), std::size(cases));
    std::set<std::uint16_t> regs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Parameters::Row& row = RowOf(c.key);
        EXPECT_EQ(row.reg, c.reg);
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(row.entries.size(), c.entries);
        EXPECT_EQ(row.reading == Parameters::Reading::Code, c.entries > 0);
        EXPECT_EQ(Parameters::FindKind(c.kind), &row);
        EXPECT_TRUE(Parameters::Readable(row));
        EXPECT_FALSE(row.caption.empty());
        // insert reports false for a register already in the set, so two rows cannot share one.
        EXPECT_TRUE(regs.insert(row.reg).second);
    }
    EXPECT_EQ(Parameters::Reset().reg, Registers::ResetComm);
    EXPECT_EQ(Parameters::Reset().command, Registers::ResetCode);
    EXPECT_EQ(Parameters::FindKind(7), &Parameters::Reset());
    EXPECT_EQ(Parameters::Restart().reg, Registers::Restart);
    EXPECT_EQ(Parameters::Restart().command, Registers::RestartCode);
    EXPECT_FALSE(Parameters::Readable(Parameters::Restart()));
    // Kinds whose replies are only logged have no row; command rows are not parameters.
    for (std::int32_t kind : {0, -1, 4, 99}) EXPECT_EQ(Parameters::FindKind(kind), nullptr);
    EXPECT_EQ(Find("restart"), nullptr);
    EXPECT_EQ(Find("Temperature"), nullptr);
}

TEST(Catalogue, WritesTakeWhatFitsTheRegister) {
    const double nan = std::nan("");
    struct Case {
        const char* key;
        double number;
        std::optional<std::uint16_t> raw;
    };
    // Offsets are scaled to tenths and stored in two's complement: 1.5 gives 15, or 0x000F, and
    // -0.3 gives -3, or 0xFFFD. A list row takes codes, not the values behind them, so baud 5 is a
    // place in a list of twelve and 12 is past its end. Station accepts 0 to 255 here, wider than
    // the 1 to 247 that the text encoder allows.
    const Case cases[] = {
        {"update_time", 0, 0},
        {"update_time", 65535, 65535},
        {"update_time", 65536, std::nullopt},
        {"update_time", -1, std::nullopt},
        {"interval", 2.5, 2},  // halves to even
        {"interval", 3.5, 4},
        {"interval", nan, std::nullopt},
        {"temperature_offset", 1.5, 0x000F},
        {"temperature_offset", -0.3, 0xFFFD},
        {"temperature_offset", 0.25, 2},
        {"temperature_offset", 0.35, 4},
        {"humidity_offset", -3276.8, 0x8000},
        {"humidity_offset", 3276.8, std::nullopt},
        {"station", 255, 255},
        {"station", 256, std::nullopt},
        {"station", -1, std::nullopt},
        {"station", 0, 0},
        {"baud", 5, 5},
        {"baud", 11, 11},
        {"baud", 0, std::nullopt},  // "不支持"
        {"baud", 1, std::nullopt},
        {"baud", 8, std::nullopt},  // 43000 and 56000: the console could not reach it after
        {"baud", 9, std::nullopt},
        {"baud", 12, std::nullopt},
        {"parity", 4, 4},
        {"parity", 5, std::nullopt},
        {"led", 1, 1},
        {"led", 2, std::nullopt},
        {"temperature", 1, std::nullopt},
        {"random_id", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.number));
        EXPECT_EQ(Parameters::EncodeNumber(RowOf(c.key), c.number), c.raw);
    }
    // A command row answers with its fixed code; the number passed in does not become the word.
    EXPECT_EQ(Parameters::EncodeNumber(Parameters::Reset(), 0), Registers::ResetCode);
}

// The window's boxes take a word as its design does, a signed 16-bit number that must not be
// negative; every other write is the command line's.
TEST(Catalogue, TheWindowsWordRangeIsTheSigned16BitHalf) {
    struct Case {
        const char* key;
        double number;
        std::optional<std::uint16_t> window, commandLine;
    } cases[] = {
        {"update_time", 32767, 32767, 32767},
        {"update_time", 32768, std::nullopt, 32768},
        {"interval", 65535, std::nullopt, 65535},
        {"interval", -5, std::nullopt, std::nullopt},
        {"interval", 0, 0, 0},
        {"temperature_offset", -12.8, 0xFF80, 0xFF80},
        {"station", 247, 247, 247},
    };
    // Both encoders get the same number: 32768 is the first word the window refuses and
    // EncodeNumber still takes. Negative offsets pass both, as the non-negative rule is for plain
    // words: -12.8 gives -128, or 0xFF80.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.number));
        EXPECT_EQ(Parameters::EncodeWindowNumber(RowOf(c.key), c.number), c.window);
        EXPECT_EQ(Parameters::EncodeNumber(RowOf(c.key), c.number), c.commandLine);
    }
}

TEST(Catalogue, CommandLineTextIsCheckedAgainstWhatTheModuleTakes) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<std::uint16_t> raw;
        const char* error;  // a part of the message
    };
    // Lists go by their names, not their codes: stop bits "2" give code 1, protocol "1" gives 0,
    // and parity "2" is refused though 2 is the code of even. Case does not matter, as EVEN shows.
    // Numbers must be plain decimals, without exponent or leading blank.
    const Case cases[] = {
        {"parity", "EVEN", 2, ""},
        {"parity", "mark", 3, ""},
        {"parity", "2", std::nullopt, "is not one of none|odd|even|mark|space"},
        {"baud", "19200", 6, ""},
        {"baud", "43000", std::nullopt, "cannot open a port at that rate"},
        {"baud", "56000", std::nullopt, "cannot open a port at that rate"},
        {"baud", "7200", std::nullopt, "is not one of 1200|2400"},
        {"stop_bits", "2", 1, ""},
        {"led_mode", "mode2", 2, ""},
        {"protocol", "1", 0, ""},
        {"led", "on", 1, ""},
        {"auto_send", "0", 0, ""},
        {"led", "2", std::nullopt, "on|off"},
        {"station", "247", 247, ""},
        {"station", "0", std::nullopt, "outside 1 .. 247"},
        {"station", "248", std::nullopt, "outside 1 .. 247"},
        {"station", "1.5", std::nullopt, "not a whole number"},
        {"temperature_offset", "-12.8", 0xFF80, ""},
        {"temperature_offset", "12.8", std::nullopt, "outside -12.8 .. 12.7"},
        {"interval", "65535", 65535, ""},
        {"interval", "65536", std::nullopt, "outside 0 .. 65535"},
        {"update_time", "0", 0, ""},
        {"update_time", "65536", std::nullopt, "outside 0 .. 65535"},
        {"update_time", "abc", std::nullopt, "not a number"},
        {"update_time", "", std::nullopt, "not a number"},
        {"update_time", "1e3", std::nullopt, "not a number"},
        {"update_time", " 5", std::nullopt, "not a number"},
        {"temperature", "20", std::nullopt, "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        std::string error;
        EXPECT_EQ(Parameters::EncodeText(RowOf(c.key), c.text, &error), c.raw);
        if (!c.raw) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(Catalogue, ValuesReadAsTheWindowAndTheCommandLineShowThem) {
    struct Tenths {
        std::int16_t v;
        const char* text;
    };
    // TenthsText drops the zero before the point, TenthsDecimal keeps it, and both drop a zero
    // fraction. -32768 is worth its case because its magnitude does not fit a signed 16-bit
    // number.
    for (const Tenths& t : std::initializer_list<Tenths>{{250, "25"},
                                                         {255, "25.5"},
                                                         {5, ".5"},
                                                         {-5, "-.5"},
                                                         {-35, "-3.5"},
                                                         {0, "0"},
                                                         {32767, "3276.7"},
                                                         {-32768, "-3276.8"}})
        EXPECT_EQ(Parameters::TenthsText(t.v), t.text);
    for (const Tenths& t : std::initializer_list<Tenths>{
             {5, "0.5"}, {-5, "-0.5"}, {-35, "-3.5"}, {0, "0"}, {-10, "-1"}, {-32768, "-3276.8"}})
        EXPECT_EQ(Parameters::TenthsDecimal(t.v), t.text);

    struct Case {
        const char* key;
        std::uint16_t raw;
        const char* text;
    };
    // The same word can read differently by row: 0xF800 is the temperature's error mark, but for
    // an offset it is -2048 tenths. Codes are looked up as whole words, so 0x0105 shows as 261 and
    // is not cut down to code 5.
    const Case cases[] = {
        {"temperature", 0xF800, "error"},
        {"temperature_offset", 0xF800, "-204.8"},
        {"parity", 2, "even"},
        {"baud", 8, "43000"},
        {"baud", 12, "unknown (12)"},
        {"baud", 0x0105, "unknown (261)"},
        {"led", 1, "on"},
        {"auto_send", 2, "unknown (2)"},
        {"update_time", 300, "300"},
        {"random_id", 0xABCD, "43981"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parameters::ValueText(RowOf(c.key), c.raw), c.text);
}

// What the command line shows of a value can be given back to it: a read can be replayed as a
// set, for every value the module holds and the console writes.
TEST(Catalogue, EveryShownValueIsTakenBackAsItself) {
    for (const Parameters::Row& row : Parameters::All()) {
        if (row.write == Parameters::Write::None)
            continue;
        SCOPED_TRACE(std::string(row.key));
        int checked = 0;
        // The counter is 32 bits wide so that it can pass a limit of 65535 and can be negative;
        // the cast turns -3 into 0xFFFD, the form the register holds.
        for (std::int32_t v = row.min; v <= row.max; ++v) {
            const auto raw = static_cast<std::uint16_t>(v);
            if (!Parameters::ModuleAccepts(row, raw))
                continue;
            // EntryOf is dereferenced here, so the ModuleAccepts test has to come first. A code
            // may be shown and still not be settable, as 43000 baud is.
            if (row.reading == Parameters::Reading::Code &&
                !Parameters::EntryOf(row, raw)->settable)
                continue;
            const std::string shown = Parameters::ValueText(row, raw);
            std::string why;
            ASSERT_EQ(Parameters::EncodeText(row, shown, &why), raw) << shown << ": " << why;
            ++checked;
        }
        // Without this a row whose values were all skipped would pass with nothing compared.
        EXPECT_GT(checked, 0);
    }
}

}  // namespace
