#pragma once
// Numbers, lists and names as the command line takes them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Context.h"

namespace cli {

// A whole decimal number from lo to hi, with nothing around it.
std::optional<long> Whole(const std::string& s, long lo, long hi);
// Seconds from 0 to hi, fractions allowed; nullopt for anything else.
std::optional<double> Seconds(const std::string& s, double hi);
// Seconds as the service says them: six significant digits without trailing zeros ("0.2",
// "86400", "1e-06"), whatever the locale.
std::string SecondsText(double s);
// A list of numbers as "1,5,9", "1-10" or both: each once, in the order given. number reads
// one item; false with the item that is not one (or a range that runs backwards) in *bad.
// With twice, a number given twice is refused too: false with it in *twice.
bool ParseList(const std::string& text,
               const std::function<std::optional<int>(const std::string&)>& number,
               std::vector<int>* out, std::string* bad, std::optional<int>* twice = nullptr);
// The stations a command asks: --stations, else the one --station.
std::vector<int> StationsOf(const Options& opt);
// The code of a parity by its name ("none" ... "space").
std::optional<int> ParityOf(const std::string& text);

// The longest Modbus RTU frame, CRC included.
constexpr std::size_t kMaxFrame = 256;

}  // namespace cli
