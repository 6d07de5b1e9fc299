#pragma once
// The module's parameters, one row each: the window's panels, the reply decoder, the simulated
// module and the command line all read this table, so a register is described in one place.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Parameters {

// How a register's value reads.
enum class Reading {
    TenthsOrError,  // signed tenths; Registers::ErrorValue means the sensor failed
    Tenths,         // signed tenths
    Word,           // unsigned 16-bit, the whole register
    Code,           // an entry of the row's code list
    Switch,         // 0 off, 1 on
    Echo,           // a command register: nothing to read, the reply echoes the write
};

// What a write of the register takes.
enum class Write {
    None,     // read-only
    Word,     // a whole number 0 .. 65535
    Tenths,   // a number scaled by ten, -32768 .. 32767 after scaling
    Station,  // a whole number 0 .. 255
    Code,     // a settable entry of the code list
    Switch,   // 0 or 1 (the on and off buttons)
    Command,  // the row's fixed code (restart, reset)
};

struct Entry {
    std::string_view caption;  // as the window's list shows it
    std::string_view name;     // for the command line and files
    bool settable;             // the console writes it: a rate it cannot open at afterwards is not
    bool module;               // the module accepts it
    int rate = 0;              // the baud list: the line rate of the code in bit/s
};

struct Row {
    std::string_view key;  // stable: command line, files, scripts
    std::uint16_t reg;
    std::int32_t kind;  // the window's request kind of the Read (reset: of its command)
    Reading reading;
    Write write;
    std::span<const Entry> entries;  // Reading::Code only
    // What the module holds and accepts, in register terms (signed for tenths). A write the
    // console sends may lie outside: the module answers it with an exception.
    std::int32_t min;
    std::int32_t max;
    std::uint16_t command;     // Write::Command: the code written
    std::string_view caption;  // the window's frame or button
    std::string_view meaning;  // names the value in the window's messages
    std::string_view unit;     // English unit for the command line; empty when none
    std::string_view summary;  // one English line for the command line's help
    bool atRestart = false;    // a written value takes effect only when the module restarts
};

// The parameter rows, in the order the command line lists them.
std::span<const Row> All();
// The command rows: restart and reset of the communication parameters.
const Row& Restart();
const Row& Reset();

// A parameter row by key; nullptr when there is none (command rows are not parameters).
const Row* Find(std::string_view key);
// The row of a register, command rows included; nullptr for a register the module does not have.
const Row* FindRegister(std::uint16_t reg);
// The row whose replies a request kind decodes; nullptr for kinds that only log (0, unknown).
const Row* FindKind(std::int32_t kind);

bool Readable(const Row& row);

// The register value a write sends for a number the user gave, or nullopt when the write does
// not take it. Whole numbers round to nearest with halves to even; code lists take the index.
std::optional<std::uint16_t> EncodeNumber(const Row& row, double number);
// The largest word the window's number boxes write: its design takes a word as a signed 16-bit
// number, and a negative one would set 65536 less than that. The command line and the
// simulated module keep the register's whole 16 bits.
constexpr std::int32_t kWindowWordMax = 32767;
// EncodeNumber with the window's range for words (0 .. kWindowWordMax).
std::optional<std::uint16_t> EncodeWindowNumber(const Row& row, double number);
// The register value for text as the command line takes it: numbers, code names, on/off.
// nullopt with why in *error.
std::optional<std::uint16_t> EncodeText(const Row& row, std::string_view text,
                                        std::string* error = nullptr);
// Whether the module itself takes the register value (what it holds and answers).
bool ModuleAccepts(const Row& row, std::uint16_t raw);

// The entry of a code, or nullptr when the list has none.
const Entry* EntryOf(const Row& row, std::uint16_t code);
// The line rate of a baud code the module accepts, or 0; the module's code of a rate, or -1.
int RateOfCode(std::uint16_t code);
int CodeOfRate(int rate);

// v / 10 with exact digits, as the window shows tenths: 250 "25", 255 "25.5", -5 "-.5".
std::string TenthsText(std::int16_t v);
// The same with the leading zero that the command line's text, CSV and JSON carry: "-0.5".
std::string TenthsDecimal(std::int16_t v);
// A register value as the command line shows it: tenths, numbers, code names, on/off; the
// sensor's error value as "error". No unit.
std::string ValueText(const Row& row, std::uint16_t raw);
// What a write takes, in English, for help and messages ("-12.8 .. 12.7", "none|odd|even|...").
std::string AcceptsText(const Row& row);

}  // namespace Parameters
