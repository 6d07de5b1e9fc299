#pragma once
// Number text read from a box: blanks around it are ignored; a decimal number with an optional
// minus sign, decimal point and exponent, or a hexadecimal number after "&H". Anything else,
// the empty text included, fails. Whole numbers take the nearest integer, halves to even.

#include <QString>
#include <cstdint>
#include <optional>

namespace toolkit {

std::optional<double> ParseNumber(const QString& text);
// Rounded to a whole number; nullopt when the text fails or the result leaves the range.
std::optional<std::int16_t> ToInt16(const QString& text);
std::optional<std::int32_t> ToInt32(const QString& text);
// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

}  // namespace toolkit
