#pragma once
// The requests the console sends: what each asks, and its frame. Pure, as the decoder of their
// replies (ReplyDecoder) is.

#include <cstdint>
#include <optional>

#include "Module1.h"
#include "Parameters.h"

namespace Requests {

// What was asked: a read (function 03) of count registers from reg, or a write (06) of the
// value written to reg. The frame carries the one that its function asks.
struct Request {
    std::uint8_t station = 0;  // 0 asks every module: a reply from any station answers it
    std::uint8_t function = 0;
    std::uint16_t reg = 0;
    std::uint16_t count = 0;    // a read: how many registers
    std::uint16_t written = 0;  // a write: the register value
};

Request ReadOf(const Parameters::Row& row, std::uint8_t station);
Request WriteOf(const Parameters::Row& row, std::uint8_t station, std::uint16_t value);
// The restart or reset row's command, with its code.
Request CommandOf(const Parameters::Row& row, std::uint8_t station);
// The most registers one read may ask (a reply's byte count must fit one byte: Modbus says 125).
constexpr std::uint16_t kMaxReadCount = 125;
// A read of count registers from reg: one request for a run of neighbouring registers.
Request ReadRunOf(std::uint16_t reg, std::uint16_t count, std::uint8_t station);
// The request's frame, CRC appended: the one place a request frame is built from its fields.
ByteArray Frame(const Request& request);
// The request a sent frame makes: eight bytes, function 03 or 06, CRC right; else nullopt.
std::optional<Request> RequestOf(const ByteArray& frame);

}  // namespace Requests
