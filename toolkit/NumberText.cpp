/*
 * Turns typed text into numbers in two stages. ParseNumber trims the text and reads it as
 * hexadecimal or decimal into a double; the whole-number functions then round that double and
 * check it against their type's range. Failure at either stage comes back as nullopt, so a caller
 * can tell it from a typed 0.
 */
#include "NumberText.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace toolkit {
namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.mid(first, last - first);
}

template <typename Int>
std::optional<Int> ToWhole(const QString& text) {
    const auto value = ParseNumber(text);
    if (!value)
        return std::nullopt;
    // Rounding comes before the range check: for 16 bits "32767.4" becomes 32767 and fits, while
    // "32767.5" becomes 32768 and fails. The check must precede the cast, which is undefined for a
    // double outside the type.
    const double rounded = RoundHalfEven(*value);
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
    }
    return static_cast<Int>(rounded);
}

}  // namespace

std::optional<double> ParseNumber(const QString& text) {
    const QString t = TrimBlanks(text);
    if (t.isEmpty())
        return std::nullopt;

    // A bare "&H" is too short for this branch and fails the decimal pattern below.
    if (t.size() > 2 && t[0] == u'&' && (t[1] == u'H' || t[1] == u'h')) {
        double value = 0;
        for (qsizetype i = 2; i < t.size(); ++i) {
            const char16_t c = t[i].unicode();
            int d = -1;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            if (d < 0)
                return std::nullopt;
            // "&H1F" goes 1, then 1 * 16 + 15 = 31. No sign bit is read: "&HFFFF" is 65535, which
            // ToInt16 refuses.
            value = value * 16 + d;  // exact up to 2^53; beyond that it fails every range anyway
        }
        return value;
    }

    // ASCII only: full-width digits, thousands separators and decimal commas are not numbers.
    static const QRegularExpression kDecimal(
        QStringLiteral("^-?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!kDecimal.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);  // QString::toDouble is locale-independent (C)
    // "1e999" fits the pattern but overflows a double, so it is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int16_t> ToInt16(const QString& text) {
    return ToWhole<std::int16_t>(text);
}
std::optional<std::int32_t> ToInt32(const QString& text) {
    return ToWhole<std::int32_t>(text);
}

double RoundHalfEven(double value) {
    // rint honours the current rounding mode, which is round-to-nearest-even unless changed.
    return std::rint(value);
}

}  // namespace toolkit
