/*
 * Turns results into what a command prints or returns: aligned tables, JSON, quoted bad input,
 * register values with units, and exit codes. PrintJson sends a document's text to the stream and,
 * when a HeldJson is the buffer behind it, hands over the document too; Document later renders the
 * held one again to see whether it accounts for all the text. StatusOf chains ExitOf and KindOf,
 * so the status word follows from the exit code.
 */
#include "Output.h"

#include <algorithm>
#include <cstdio>

#include "Cli.h"
#include "Registers.h"

namespace cli {

void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> width;
    // Width in characters, not bytes: units and captions carry UTF-8.
    const auto chars = [](const std::string& s) {
        // Counts the bytes that start a character, skipping UTF-8 continuation bytes (top bits
        // 10): "°C" is three bytes but counts as 2.
        return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
            return (static_cast<unsigned char>(c) >> 6) != 0b10;
        }));
    };
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (width.size() <= i)
                width.push_back(0);
            width[i] = std::max(width[i], chars(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The last cell gets no padding. The subtraction cannot wrap, since width[i] is the
            // largest count in its column: width 7 and a cell of 4 give 3 + 2 = 5 spaces.
            if (i + 1 < row.size())
                line += std::string(width[i] - chars(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8SequenceAt(text, i);
        // One byte is escaped at a time and the scan resumes at the next, so a single bad byte
        // does not take the text after it along.
        if (n == 0 || c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string Shown(const std::string& text) {
    constexpr std::size_t kMost = 60;
    // The limit counts bytes before escaping, which can turn one byte into four. A three-byte
    // character at bytes 58 to 60 moves end from 60 back to 58.
    std::size_t end = std::min(text.size(), kMost);
    // Not inside a character; a run of stray continuation bytes is cut anywhere.
    for (int back = 0; back < 3 && end < text.size() && end > 0 &&
                       (static_cast<unsigned char>(text[end]) >> 6) == 0b10;
         ++back)
        --end;
    const std::string out = Escaped(text.substr(0, end));
    return end < text.size() ? out + "..." : out;
}

void PrintJson(std::ostream& out, const Json& doc) {
    if (auto* held = dynamic_cast<HeldJson*>(out.rdbuf()))
        held->Hold(doc);
    out << JsonText(doc, true);
}

const Json* HeldJson::Document(const std::string& text) const {
    return held_.IsObject() && text == JsonText(held_, true) ? &held_ : nullptr;
}

Json ValueJson(const Parameters::Row& row, std::uint16_t raw) {
    using Parameters::Reading;
    Json o = Json::Object();
    o["raw"] = raw;
    o["text"] = Parameters::ValueText(row, raw);
    // The tenths readings are signed: raw 0xFFF6 is -10 and gives -1.0, while Word and Echo keep
    // the unsigned number.
    const auto s = static_cast<std::int16_t>(raw);
    switch (row.reading) {
        case Reading::TenthsOrError:
            o["value"] = s == Registers::ErrorValue ? Json() : Json(s / 10.0);
            break;
        case Reading::Tenths:
            o["value"] = s / 10.0;
            break;
        case Reading::Word:
        case Reading::Echo:
            o["value"] = raw;
            break;
        case Reading::Switch:
        case Reading::Code:
            o["value"] = Parameters::ValueText(row, raw);
            break;
    }
    if (!row.unit.empty())
        o["unit"] = row.unit;
    return o;
}

std::string ValueWithUnit(const Parameters::Row& row, std::uint16_t raw) {
    std::string text = Parameters::ValueText(row, raw);
    if (!row.unit.empty() && text != "error" && row.reading != Parameters::Reading::Code)
        text += " " + std::string(row.unit);
    return text;
}

int ExitOf(const Exchange& ex) {
    switch (ex.outcome) {
        case Outcome::Answered:
            return kDone;
        case Outcome::Refused:
            return kRefused;
        case Outcome::NoAnswer:
            return kNoAnswer;
        case Outcome::PortError:
            return kPortError;
    }
    // Reached only by a value outside the cases above, which then counts as a port error.
    return kPortError;
}

const char* KindOf(int code) {
    switch (code) {
        case kDone:
            return "ok";
        case kUsage:
            return "usage";
        case kNoAnswer:
            return "no_answer";
        case kRefused:
            return "refused";
        case kPortError:
            return "port_error";
        case kMismatch:
            return "different";
        case kNotRecorded:
            return "not_recorded";
        case kTaken:
            return "taken";
        case kInterrupted:
            return "interrupted";
    }
    return "error";
}

const char* StatusOf(const Exchange& ex) {
    return KindOf(ExitOf(ex));
}

}  // namespace cli
