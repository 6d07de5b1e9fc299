#pragma once
// One request and its reply on an open port, as a command line needs it: wait for the first
// byte up to the reply time-out, end the frame after 3.5 character times of silence, check
// it against the request, retry on request.

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Module1.h"
#include "PComm.h"
#include "Parameters.h"
#include "ReplyDecoder.h"

namespace cli {

struct LineSettings {
    int baud = 9600;
    int parity = 0;    // code of the module's parity list: 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 1;  // 1 or 2
};

// Bits one character takes on the line: start, eight data bits, parity, stop bits.
int BitsPerChar(const LineSettings& line);
// Silence that ends a frame: 3.5 characters, a fixed 1750 us at and above 19200 baud.
int FrameGapUs(const LineSettings& line);
struct LineState;
// How long a frame that has begun waits for its next bytes: the line's silence, or behind a
// device server the time a loaded server or network may take between two pieces.
int PieceGapUs(const LineSettings& line, const LineState& state);
// Time that n characters take on the line.
int LineTimeUs(const LineSettings& line, int chars);

// Microseconds on a monotonic clock.
using Clock = std::function<std::int64_t()>;
std::int64_t SteadyUs();

// Every frame as the monitor shows it; sent is false for what was received.
using Trace = std::function<void(bool sent, const ByteArray& bytes, const std::string& note)>;

// Sleeps about us microseconds.
using SleepUs = std::function<void(std::int64_t us)>;

// What the engine knows of one port between its requests, shared by every transaction on it:
// the line's last byte, a request left without an answer, runs of registers refused.
struct LineState {
    static constexpr std::int64_t kNever = INT64_MIN / 2;
    // Bytes take their line time here (a real serial line): a reply that comes back sooner
    // than the request and the reply could travel is not the answer. Unknown on a
    // pseudo-terminal or a remote port.
    bool timed = false;
    // Behind a device server (tcp://, rfc2217://): the network hands a reply over in pieces,
    // and a gap between them says nothing of the line's silence.
    bool remote = false;
    // Behind a Modbus TCP gateway: each reply names its request and the gateway keeps the
    // line's silence, so a late reply never reaches us and there is nothing to drain or wait.
    bool matched = false;
    std::int64_t lastByteUs = kNever;  // when the last byte went out or came in
    // Reads left without an answer whose reply may still come, late: until a reply of its
    // shape has come, its station has answered a later request (a module serves its requests
    // in turn), or it can be no later (kLateFactor times its time-out, at least kLateFloorUs).
    // A read that a late reply could be taken for is asked only when none is owed.
    struct Owed {
        std::uint8_t station = 0;
        std::size_t size = 0;  // the bytes of its reply
        std::int64_t sentUs = 0;
        std::int64_t untilUs = 0;
    };
    static constexpr int kLateFactor = 5;
    static constexpr std::int64_t kLateFloorUs = 5000000;
    std::vector<Owed> owed;
    // Stations whose late reply was laid aside: alive, only slower than they were given.
    std::set<int> heardLate;
    // The slowest turnaround an answering module has shown here (the exchange's time beyond
    // its bytes' line time); -1 until one answered.
    std::int64_t slowestTurnaroundUs = -1;
    // Whether a reply to what is owed could be taken for the answer to request.
    bool Owes(const Requests::Request& request, std::int64_t nowUs);
    // A frame that answers nothing asked now: a late reply takes its request off the ledger,
    // and with it every earlier one of its station.
    void LayAside(const ByteArray& frame);
    // The station answered: nothing it was asked before (up to sentUpToUs) can still be.
    void Answered(std::uint8_t station, std::int64_t sentUpToUs = INT64_MAX);
    bool OwesStation(std::uint8_t station) const;
    // (station, first register) of the runs the module refused to read in one request.
    std::set<std::pair<int, std::uint16_t>> refusedRuns;
};

enum class Outcome {
    Answered,  // a reply that answers the request
    Refused,   // the module answered with an exception
    NoAnswer,  // nothing, or nothing that answers the request, within every attempt
    PortError,
};

struct Exchange {
    Outcome outcome = Outcome::NoAnswer;
    ReplyDecoder::Result result;  // of the last reply decoded
    ByteArray reply;              // the last frame received (empty when none came)
    int attempts = 0;
    serial::PortFailure failure;  // PortError only
    bool interrupted = false;     // Ctrl-C cut the wait short (outcome NoAnswer)
    bool tooSoon = false;         // the last frame came sooner than the line could carry it
    // A gateway's exception instead of the module's answer (outcome NoAnswer): 0x0A, it has
    // no path to the station; 0x0B, the station did not respond to it. 0 when none.
    std::uint8_t gatewayException = 0;
    // Two modules seem to answer at the station asked: their replies collided (a bad CRC of
    // the reply's length) or came one after the other (outcome NoAnswer).
    std::optional<std::uint8_t> twoModulesAt;
    bool twoReplies = false;     // one after the other, not a collision
    std::string Reason() const;  // English: "no answer", "bad CRC", "illegal data value" ...
};

class Transaction {
public:
    Transaction(serial::PCommApi& api, int port, LineSettings line, int timeoutMs, int retries,
                Clock clock = SteadyUs, Trace trace = {});

    // Sends the request of row and waits for its answer, retrying what does not answer it.
    Exchange Run(const Parameters::Row& row, const Requests::Request& request);
    // One frame out and the next frame in, for diagnosis: no checks beyond the frame's end.
    // With a timeout of its own (ms) when given.
    Exchange RunRaw(const ByteArray& frame, int timeoutMs = -1);
    // A request frame of any function passed on (a gateway's): answered by a whole frame
    // from its station with its function or that function's exception; frames of others
    // do not end the wait. A request of this module's kind is matched as Run matches it.
    Exchange Forward(const ByteArray& frame);

    void SetTimeout(int timeoutMs) { timeoutUs_ = std::int64_t{timeoutMs} * 1000; }
    // A time-out to the microsecond: the wait ends at it, not at the next whole millisecond.
    void SetTimeoutUs(std::int64_t timeoutUs) { timeoutUs_ = timeoutUs; }
    void SetRetries(int retries) { retries_ = retries; }
    int TimeoutMs() const { return static_cast<int>((timeoutUs_ + 999) / 1000); }
    // The port's state, shared with the other transactions on it (each has its own without).
    void SetState(std::shared_ptr<LineState> state) { state_ = std::move(state); }
    void SetSleep(SleepUs sleep) { sleep_ = std::move(sleep); }
    LineState& State() { return *state_; }
    const LineState& State() const { return *state_; }

private:
    enum class Got { Frame, Silence, Error };
    // What a frame that came in its time is to the request: an outcome that ends the
    // exchange, or none to wait on; with the note the trace gives it.
    struct Verdict {
        std::optional<Outcome> outcome;
        std::string note;
        // The attempt is over without an answer, and no late one can follow (a gateway said
        // the station did not respond): the next attempt goes at once.
        bool attemptOver = false;
    };
    // The attempts of one request: each sends the frame and waits up to timeoutUs for a
    // frame that judge takes.
    Exchange Attempts(const ByteArray& frame, const std::optional<Requests::Request>& asked,
                      std::int64_t timeoutUs, int retries,
                      const std::function<Verdict(Exchange&)>& judge);
    // Waits until nothing owed could answer request, or what is owed can be no later.
    bool AwaitOwed(const Requests::Request& request, serial::PortFailure& failure);
    // Before a new read (not a retry) that a late reply to an owed one could be taken for: a
    // read of another shape from the same station first, whose answer says that the module
    // has moved on. False when the read must not go (the station did not answer that either,
    // or every other shape is owed too).
    enum class Clear { Yes, No, Error };
    Clear Fence(const Requests::Request& request, serial::PortFailure& failure,
                std::optional<std::uint8_t>* twoModulesAt);
    // Fence for a new request; false with *ex what the request came to when it cannot go.
    bool Fenced(const Requests::Request& request, Exchange* ex);
    // Keeps the silence between frames, drops what is queued, writes.
    bool Send(const ByteArray& frame, serial::PortFailure& failure);
    void KeepSilence();
    // A frame that came back sooner than the line could carry the request and the reply.
    bool TooSoon(const ByteArray& frame) const;
    // The attempt ended without an answer after a wait of timeoutUs: a read is owed.
    void Unanswered(const std::optional<Requests::Request>& asked, std::int64_t timeoutUs);
    // The next frame into reply_: its first byte before the deadline, its end at the
    // silence, or as soon as it answers what was asked.
    Got Gather(std::int64_t deadlineUs, const std::optional<Requests::Request>& asked,
               serial::PortFailure& failure);
    Got GatherKnown(std::int64_t deadlineUs, const Requests::Request& asked,
                    serial::PortFailure& failure);
    bool ReadAvailable(serial::PortFailure& failure);

    serial::PCommApi& api_;
    int port_;
    LineSettings line_;
    std::int64_t timeoutUs_;
    int retries_;
    Clock clock_;
    Trace trace_;
    SleepUs sleep_;
    std::shared_ptr<LineState> state_;
    std::int64_t sentUs_ = 0;  // when the last frame went out
    std::size_t sentSize_ = 0;
    ByteArray reply_;
    ByteArray carry_;  // bytes that came after the last frame, the start of the next
};

}  // namespace cli
