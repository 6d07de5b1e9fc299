/*
 * Builds JSON values and writes them as text that does not depend on the order in which keys were
 * added. Object members stay sorted by KeyLess: Locate's binary search relies on that order, and
 * Write prints it as it stands. Keys are made well-formed by KeyOf before they are compared or
 * stored, while string values are mended as they are written. Numbers are compared through the
 * same text that Write gives them, so a change to AppendDouble changes equality too.
 */
#include "Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace cli {

// Gives the length in bytes of the well-formed character at s[i], or 0 when none starts there. The
// caller must keep i below s.size(), since the first byte is read unchecked.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return 1;
    std::size_t need;
    char32_t cp, min;
    // Bytes 0x80 to 0xBF can only continue a character, and 0xC0 or 0xC1 could only begin an
    // overlong form of an ASCII one.
    if (b < 0xC2)
        return 0;
    if (b < 0xE0) {
        need = 2, cp = b & 0x1F, min = 0x80;
    } else if (b < 0xF0) {
        need = 3, cp = b & 0x0F, min = 0x800;
    } else if (b < 0xF5) {
        need = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - i < need)
        return 0;
    for (std::size_t k = 1; k < need; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The bits alone do not make a character: E0 80 80 decodes to 0, below min 0x800, so it is
    // overlong; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000, past the last
    // code point.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return need;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceAt(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The character at s[i] as it stays in the text (U+FFFD for a byte of an ill-formed
// sequence); i moves past it.
void AppendCharacter(std::string& out, std::string_view s, std::size_t& i) {
    const std::size_t n = Utf8SequenceAt(s, i);
    if (n == 0) {
        out += kReplacement;
        // A single byte is skipped, so that a good character after it survives: E2 41 becomes
        // U+FFFD and then A.
        ++i;
    } else {
        out.append(s.substr(i, n));
        i += n;
    }
}

// Keys are compared as the text they become, so an ill-formed byte is U+FFFD here as well.
std::string WellFormed(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) AppendCharacter(out, s, i);
    return out;
}

// Keys sort in UTF-16 order: it differs from UTF-8's byte order only where a character past
// U+FFFF (a surrogate pair, 0xD800...) meets one from U+E000 to U+FFFF.
int Utf16Rank(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8SequenceAt(s, i);
    char32_t cp = b;
    if (n == 2)
        cp = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    else if (n == 3)
        cp = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    else if (n == 4)
        return i += 4, 0xD800;  // any lead surrogate: below U+E000, above the rest
    i += std::max<std::size_t>(n, 1);
    return static_cast<int>(cp);
}

// A strict order, false for equal keys, as lower_bound needs. ASCII pairs are settled without
// decoding; the rest go through Utf16Rank.
bool KeyLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80) {
            if (ca != cb)
                return ca < cb;
            ++i, ++j;
            continue;
        }
        // Utf16Rank moves i and j on, so the starts are kept to cut out both characters below.
        const std::size_t si = i, sj = j;
        // U+1F600 ranks as 0xD800 and so comes before U+E000, although its first UTF-8 byte F0 is
        // greater than EE.
        const int ra = Utf16Rank(a, i), rb = Utf16Rank(b, j);
        if (ra != rb)
            return ra < rb;
        // Two characters past U+FFFF: their UTF-8 bytes sort as their code points do.
        const std::string_view pa = a.substr(si, i - si), pb = b.substr(sj, j - sj);
        if (pa != pb)
            return pa < pb;
    }
    // One key at least is used up here, so the one with nothing left comes first: "ab" before
    // "abc".
    return a.size() - i < b.size() - j;
}

constexpr char kHex[] = "0123456789abcdef";

void AppendEscaped(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            AppendCharacter(out, s, i);
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

void AppendInteger(std::string& out, long long i) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

// Whole numbers up to 2^53 are integers in the text; the others take the shortest digits
// that read back as the same double, in plain or in exponent form, whichever is shorter (the
// plain one when both are as long), the exponent with a sign and at least two digits.
void AppendDouble(std::string& out, double d) {
    // JSON has no form for NaN or the infinities.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // The bound also keeps the cast to long long in range. Negative zero passes this test and is
    // written as 0, without its sign.
    if (std::fabs(d) <= kExact && d == std::trunc(d)) {
        AppendInteger(out, static_cast<long long>(d));
        return;
    }
    char buf[40];
    // With no precision given, to_chars yields the shortest digits that read back as d; they are
    // then laid out anew below.
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative)
        mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // The view is not null-terminated, so atoi gets a copy; it reads the sign as well.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    const int expDigits = std::abs(exponent) >= 100 ? 3 : 2;
    // Both lengths leave out the minus sign, which either form would carry. For 0.00015 the digits
    // are "15", exponent -4 and point -3: 2+1+2+2 = 7 against 2+3+2 = 7, a tie, so the plain form
    // is written. For 0.000015 it is 7 against 8, giving 1.5e-05.
    const int sciLength = n + (n > 1 ? 1 : 0) + 2 + expDigits;
    const int plainLength = point <= 0 ? 2 - point + n : (point >= n ? point : n + 1);
    if (negative)
        out += '-';
    if (sciLength < plainLength) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int a = std::abs(exponent);
        if (a < 10)
            out += '0';
        AppendInteger(out, a);
    } else if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        // The point falls inside the digits: 12.5 has digits "125" and point 2.
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
}

void Write(std::string& out, const Json& v, bool indented, int level) {
    switch (v.Type()) {
        case Json::Kind::Null:
            out += "null";
            return;
        case Json::Kind::Bool:
            out += v.AsBool() ? "true" : "false";
            return;
        case Json::Kind::Integer:
            AppendInteger(out, v.AsInteger());
            return;
        case Json::Kind::Double:
            AppendDouble(out, v.AsDouble());
            return;
        case Json::Kind::String:
            out += '"';
            AppendEscaped(out, v.AsString());
            out += '"';
            return;
        case Json::Kind::Array:
        case Json::Kind::Object:
            break;
    }
    const bool object = v.IsObject();
    out += object ? '{' : '[';
    // This newline comes even when there are no items, so an empty object in indented text has its
    // braces on two lines.
    if (indented)
        out += '\n';
    const std::size_t count = v.Size();
    for (std::size_t k = 0; k < count; ++k) {
        if (indented)
            out.append(static_cast<std::size_t>(4 * (level + 1)), ' ');
        if (object) {
            const auto& [key, value] = v.Members()[k];
            out += '"';
            AppendEscaped(out, key);
            out += indented ? "\": " : "\":";
            Write(out, value, indented, level + 1);
        } else {
            Write(out, v.Items()[k], indented, level + 1);
        }
        if (k + 1 < count)
            out += ',';
        if (indented)
            out += '\n';
    }
    if (indented)
        out.append(static_cast<std::size_t>(4 * level), ' ');
    out += object ? '}' : ']';
}

}  // namespace

// Values past the range of long long become doubles and may lose digits: 18446744073709551615
// rounds to 2^64 and is written 18446744073709552000.
Json::Json(unsigned long long i) {
    if (i <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        kind_ = Kind::Integer;
        int_ = static_cast<long long>(i);
    } else {
        kind_ = Kind::Double;
        double_ = static_cast<double>(i);
    }
}

Json Json::Object() {
    Json j;
    j.kind_ = Kind::Object;
    return j;
}

Json Json::Array(std::initializer_list<Json> items) {
    Json j;
    j.kind_ = Kind::Array;
    j.items_.assign(items.begin(), items.end());
    return j;
}

namespace {

// Where key sits among sorted members, or would go.
template <class Members>
auto Locate(Members& members, const std::string& key) {
    // This holds only while members are sorted by KeyLess; operator[] keeps them so by inserting
    // at the place found here.
    return std::lower_bound(
        members.begin(), members.end(), key,
        [](const Json::Member& m, const std::string& k) { return KeyLess(m.first, k); });
}

// Different ill-formed keys can become the same member: the single bytes FE and FF both turn into
// U+FFFD.
std::string KeyOf(const std::string& key) {
    return IsUtf8(key) ? key : WellFormed(key);
}

}  // namespace

// Finds the member or adds it as null, so even a lookup can change the object; Find does not. A
// value of another kind is replaced by an empty object and its content is lost.
Json& Json::operator[](const std::string& key) {
    if (kind_ != Kind::Object)
        *this = Object();
    const std::string k = KeyOf(key);
    auto it = Locate(members_, k);
    if (it == members_.end() || it->first != k)
        it = members_.insert(it, Member(k, Json()));
    return it->second;
}

Json* Json::Find(const std::string& key) {
    // Dropping const is allowed here because this overload was called on a non-const object.
    return const_cast<Json*>(static_cast<const Json*>(this)->Find(key));
}

const Json* Json::Find(const std::string& key) const {
    if (kind_ != Kind::Object)
        return nullptr;
    const std::string k = KeyOf(key);
    auto it = Locate(members_, k);
    return it == members_.end() || it->first != k ? nullptr : &it->second;
}

bool Json::Remove(const std::string& key) {
    if (kind_ != Kind::Object)
        return false;
    const std::string k = KeyOf(key);
    auto it = Locate(members_, k);
    if (it == members_.end() || it->first != k)
        return false;
    members_.erase(it);
    return true;
}

void Json::Append(Json v) {
    // As with operator[], a value of another kind gives way to an empty container. Since v is
    // passed by value, it stays intact even when it was copied from this same value.
    if (kind_ != Kind::Array)
        *this = Array();
    items_.push_back(std::move(v));
}

long long Json::AsInteger(long long fallback) const {
    if (kind_ == Kind::Integer)
        return int_;
    // The limit lies just under 2^63, about 9.22e18, beyond which the cast would be undefined. The
    // fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (kind_ == Kind::Double && std::isfinite(double_) && std::fabs(double_) < 9.2e18)
        return static_cast<long long>(double_);
    return fallback;
}

double Json::AsDouble(double fallback) const {
    if (kind_ == Kind::Double)
        return double_;
    // Integers beyond 2^53 may be rounded to the nearest double.
    if (kind_ == Kind::Integer)
        return static_cast<double>(int_);
    return fallback;
}

const std::string& Json::AsString() const {
    // Being static, the empty string outlives the call, so the returned reference stays valid for
    // other kinds too.
    static const std::string empty;
    return kind_ == Kind::String ? string_ : empty;
}

std::size_t Json::Size() const {
    if (kind_ == Kind::Array)
        return items_.size();
    if (kind_ == Kind::Object)
        return members_.size();
    return 0;
}

bool operator==(const Json& a, const Json& b) {
    // Integer 5 and double 5.0 are both written as 5 and so are equal, though their kinds differ;
    // this must come before the comparison of kinds.
    if (a.IsNumber() && b.IsNumber())
        return JsonText(a, false) == JsonText(b, false);
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
        case Json::Kind::Null:
            return true;
        case Json::Kind::Bool:
            return a.bool_ == b.bool_;
        case Json::Kind::String:
            return a.string_ == b.string_;
        case Json::Kind::Array:
            return a.items_ == b.items_;
        case Json::Kind::Object:
            return a.members_ == b.members_;
        default:
            return false;
    }
}

std::string JsonText(const Json& doc, bool indented) {
    std::string out;
    Write(out, doc, indented, 0);
    // Only an indented array or object ends in a newline; a lone number or string does not, even
    // when indented is set.
    if (indented && (doc.IsObject() || doc.IsArray()))
        out += '\n';
    return out;
}

// Gives the escaped content without the surrounding quotes, which the caller must add.
std::string JsonEscaped(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

}  // namespace cli
