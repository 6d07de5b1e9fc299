/*
 * Builds the console's requests from parameter rows and converts them to and from eight-byte
 * frames. The makers fill a Request, Frame serialises it, and RequestOf recovers the same fields
 * from a frame.
 */
#include "Requests.h"

#include "Registers.h"

namespace Requests {
namespace {

// address, function, register, value or count, CRC: every request of the console
constexpr std::size_t kRequestSize = 8;

std::uint16_t WordAt(const ByteArray& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

}  // namespace

Request ReadOf(const Parameters::Row& row, std::uint8_t station) {
    return {station, Registers::FnReadHolding, row.reg, 1};
}

Request WriteOf(const Parameters::Row& row, std::uint8_t station, std::uint16_t value) {
    return {station, Registers::FnWriteSingle, row.reg, 0, value};
}

// The count is passed on as given; keeping it within kMaxReadCount is up to the caller.
Request ReadRunOf(std::uint16_t reg, std::uint16_t count, std::uint8_t station) {
    return {station, Registers::FnReadHolding, reg, count};
}

Request CommandOf(const Parameters::Row& row, std::uint8_t station) {
    return WriteOf(row, station, row.command);
}

ByteArray Frame(const Request& r) {
    // Both functions share one layout, and only the meaning of the last word differs: five
    // registers from 0 at station 0 give 00 03 00 00 00 05 before the CRC.
    const std::uint16_t word = r.function == Registers::FnReadHolding ? r.count : r.written;
    ByteArray out{r.station,
                  r.function,
                  static_cast<std::uint8_t>(r.reg >> 8),
                  static_cast<std::uint8_t>(r.reg & 0xFF),
                  static_cast<std::uint8_t>(word >> 8),
                  static_cast<std::uint8_t>(word & 0xFF),
                  0,
                  0};
    Module1::GetCRC(out, 6, out[6], out[7]);
    return out;
}

std::optional<Request> RequestOf(const ByteArray& frame) {
    // The length is tested first, so the fixed offsets below are valid.
    if (frame.size() != kRequestSize || !Module1::CheckCRC(frame, kRequestSize))
        return std::nullopt;
    if (frame[1] != Registers::FnReadHolding && frame[1] != Registers::FnWriteSingle)
        return std::nullopt;
    // The word at 4 goes to the field its function uses; the other stays 0.
    Request r{frame[0], frame[1], WordAt(frame, 2)};
    (frame[1] == Registers::FnReadHolding ? r.count : r.written) = WordAt(frame, 4);
    return r;
}

}  // namespace Requests
