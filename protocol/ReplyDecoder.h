#pragma once
// A reply, checked against the request it answers (protocol/Requests) and decoded by the
// parameter's row. Pure: bytes in, a value or the reason there is none out, so it is tested by
// table and fuzzed.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Module1.h"
#include "Parameters.h"
#include "Requests.h"

namespace ReplyDecoder {

// The request a reply answers.
using Requests::Request;

enum class Fault {
    None,
    Short,  // fewer bytes than the reply's shape needs
    BadCrc,
    Exception,      // the module refused: see Result::exception
    WrongStation,   // another module answered
    WrongFunction,  // not a reply to this function
    WrongCount,     // the byte count or the length does not fit one register's reply
    WrongEcho,      // a write's echo names another register or value
};

// Decoded values. Each carries the whole register as the module holds it.
struct Tenths {
    std::int16_t value;
};
struct SensorError {};  // the module's error value in a live reading
struct Word {
    std::uint16_t value;
};
struct ListIndex {
    std::uint16_t code;
    int index;  // -1 when the code is not an entry of the row's list
};
struct Indicator {
    std::uint16_t value;  // 0 off, 1 on; the window's fill is its low byte x 255
};
struct Echo {
    std::uint16_t value;  // the write was taken; for the reset row this is its confirmation
};
using Value = std::variant<std::monostate, Tenths, SensorError, Word, ListIndex, Indicator, Echo>;

struct Result {
    Fault fault = Fault::Short;
    std::uint8_t exception = 0;  // Fault::Exception: the Modbus exception code
    Value value;                 // monostate unless fault is None
    std::uint16_t raw = 0;       // the register as the module holds it (fault None)
    bool Ok() const { return fault == Fault::None; }
};

// How much of a read reply's shape must fit the request. Exact: its byte count and length are
// those of the registers asked. Loose: any whole frame of at least the shortest reply, whose
// value is read where a reply of one register carries it (the window shows what an
// auto-sending module reports).
enum class Shape { Exact, Loose };

// Whether reply answers request: CRC, station (any after a broadcast), function or its
// exception, length, and a write's echo. None and Exception answer it; every other fault
// names why it does not.
Fault Match(const Request& request, const ByteArray& reply, Shape shape = Shape::Exact);
inline bool Answers(Fault fault) {
    return fault == Fault::None || fault == Fault::Exception;
}
// Whether bytes are one whole frame: at least the shortest reply (an exception's five bytes),
// CRC right, whatever station or function it names.
bool WholeFrame(const ByteArray& bytes);
// The bytes of a reply that answers request in full.
std::size_t AnswerSize(const Request& request);
// The exception code of a whole exception frame (station, function with the exception bit,
// code, CRC; Loose: and whatever follows the code); nullopt for any other frame.
std::optional<std::uint8_t> ExceptionOf(const ByteArray& frame, Shape shape = Shape::Exact);
// Who sent a whole frame (CRC right, at least the shortest reply): its station and its
// function with the exception bit apart; nullopt for anything else.
struct Sender {
    std::uint8_t station = 0;
    std::uint8_t function = 0;
    bool exception = false;
};
std::optional<Sender> SenderOf(const ByteArray& frame);
// The station a frame names (the one asked, or a reply's sender), whole or not; nullopt for
// an empty one.
std::optional<std::uint8_t> StationOf(const ByteArray& frame);
// A frame's PDU, as Modbus TCP carries it: the function and its data, without the station
// and the CRC; empty for a frame shorter than those three bytes.
ByteArray PduOf(const ByteArray& frame);
// Whether reply could answer a sent frame of any function: a whole frame (CRC right, four
// bytes at the least) from the station sent names, with sent's function or its exception.
bool AnswersFrame(const ByteArray& sent, const ByteArray& reply);
// Bytes cut where a whole frame ends (CRC right, at least the shortest reply), in order: two
// frames that came together, another station's first and then ours, are two. What follows the
// last whole frame is in rest.
std::vector<ByteArray> WholeFrames(const ByteArray& bytes, ByteArray* rest = nullptr);
// Whether bytes look like two modules at the request's station answering at once. False
// after a request to station 0, which every module answers.
// - Two whole answers from it and nothing else (a longer burst is a module's own auto-send,
//   and so may be one of the two: the caller knows whether the station auto-sends).
bool TwoWholeAnswers(const Request& request, const ByteArray& bytes);
// - Their replies collided on the line: bytes of the answer's length that name its station and
//   function but fail the CRC.
bool CollidedAnswers(const Request& request, const ByteArray& bytes);

// The length of the reply to a read or write that bytes, its first ones, announce: the
// answer's, or an exception's once the function says so.
std::size_t ReplySizeSoFar(const Request& request, const ByteArray& bytes);
// Whether bytes can be (the start of) the reply to request: its station (any after a
// broadcast), its function or its exception, and a read's byte count.
bool CouldBeAnswer(const Request& request, const ByteArray& bytes);

// The register value where a reply to function carries it (a read's first register, a write
// echo's value); nullopt when the frame ends before it, the CRC included.
std::optional<std::uint16_t> WordOf(const ByteArray& reply, std::uint8_t function);

// The value of register reg in a reply that answers the read request (Fault None) and holds
// reg; nullopt otherwise.
std::optional<std::uint16_t> RegisterOf(const Request& request, const ByteArray& reply,
                                        std::uint16_t reg);

// Matches reply and decodes the row's register from it; after a read of several registers
// (ReadRunOf), the row's own register out of the run.
Result Decode(const Parameters::Row& row, const Request& request, const ByteArray& reply,
              Shape shape = Shape::Exact);
// Matches the reply to a read of several registers (ReadRunOf) once, and decodes each row's own
// register out of it: one result per row, in the order of rows.
std::vector<Result> DecodeRun(const std::vector<const Parameters::Row*>& rows,
                              const Request& request, const ByteArray& reply);
// A register value as the row reads it.
Value ValueOf(const Parameters::Row& row, std::uint16_t raw);

// English words for the command line ("short reply", "wrong station", ...).
std::string FaultText(Fault fault);
// The Modbus exception in English: 01 "illegal function", ... others "exception code NN".
std::string ExceptionText(std::uint8_t code);
// 0x0A and 0x0B come from a gateway, not from the module: no path to the station, and a
// station that did not respond.
inline bool IsGatewayException(std::uint8_t code) {
    return code == 0x0A || code == 0x0B;
}

}  // namespace ReplyDecoder
