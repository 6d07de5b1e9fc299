/*
 * Converts command-line text to values, strictly: a text must match to its last character, and a
 * refusal comes back as nullopt or false for the caller to word. ParseList does only the splitting
 * and leaves each item to the function it is given.
 */
#include "Parsing.h"

#include <algorithm>
#include <charconv>

#include "Words.h"

namespace cli {

std::optional<int> ParityOf(const std::string& text) {
    // Asks ParityName for each code, so the names are kept in one place; the match is exact, case
    // included.
    for (int code = 0; code <= 4; ++code)
        if (ParityName(code) == text)
            return code;
    return std::nullopt;
}

std::string SecondsText(double s) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, s, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

std::optional<long> Whole(const std::string& s, long lo, long hi) {
    long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<double> Seconds(const std::string& s, double hi) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Written as !(v >= 0) so that "nan", which from_chars accepts, is refused too: v < 0 would be
    // false for it.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !(v >= 0) || v > hi)
        return std::nullopt;
    return v;
}

bool ParseList(const std::string& text,
               const std::function<std::optional<int>(const std::string&)>& number,
               std::vector<int>* out, std::string* bad, std::optional<int>* twice) {
    out->clear();
    std::size_t pos = 0;
    while (true) {
        const auto comma = text.find(',', pos);
        const std::string part = text.substr(pos, comma == std::string::npos ? comma : comma - pos);
        // Without a dash the item is its own upper bound. In "-3" the dash comes first, so number
        // is asked about an empty text.
        const auto dash = part.find('-');
        const std::optional<int> lo = number(part.substr(0, dash));
        const std::optional<int> hi =
            dash == std::string::npos ? lo : number(part.substr(dash + 1));
        if (!lo || !hi || *hi < *lo) {
            *bad = part;
            return false;
        }
        // "3,1-4" gives 3, 1, 2, 4; with twice set it fails at the second 3, with "1-4" in *bad
        // and 3, 1, 2 left in *out.
        for (int n = *lo; n <= *hi; ++n) {
            if (std::find(out->begin(), out->end(), n) == out->end()) {
                out->push_back(n);
            } else if (twice) {
                *bad = part;
                *twice = n;
                return false;
            }
        }
        if (comma == std::string::npos)
            return true;
        pos = comma + 1;
    }
}

std::vector<int> StationsOf(const Options& opt) {
    return opt.stations.empty() ? std::vector<int>{opt.station} : opt.stations;
}

}  // namespace cli
