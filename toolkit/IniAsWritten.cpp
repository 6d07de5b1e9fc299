#include "IniAsWritten.h"

namespace toolkit {
namespace {

enum class Kind { Other, Section, Entry };

struct Line {
    std::size_t begin = 0, end = 0, next = 0;  // text, without and with its line end
    Kind kind = Kind::Other;
    std::string_view name;                     // the section's or the key's
    std::size_t valueBegin = 0, valueEnd = 0;  // an entry's value as written
    std::string_view section;                  // the section an entry is in
    std::size_t block = 0;                     // which header began it (0: none)
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool Same(std::string_view a, std::string_view b, const IniRules& rules) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (rules.ignoreCase) {
            if (x >= 'A' && x <= 'Z')
                x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y)
            return false;
    }
    return true;
}

std::vector<Line> Lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    // A UTF-8 byte order mark (Notepad writes one) is no part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    std::string_view section;
    std::size_t block = 0;
    while (pos < text.size()) {
        Line l;
        l.begin = pos;
        const std::size_t nl = text.find('\n', pos);
        l.next = nl == std::string_view::npos ? text.size() : nl + 1;
        l.end = nl == std::string_view::npos ? text.size() : nl;
        if (l.end > l.begin && text[l.end - 1] == '\r')
            --l.end;
        pos = l.next;
        const std::string_view body = text.substr(l.begin, l.end - l.begin);
        const std::string_view t = Trimmed(body);
        if (t.empty() || t.front() == ';' || t.front() == '#') {
        } else if (t.front() == '[' && t.find(']') != std::string_view::npos) {
            l.kind = Kind::Section;
            l.name = Trimmed(t.substr(1, t.find(']') - 1));
            section = l.name;
            l.block = ++block;
        } else if (const std::size_t eq = body.find('='); eq != std::string_view::npos) {
            l.kind = Kind::Entry;
            l.name = Trimmed(body.substr(0, eq));
            std::size_t vb = l.begin + eq + 1, ve = l.end;
            while (vb < ve && IsBlank(text[vb])) ++vb;
            while (ve > vb && IsBlank(text[ve - 1])) --ve;
            l.valueBegin = vb;
            l.valueEnd = ve;
        }
        l.section = section;
        if (l.kind != Kind::Section)
            l.block = block;
        lines.push_back(l);
    }
    return lines;
}

bool InSection(const Line& l, std::string_view section, const IniRules& rules) {
    return l.kind == Kind::Entry && l.block != 0 && Same(l.section, section, rules);
}

std::string ReadValue(std::string_view text, const Line& l) {
    std::string_view v = text.substr(l.valueBegin, l.valueEnd - l.valueBegin);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// The value as it is to be written, so that it reads back as given.
std::optional<std::string> Written(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    const bool quote =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                           (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
    return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

// The file's own line end, taken from its first line that has one.
std::string NewLine(std::string_view text, const IniRules& rules) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos)
        return rules.newLine;
    return nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// Ends a last line that has no line end; one that ends in a lone CR (read as its end) gets
// the LF that makes it CR LF, so its text reads as before.
void EndLine(std::string& out, const std::string& nl) {
    if (!out.empty() && out.back() != '\n')
        out += out.back() == '\r' ? "\n" : nl;
}

}  // namespace

bool IniSameName(std::string_view a, std::string_view b, const IniRules& rules) {
    return Same(a, b, rules);
}

std::optional<std::string> IniValue(std::string_view text, std::string_view section,
                                    std::string_view key, const IniRules& rules) {
    for (const Line& l : Lines(text))
        if (InSection(l, section, rules) && Same(l.name, key, rules))
            return ReadValue(text, l);
    return std::nullopt;
}

std::vector<std::string> IniKeys(std::string_view text, std::string_view section,
                                 const IniRules& rules) {
    std::vector<std::string> keys;
    for (const Line& l : Lines(text)) {
        if (!InSection(l, section, rules) || l.name.empty())
            continue;
        bool seen = false;
        for (const std::string& k : keys) seen = seen || Same(k, l.name, rules);
        if (!seen)
            keys.emplace_back(l.name);
    }
    return keys;
}

std::optional<std::string> IniWithValue(std::string_view text, std::string_view section,
                                        std::string_view key, std::string_view value,
                                        const IniRules& rules) {
    const std::optional<std::string> written = Written(value);
    if (!written)
        return std::nullopt;
    const std::vector<Line> lines = Lines(text);
    for (const Line& l : lines) {
        if (InSection(l, section, rules) && Same(l.name, key, rules)) {
            std::string out(text.substr(0, l.valueBegin));
            out += *written;
            out += text.substr(l.valueEnd);
            return out;
        }
    }
    const std::string nl = NewLine(text, rules);
    const std::string entry = std::string(key) + "=" + *written;
    // After the last entry (or the header) of the section's first block.
    std::size_t block = 0;
    std::size_t after = std::string_view::npos;
    for (const Line& l : lines) {
        if (l.kind == Kind::Section && block == 0 && Same(l.name, section, rules)) {
            block = l.block;
            after = l.next;
        } else if (block != 0 && l.block == block && l.kind == Kind::Entry) {
            after = l.next;
        }
    }
    if (after != std::string_view::npos) {
        std::string out(text.substr(0, after));
        EndLine(out, nl);
        out += entry + nl;
        out += text.substr(after);
        return out;
    }
    std::string out(text);
    EndLine(out, nl);
    // A blank line between sections, as the file's writers keep them.
    if (!lines.empty() &&
        !Trimmed(text.substr(lines.back().begin, lines.back().end - lines.back().begin)).empty())
        out += nl;
    out += "[" + std::string(section) + "]" + nl + entry + nl;
    return out;
}

}  // namespace toolkit
