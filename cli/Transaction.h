#pragma once
// One request and its reply on an open port, as a command line needs it: wait for the first
// byte up to the reply time-out, end the frame after 3.5 character times of silence, check
// it against the request, retry on request.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
// Time that n characters take on the line.
int LineTimeUs(const LineSettings& line, int chars);

// "permission denied (add the user to the dialout group)" ...; the system's words appended.
std::string FailureText(const serial::PortFailure& failure);

// Microseconds on a monotonic clock.
using Clock = std::function<std::int64_t()>;
std::int64_t SteadyUs();

// Every frame as the monitor shows it; sent is false for what was received.
using Trace = std::function<void(bool sent, const ByteArray& bytes, const std::string& note)>;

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
    std::string Reason() const;   // English: "no answer", "bad CRC", "illegal data value" ...
};

class Transaction {
public:
    Transaction(serial::PCommApi& api, int port, LineSettings line, int timeoutMs, int retries,
                Clock clock = SteadyUs, Trace trace = {});

    // Sends the request of row and waits for its answer, retrying what does not answer it.
    Exchange Run(const Parameters::Row& row, const ReplyDecoder::Request& request);
    // One frame out and the next frame in, for diagnosis: no checks beyond the frame's end.
    // With a timeout of its own (ms) when given.
    Exchange RunRaw(const ByteArray& frame, int timeoutMs = -1);

    void SetTimeout(int timeoutMs) { timeoutMs_ = timeoutMs; }
    void SetRetries(int retries) { retries_ = retries; }
    int TimeoutMs() const { return timeoutMs_; }

private:
    enum class Got { Frame, Silence, Error };
    // Flushes stale input and writes the frame.
    bool Send(const ByteArray& frame, serial::PortFailure& failure);
    // The next frame into reply_: its first byte before the deadline, its end at the
    // silence, or as soon as it answers what was asked.
    Got Gather(std::int64_t deadlineUs, const std::optional<ReplyDecoder::Request>& asked,
               serial::PortFailure& failure);
    bool ReadAvailable(serial::PortFailure& failure);

    serial::PCommApi& api_;
    int port_;
    LineSettings line_;
    int timeoutMs_;
    int retries_;
    Clock clock_;
    Trace trace_;
    ByteArray reply_;
};

}  // namespace cli
