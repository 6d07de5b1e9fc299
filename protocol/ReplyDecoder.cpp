#include "ReplyDecoder.h"

#include <cstdio>

#include "Registers.h"

namespace ReplyDecoder {
namespace {

using Parameters::Reading;

constexpr std::uint8_t kExceptionBit = 0x80;
// address, function, code, CRC
constexpr std::size_t kExceptionSize = 5;
// address, 03, count, value high, value low, CRC
constexpr std::size_t kReadOneSize = 7;
// address, 06, register, value, CRC
constexpr std::size_t kWriteSize = 8;

std::uint16_t WordAt(const ByteArray& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

Result Fail(Fault fault, std::uint8_t exception = 0) {
    return Result{fault, exception, {}};
}

}  // namespace

Value ValueOf(const Parameters::Row& row, std::uint16_t raw) {
    const auto s = static_cast<std::int16_t>(raw);
    switch (row.reading) {
        case Reading::TenthsOrError:
            if (s == Registers::ErrorValue)
                return SensorError{};
            return Tenths{s};
        case Reading::Tenths:
            return Tenths{s};
        case Reading::Word:
            return Word{raw};
        case Reading::Code: {
            const int index = Parameters::EntryOf(row, raw) ? raw : -1;
            return ListIndex{raw, index};
        }
        case Reading::Switch:
            return Indicator{raw};
        case Reading::Echo:
            return Echo{raw};
    }
    return std::monostate{};
}

Request ReadOf(const Parameters::Row& row, std::uint8_t station) {
    return {station, Registers::FnReadHolding, row.reg, 1};
}

Request WriteOf(const Parameters::Row& row, std::uint8_t station, std::uint16_t value) {
    return {station, Registers::FnWriteSingle, row.reg, value};
}

Request CommandOf(const Parameters::Row& row, std::uint8_t station) {
    return WriteOf(row, station, row.command);
}

ByteArray Frame(const Request& r) {
    ByteArray out{r.station,
                  r.function,
                  static_cast<std::uint8_t>(r.reg >> 8),
                  static_cast<std::uint8_t>(r.reg & 0xFF),
                  static_cast<std::uint8_t>(r.value >> 8),
                  static_cast<std::uint8_t>(r.value & 0xFF),
                  0,
                  0};
    Module1::GetCRC(out, 6, out[6], out[7]);
    return out;
}

std::optional<Request> RequestOf(const ByteArray& frame) {
    if (frame.size() != kWriteSize || !Module1::CheckCRC(frame, kWriteSize))
        return std::nullopt;
    if (frame[1] != Registers::FnReadHolding && frame[1] != Registers::FnWriteSingle)
        return std::nullopt;
    return Request{frame[0], frame[1], WordAt(frame, 2), WordAt(frame, 4)};
}

Result Decode(const Parameters::Row& row, const Request& request, const ByteArray& reply) {
    const std::size_t n = reply.size();
    if (n < 3)
        return Fail(Fault::Short);
    if (!Module1::CheckCRC(reply, static_cast<int>(n)))
        return Fail(Fault::BadCrc);
    if (request.station != 0 && reply[0] != request.station)
        return Fail(Fault::WrongStation);

    const std::uint8_t function = reply[1];
    if (function == (request.function | kExceptionBit)) {
        if (n < kExceptionSize)
            return Fail(Fault::Short);
        if (n != kExceptionSize)
            return Fail(Fault::WrongCount);
        return Fail(Fault::Exception, reply[2]);
    }
    if (function != request.function)
        return Fail(Fault::WrongFunction);

    if (function == Registers::FnReadHolding) {
        // One register asked, one register back: anything else answers some other request.
        if (n < kReadOneSize)
            return Fail(Fault::Short);
        if (reply[2] != 2 * request.value || n != kReadOneSize)
            return Fail(Fault::WrongCount);
        return Result{Fault::None, 0, ValueOf(row, WordAt(reply, 3))};
    }
    if (function == Registers::FnWriteSingle) {
        if (n < kWriteSize)
            return Fail(Fault::Short);
        if (n != kWriteSize)
            return Fail(Fault::WrongCount);
        if (WordAt(reply, 2) != request.reg || WordAt(reply, 4) != request.value)
            return Fail(Fault::WrongEcho);
        return Result{Fault::None, 0, Echo{request.value}};
    }
    // Nothing else is ever asked of the module.
    return Fail(Fault::WrongFunction);
}

std::string FaultText(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "ok";
        case Fault::Short:
            return "short reply";
        case Fault::BadCrc:
            return "bad CRC";
        case Fault::Exception:
            return "exception";
        case Fault::WrongStation:
            return "reply from another station";
        case Fault::WrongFunction:
            return "wrong function code";
        case Fault::WrongCount:
            return "wrong byte count";
        case Fault::WrongEcho:
            return "echo does not match the write";
    }
    return "unknown";
}

std::string ExceptionText(std::uint8_t code) {
    switch (code) {
        case 0x01:
            return "illegal function";
        case 0x02:
            return "illegal data address";
        case 0x03:
            return "illegal data value";
        case 0x04:
            return "slave device failure";
        default:
            break;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "exception code %02X", code);
    return buf;
}

}  // namespace ReplyDecoder
