// The settings file as its user wrote it: any text must read without a crash, and a save must
// give a text in which the key reads back as set while every other entry reads as before.
//
// Input: byte 0 splits the rest: its low nibble is the length of the section name, its high
// nibble that of the key, then the value up to the first NUL, then the file's text.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCommon.h"
#include "IniAsWritten.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t sectionLength = data[0] & 0x0F, keyLength = data[0] >> 4;
    if (in.size() < sectionLength + keyLength)
        return 0;
    const std::string_view section = in.substr(0, sectionLength);
    const std::string_view key = in.substr(sectionLength, keyLength);
    std::string_view rest = in.substr(sectionLength + keyLength);
    const std::size_t nul = rest.find('\0');
    const std::string_view value = rest.substr(0, nul);
    const std::string_view text = nul == std::string_view::npos ? "" : rest.substr(nul + 1);

    for (const bool ignoreCase : {false, true}) {
        const toolkit::IniRules rules{ignoreCase, "\r\n"};
        const auto keys = toolkit::IniKeys(text, section, rules);
        const auto saved = toolkit::IniWithValue(text, section, key, value, rules);
        if (!saved)
            continue;
        // A name that is no name in a file (blanks around it, a bracket or "=" in it, a
        // comment's start) cannot be found again; only well-formed names promise a read-back.
        const bool plainName = !section.empty() && !key.empty() &&
                               section.find_first_of("[]\r\n") == std::string_view::npos &&
                               key.find_first_of("=[;#\r\n") == std::string_view::npos &&
                               section.front() > ' ' && section.back() > ' ' && key.front() > ' ' &&
                               key.back() > ' ';
        if (!plainName)
            continue;
        FUZZ_CHECK(toolkit::IniValue(*saved, section, key, rules) == std::string(value),
                   "the key does not read back as saved");
        for (const std::string& other : keys) {
            if (toolkit::IniKeys("[s]\n" + other + "=\n" + std::string(key) + "=\n", "s", rules)
                    .size() < 2)
                continue;  // the same key in the rules' letter case
            FUZZ_CHECK(toolkit::IniValue(*saved, section, other, rules) ==
                           toolkit::IniValue(text, section, other, rules),
                       "another key of the section changed");
        }
    }
    return 0;
}
