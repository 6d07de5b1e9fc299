#pragma once
// Every option of velta, once: the parser takes it from here, the help prints it from here, and
// the tests check the man page and the bash completion against it.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Context.h"

namespace cli {

// An option's value as given, for its row's update.
struct OptionValue {
    std::string_view name;
    const std::string& text;
    // A usage error that names the option and its value: "--name text: why".
    [[noreturn]] void Bad(const std::string& why) const;
    // The value, or a usage error when it is empty ("--station=").
    const std::string& NonEmpty() const;
};

struct OptionSpec {
    std::string_view name;   // without the dashes
    std::string_view value;  // the value's name in the help; empty for a switch
    // Which commands take it: "*" every command, "* -scan" every one but scan, or a list
    // ("set", "watch scan"). An option may have one row per meaning (scan's --parity takes a
    // list where the others take one parity).
    std::string_view commands;
    std::string_view help;  // lines after the first start with '\n'
    // Takes the value given into the options, checking it; a usage error for a bad one. Null
    // for the options the dispatch answers itself (--help, --version).
    void (*update)(const OptionValue& value, Options& options) = nullptr;
};

std::span<const OptionSpec> OptionTable();

// The row of NAME for COMMAND; null when COMMAND does not take it.
const OptionSpec* FindOption(std::string_view name, std::string_view command);
bool TakesOption(const OptionSpec& spec, std::string_view command);
// Whether some command takes NAME, and whether it takes a value.
bool IsOption(std::string_view name);
bool TakesValue(std::string_view name);
// The option of COMMAND (of any command when empty) nearest to NAME in spelling; empty when
// none is near.
std::string NearestOption(std::string_view name, std::string_view command);
// The rows COMMAND takes, in table order.
std::vector<const OptionSpec*> OptionsOf(std::string_view command);
// The options given (name to value, "" for a switch), each through its row for COMMAND, in
// table order; a usage error for the first bad value.
Options ParseOptions(const std::map<std::string, std::string, std::less<>>& given,
                     std::string_view command);

}  // namespace cli
