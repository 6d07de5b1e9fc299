#pragma once
// Reading the per-user settings store (Paths.h says where it is) without Qt: the command line
// and the port layer read it here, and the window through Settings.h, so both read one file
// by one rule. Values as written (IniAsWritten.h).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IniAsWritten.h"

namespace toolkit {

// Windows matches sections and keys without regard to case, and its editors write CR LF.
const IniRules& StoreRules();

std::optional<std::string> ReadSetting(std::string_view app, std::string_view section,
                                       std::string_view key);
// Keys present in a section, for sections of free-form entries such as "Ports".
std::vector<std::string> SectionKeys(std::string_view app, std::string_view section);
// The keys of a section with their values, in the order of SectionKeys, from one read.
std::vector<std::pair<std::string, std::string>> GetSectionEntries(std::string_view app,
                                                                   std::string_view section);
// Whether two keys are one key of the store.
bool SameKey(std::string_view a, std::string_view b);

// A value without the blanks around it, as QString::trimmed takes them (Unicode white space:
// an ideographic space typed by a Chinese input method too).
std::string Trimmed(std::string_view text);

}  // namespace toolkit
