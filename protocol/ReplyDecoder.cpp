/*
 * Turns raw reply bytes into typed values or a named fault. Match is the gate: it compares a reply
 * with its request, and Decode, DecodeRun and RegisterOf read a register only once it reports no
 * fault; ValueOf then interprets the word as the row says. A second group works on bytes whose
 * boundaries are still uncertain: it predicts a reply's length, cuts a burst into frames and
 * recognises two stations answering together. No state is kept between calls, so a caller passes
 * the same request again as more bytes arrive.
 */
#include "ReplyDecoder.h"

#include <algorithm>
#include <cstdio>

#include "Registers.h"

namespace ReplyDecoder {
namespace {

using Parameters::Reading;

// Set on the function byte of a refusal: a refused read (03) comes back as 83, a refused write
// (06) as 86.
constexpr std::uint8_t kExceptionBit = 0x80;
// address, function, code, CRC
constexpr std::size_t kExceptionSize = 5;
// address, 03, count, value high, value low, CRC
constexpr std::size_t kReadOneSize = 7;
// address, 03, count, CRC: the frame around the values of a read
constexpr std::size_t kReadFrameSize = 5;
// address, 06, register, value, CRC
constexpr std::size_t kWriteSize = 8;

// High byte first: 01 2C gives 300. There is no bounds check, so callers make sure that at + 1
// lies inside the frame.
std::uint16_t WordAt(const ByteArray& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

Result Fail(Fault fault, std::uint8_t exception = 0) {
    return Result{fault, exception, {}};
}

}  // namespace

// The word is reinterpreted as signed for tenths: F800 becomes -2048, the sensor's error value,
// which only a TenthsOrError row treats as a failure. A Tenths row would return it as an ordinary
// number.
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
            // The code itself serves as the list index, once EntryOf confirms that the row has an
            // entry for it.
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

// A read of five registers is answered by 5 + 2 * 5 = 15 bytes, a write by 8. Exceptions are
// shorter and are not covered here; ReplySizeSoFar handles them.
std::size_t AnswerSize(const Request& request) {
    if (request.function == Registers::FnReadHolding)
        return kReadFrameSize + 2u * request.count;
    return kWriteSize;
}

std::optional<Sender> SenderOf(const ByteArray& frame) {
    if (frame.size() < kExceptionSize || !Module1::CheckCRC(frame, static_cast<int>(frame.size())))
        return std::nullopt;
    return Sender{frame[0], static_cast<std::uint8_t>(frame[1] & ~kExceptionBit),
                  (frame[1] & kExceptionBit) != 0};
}

std::optional<std::uint8_t> StationOf(const ByteArray& frame) {
    if (frame.empty())
        return std::nullopt;
    return frame[0];
}

// A frame of exactly three bytes passes the check and yields an empty PDU, since nothing is left
// between the station and the CRC.
ByteArray PduOf(const ByteArray& frame) {
    if (frame.size() < 3)
        return {};
    return ByteArray(frame.begin() + 1, frame.end() - 2);
}

// Unlike Match, this gives station 0 no special treatment: the reply has to name the same station
// byte as the sent frame.
bool AnswersFrame(const ByteArray& sent, const ByteArray& reply) {
    return reply.size() >= 4 && sent.size() >= 2 &&
           Module1::CheckCRC(reply, static_cast<int>(reply.size())) && reply[0] == sent[0] &&
           (reply[1] & ~kExceptionBit) == sent[1];
}

// Until the second byte is in, the normal answer's length is assumed. The result can therefore
// drop, say from 15 to 5, once the function byte shows an exception, so it has to be asked again
// as bytes arrive.
std::size_t ReplySizeSoFar(const Request& request, const ByteArray& bytes) {
    if (bytes.size() >= 2 && bytes[1] == (request.function | kExceptionBit))
        return kExceptionSize;
    return AnswerSize(request);
}

// Judges just the bytes present, so a lone matching station byte already passes. The CRC is not
// looked at, which means that true is no proof of a valid reply. For a read of five registers the
// third byte must be 10.
bool CouldBeAnswer(const Request& request, const ByteArray& bytes) {
    if (bytes.empty() || (request.station != 0 && bytes[0] != request.station))
        return false;
    if (bytes.size() < 2)
        return true;
    if (bytes[1] == (request.function | kExceptionBit))
        return true;
    if (bytes[1] != request.function)
        return false;
    return request.function != Registers::FnReadHolding || bytes.size() < 3 ||
           bytes[2] == 2 * request.count;
}

std::vector<ByteArray> WholeFrames(const ByteArray& bytes, ByteArray* rest) {
    std::vector<ByteArray> frames;
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    // The shortest whole frame from each start: a longer one would hold a whole frame and
    // more. The CRC of what precedes a candidate's last two bytes runs on from one candidate
    // to the next, so a take costs one pass however long it is.
    while (n - at >= kExceptionSize) {
        // The running CRC first covers the three bytes that precede the checksum of the shortest
        // frame. With at = 0 that is bytes 0 to 2, and the first candidate ends at 5 with its CRC
        // in bytes 3 and 4, low byte first.
        std::uint16_t crc = 0xFFFF;
        std::size_t end = at;
        for (; end < at + kExceptionSize - 2; ++end) crc = Module1::AddToCRC(crc, bytes[end]);
        for (end += 2; end <= n; ++end) {
            if (bytes[end - 2] == (crc & 0xFFu) && bytes[end - 1] == crc >> 8)
                break;
            crc = Module1::AddToCRC(crc, bytes[end - 2]);
        }
        // No frame starts at this place, and later starts are not tried: everything from here on
        // goes to rest, even if a whole frame lies further in.
        if (end > n)
            break;
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    if (rest)
        rest->assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return frames;
}

// For a read of one register the limit is 14 bytes, so two answers of seven fit, and so does an
// exception of five beside an answer of seven.
bool TwoWholeAnswers(const Request& request, const ByteArray& bytes) {
    // A longer take is a module's own auto-send, or noise.
    if (request.station == 0 || bytes.size() > 2 * AnswerSize(request))
        return false;
    ByteArray rest;
    const std::vector<ByteArray> frames = WholeFrames(bytes, &rest);
    return frames.size() == 2 && rest.empty() &&
           std::all_of(frames.begin(), frames.end(), [&](const ByteArray& f) {
               // Loose lets a read answer with another byte count pass; a write's echo is still
               // compared in full.
               return Answers(Match(request, f, Shape::Loose));
           });
}

// The length comparison has to come first: an answer has at least five bytes, so bytes[0] and
// bytes[1] exist once it holds.
bool CollidedAnswers(const Request& request, const ByteArray& bytes) {
    return request.station != 0 && bytes.size() == AnswerSize(request) &&
           bytes[0] == request.station && (bytes[1] & ~kExceptionBit) == request.function &&
           !Module1::CheckCRC(bytes, static_cast<int>(bytes.size()));
}

std::optional<std::uint8_t> ExceptionOf(const ByteArray& frame, Shape shape) {
    const bool size =
        shape == Shape::Exact ? frame.size() == kExceptionSize : frame.size() >= kExceptionSize;
    if (!size || (frame[1] & kExceptionBit) == 0 ||
        !Module1::CheckCRC(frame, static_cast<int>(frame.size())))
        return std::nullopt;
    return frame[2];
}

// Looks at the length alone: a read needs 7 bytes, a write echo 8. Whether the CRC and function
// are right is for the caller to establish beforehand.
std::optional<std::uint16_t> WordOf(const ByteArray& reply, std::uint8_t function) {
    // The value must come before the two CRC bytes: in a shorter frame that passes the check
    // it would be the checksum itself.
    const std::size_t at = function == Registers::FnReadHolding ? 3 : 4;
    if (reply.size() < at + 2 + 2)
        return std::nullopt;
    return WordAt(reply, at);
}

// The order of the checks decides which fault is reported. The CRC comes before the station and
// function because those bytes mean nothing in a damaged frame.
Fault Match(const Request& request, const ByteArray& reply, Shape shape) {
    const std::size_t n = reply.size();
    if (n < 3)
        return Fault::Short;
    if (!Module1::CheckCRC(reply, static_cast<int>(n)))
        return Fault::BadCrc;
    if (request.station != 0 && reply[0] != request.station)
        return Fault::WrongStation;

    const std::uint8_t function = reply[1];
    if (function == (request.function | kExceptionBit)) {
        if (n < kExceptionSize)
            return Fault::Short;
        if (n != kExceptionSize && shape == Shape::Exact)
            return Fault::WrongCount;
        return Fault::Exception;
    }
    if (function != request.function)
        return Fault::WrongFunction;

    if (function == Registers::FnReadHolding) {
        if (shape == Shape::Loose)
            return n < kReadFrameSize ? Fault::Short : Fault::None;
        // The registers asked, and only those: anything else answers some other request.
        const std::size_t expected = AnswerSize(request);
        if (n < std::min(expected, kReadOneSize))
            return Fault::Short;
        // With five registers asked, a reply announcing 10 data bytes but only 13 long is Short,
        // while one announcing 4 is WrongCount whatever its length.
        if (reply[2] != 2 * request.count || n != expected)
            return n < expected && reply[2] == 2 * request.count ? Fault::Short : Fault::WrongCount;
        return Fault::None;
    }
    if (function == Registers::FnWriteSingle) {
        if (n < kWriteSize)
            return Fault::Short;
        if (n != kWriteSize)
            return Fault::WrongCount;
        if (WordAt(reply, 2) != request.reg || WordAt(reply, 4) != request.written)
            return Fault::WrongEcho;
        return Fault::None;
    }
    // Nothing else is ever asked of the module.
    return Fault::WrongFunction;
}

bool WholeFrame(const ByteArray& bytes) {
    return bytes.size() >= kExceptionSize &&
           Module1::CheckCRC(bytes, static_cast<int>(bytes.size()));
}

// After a read of one register, row.reg is not compared with request.reg, so the caller must pass
// the row that the request was made from.
Result Decode(const Parameters::Row& row, const Request& request, const ByteArray& reply,
              Shape shape) {
    const Fault fault = Match(request, reply, shape);
    if (fault == Fault::Exception)
        return Fail(Fault::Exception, reply[2]);
    if (fault != Fault::None)
        return Fail(fault);
    // Match has already proved that the echo equals the value written, so it is taken from the
    // request.
    if (request.function != Registers::FnReadHolding)
        return Result{Fault::None, 0, Echo{request.written}, request.written};
    // One register asked: the value is the one asked for. In a run, the row's own register.
    const auto raw = request.count > 1 ? RegisterOf(request, reply, row.reg)
                                       : WordOf(reply, Registers::FnReadHolding);
    // Reached in two ways: a Loose reply of five or six bytes passes Match but has no room for a
    // value, and a run may not contain the row's register. RegisterOf also matches again as Exact,
    // so a Loose run of another length ends here too.
    if (!raw)
        return Fail(request.count > 1 ? Fault::WrongCount : Fault::Short);
    return Result{Fault::None, 0, ValueOf(row, *raw), *raw};
}

// A fault of the whole reply is repeated for every row, which keeps the results parallel to rows.
// A row outside the run gets WrongCount without affecting its neighbours.
std::vector<Result> DecodeRun(const std::vector<const Parameters::Row*>& rows,
                              const Request& request, const ByteArray& reply) {
    const Fault fault = Match(request, reply);
    std::vector<Result> out;
    for (const Parameters::Row* row : rows) {
        if (fault == Fault::Exception)
            out.push_back(Fail(Fault::Exception, reply[2]));
        else if (fault != Fault::None)
            out.push_back(Fail(fault));
        else if (request.function != Registers::FnReadHolding || row->reg < request.reg ||
                 row->reg - request.reg >= request.count)
            out.push_back(Fail(Fault::WrongCount));
        else {
            // In a run starting at register 4, register 6 lies at 3 + 2 * 2 = 7. The Exact match
            // fixed the reply's length, so this stays inside the data.
            const std::uint16_t raw = WordAt(reply, 3 + 2u * (row->reg - request.reg));
            out.push_back(Result{Fault::None, 0, ValueOf(*row, raw), raw});
        }
    }
    return out;
}

// The range test keeps the offset within the registers asked, and the Exact match guarantees that
// the reply holds them all.
std::optional<std::uint16_t> RegisterOf(const Request& request, const ByteArray& reply,
                                        std::uint16_t reg) {
    if (request.function != Registers::FnReadHolding || reg < request.reg ||
        reg - request.reg >= request.count || Match(request, reply) != Fault::None)
        return std::nullopt;
    return WordAt(reply, 3 + 2u * (reg - request.reg));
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
    // Reached only by a value outside the enumerators.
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
        case 0x0A:
            return "the gateway has no path to the station (exception 0A)";
        case 0x0B:
            return "the station did not respond to the gateway (exception 0B)";
        default:
            break;
    }
    char buf[32];
    // Two hex digits at least: code 06 gives "exception code 06", which fits the buffer with room
    // to spare.
    std::snprintf(buf, sizeof buf, "exception code %02X", code);
    return buf;
}

}  // namespace ReplyDecoder
