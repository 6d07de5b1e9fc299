/*
 * Answers each query by reading the store's whole file afresh and handing its text to the Ini
 * functions, with the platform's rules from StoreRules. Nothing is cached, so a change on disk
 * shows at the next call. The trimming below works on UTF-8 bytes directly.
 */
#include "SettingsRead.h"

#include "Paths.h"

namespace toolkit {
namespace {

std::string StoreText(std::string_view app) {
    return ReadWholeFile(SettingsPath(app)).value_or(std::string());
}

// The length of the white space (QChar::isSpace) that begins s, 0 when none does.
std::size_t SpaceAt(std::string_view s) {
    // s must not be empty, since its first byte is read unchecked; both callers see to that.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (byte(0) == ' ' || (byte(0) >= '\t' && byte(0) <= '\r'))
        return 1;
    if (byte(0) == 0xC2 && s.size() >= 2)
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if ((byte(0) & 0xF0u) != 0xE0u || s.size() < 3 || (byte(1) & 0xC0u) != 0x80u ||
        (byte(2) & 0xC0u) != 0x80u)
        return 0;
    // Joins the payload bits of a three-byte sequence: E3 80 80 gives 0x3000, the ideographic
    // space.
    const unsigned code = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    const bool space = code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 ||
                       code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
    return space ? 3 : 0;
}

// The length of the white space that ends s.
std::size_t SpaceBefore(std::string_view s) {
    // Tries the last one, two and three bytes; the white space must fill the whole tail, so " x"
    // does not count as ending in a blank.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (SpaceAt(s.substr(s.size() - n)) == n)
            return n;
    return 0;
}

}  // namespace

const IniRules& StoreRules() {
#ifdef _WIN32
    static constexpr IniRules kRules{true, "\r\n"};
#else
    static constexpr IniRules kRules{false, "\n"};
#endif
    return kRules;
}

std::optional<std::string> ReadSetting(std::string_view app, std::string_view section,
                                       std::string_view key) {
    return IniValue(StoreText(app), section, key, StoreRules());
}

std::vector<std::string> SectionKeys(std::string_view app, std::string_view section) {
    return IniKeys(StoreText(app), section, StoreRules());
}

std::vector<std::pair<std::string, std::string>> GetSectionEntries(std::string_view app,
                                                                   std::string_view section) {
    // One text serves keys and values alike, so a save in between cannot mix two states of the
    // file.
    const std::string text = StoreText(app);
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::string& k : IniKeys(text, section, StoreRules())) {
        std::string value = IniValue(text, section, k, StoreRules()).value_or(std::string());
        entries.emplace_back(std::move(k), std::move(value));
    }
    return entries;
}

bool SameKey(std::string_view a, std::string_view b) {
    return IniSameName(a, b, StoreRules());
}

std::string Trimmed(std::string_view text) {
    while (!text.empty())
        if (const std::size_t n = SpaceAt(text))
            text.remove_prefix(n);
        else
            break;
    while (!text.empty())
        if (const std::size_t n = SpaceBefore(text))
            text.remove_suffix(n);
        else
            break;
    return std::string(text);
}

}  // namespace toolkit
