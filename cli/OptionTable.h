#pragma once
// Every option of velta, once: the parser takes it from here, the help prints it from here, and
// the tests check the man page and the bash completion against it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionSpec {
    std::string_view name;   // without the dashes
    std::string_view value;  // the value's name in the help; empty for a switch
    // Which commands take it: "*" every command, "* -scan" every one but scan, or a list
    // ("set", "watch scan"). An option may have one row per meaning (scan's --parity takes a
    // list where the others take one parity).
    std::string_view commands;
    std::string_view help;  // lines after the first start with '\n'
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

}  // namespace cli
