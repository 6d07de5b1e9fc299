#pragma once
// The text of an INI file as its user wrote it: values read literally, as Windows' own
// profile calls read them (no escapes, so "COM5=\\.\CNCA0" is that device name; one pair of
// double quotes around a value is dropped), and a value set by changing its one line, so
// every other line (comments, order, spacing, line ends) stays as it was.
// Plain C++ on UTF-8 text: the installer's helper edits the same file with it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

struct IniRules {
    bool ignoreCase = false;     // sections and keys (ASCII letters) as Windows matches them
    const char* newLine = "\n";  // for lines added to a file that has no line end yet
};

// Whether two section or key names are one name under the rules.
bool IniSameName(std::string_view a, std::string_view b, const IniRules& rules = {});
// The first value of key in section (every block of that name), or nothing.
std::optional<std::string> IniValue(std::string_view text, std::string_view section,
                                    std::string_view key, const IniRules& rules = {});
// The keys of section in the order they first appear, each once.
std::vector<std::string> IniKeys(std::string_view text, std::string_view section,
                                 const IniRules& rules = {});
// text with key set to value: the key's first line gets the new value after its own "key =",
// else a line is added after the last entry of the section's first block, else the section is
// added at the end. Nothing when the value cannot be written so that it reads back the same
// (a line break in it).
std::optional<std::string> IniWithValue(std::string_view text, std::string_view section,
                                        std::string_view key, std::string_view value,
                                        const IniRules& rules = {});

}  // namespace toolkit
