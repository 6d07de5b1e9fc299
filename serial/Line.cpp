/*
 * Translates a baud code and packed mode bits into a Line, and a Line back into mode bits; both
 * directions search one parity table, so they agree on parity.
 */
#include "Line.h"

#include "Global.h"
#include "PComm.h"

namespace serial {
namespace {

struct ParityBits {
    Parity parity;
    int bits;
};
constexpr ParityBits kParities[] = {
    {Parity::None, mode::kParityNone},   {Parity::Odd, mode::kParityOdd},
    {Parity::Even, mode::kParityEven},   {Parity::Mark, mode::kParityMark},
    {Parity::Space, mode::kParitySpace},
};

}  // namespace

std::optional<Line> LineOf(int baud, int mode) {
    const long rate = Global::GetBaudRate(baud);
    // An unknown baud code arrives here as -1; one stray bit rejects the whole mode.
    if (rate <= 0 || (mode & ~mode::kAll) != 0)
        return std::nullopt;
    Line line;
    line.rate = rate;
    // The field stores the count less five: 3 means 8 data bits.
    line.dataBits = 5 + (mode & mode::kDataMask);
    line.stopBits = (mode & mode::kStopMask) ? 2 : 1;
    for (const ParityBits& p : kParities)
        if (p.bits == (mode & mode::kParityMask)) {
            line.parity = p.parity;
            return line;
        }
    return std::nullopt;  // the three bit patterns that name no parity
}

int ModeOf(const Line& line) {
    // The mask keeps a count outside 5 to 8 from spilling into other fields.
    int bits = (line.dataBits - 5) & mode::kDataMask;
    if (line.stopBits == 2)
        bits |= mode::kStop2;
    for (const ParityBits& p : kParities)
        if (p.parity == line.parity)
            bits |= p.bits;
    return bits;
}

}  // namespace serial
