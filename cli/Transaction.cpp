#include "Transaction.h"

#include <chrono>

#include "Cli.h"
#include "Platform.h"
#include "Registers.h"
#include "Words.h"

namespace cli {
namespace {

// Longer than any reply of this module; a stream of noise ends a frame here.
constexpr std::size_t kMaxFrame = 256;

constexpr int kWaitSliceMs = 200;

// A line that never falls quiet ends the drain after this many reply windows: the matcher and
// the line-time check still stand between its bytes and an answer.
constexpr int kDrainWindows = 4;

int CeilMs(std::int64_t us) {
    return static_cast<int>((us + 999) / 1000);
}

// A frame that answers the request (or, when the request is not one of ours, any exception
// frame) is whole: no need to wait out the silence for it.
bool Complete(const ByteArray& b, const std::optional<ReplyDecoder::Request>& asked) {
    if (asked)
        return ReplyDecoder::Answers(ReplyDecoder::Match(*asked, b));
    return ReplyDecoder::ExceptionOf(b).has_value();
}

}  // namespace

int BitsPerChar(const LineSettings& line) {
    return 1 + 8 + (line.parity != 0 ? 1 : 0) + (line.stopBits == 2 ? 2 : 1);
}

int FrameGapUs(const LineSettings& line) {
    if (line.baud >= 19200)
        return 1750;
    const long long bits10 = 35LL * BitsPerChar(line);  // ten times 3.5 characters
    const long long div = 10LL * std::max(line.baud, 1);
    return static_cast<int>((bits10 * 1000000 + div - 1) / div);
}

int PieceGapUs(const LineSettings& line, const LineState& state) {
    // The window's own frame end: long enough for a device server's pieces, still short
    // against the reply time-out.
    constexpr int kRemotePieceGapUs = 100000;
    return state.remote ? std::max(FrameGapUs(line), kRemotePieceGapUs) : FrameGapUs(line);
}

int LineTimeUs(const LineSettings& line, int chars) {
    const long long bits = static_cast<long long>(chars) * BitsPerChar(line);
    return static_cast<int>((bits * 1000000 + line.baud - 1) / std::max(line.baud, 1));
}

std::int64_t SteadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Exchange::Reason() const {
    switch (outcome) {
        case Outcome::Answered:
            return "ok";
        case Outcome::Refused:
            return ReplyDecoder::ExceptionText(result.exception);
        case Outcome::PortError:
            return FailureText(failure);
        case Outcome::NoAnswer:
            if (interrupted)
                return "interrupted";
            if (gatewayException != 0)
                return ReplyDecoder::ExceptionText(gatewayException);
            if (reply.empty())
                return "no answer";
            if (tooSoon)
                return "no valid answer (a reply sooner than the line could carry it)";
            return "no valid answer (" + ReplyDecoder::FaultText(result.fault) + ")";
    }
    return "unknown";
}

Transaction::Transaction(serial::PCommApi& api, int port, LineSettings line, int timeoutMs,
                         int retries, Clock clock, Trace trace)
    : api_(api),
      port_(port),
      line_(line),
      timeoutMs_(timeoutMs),
      retries_(retries),
      clock_(std::move(clock)),
      trace_(std::move(trace)),
      sleep_(SleepSliceUs),
      state_(std::make_shared<LineState>()) {}

bool Transaction::ReadAvailable(serial::PortFailure& failure) {
    std::uint8_t buf[kMaxFrame];
    const int n = api_.sio_read(port_, buf, static_cast<int>(sizeof buf));
    if (n < 0) {
        failure = api_.sio_failure(port_);
        return false;
    }
    if (n > 0)
        state_->lastByteUs = clock_();
    reply_.insert(reply_.end(), buf, buf + n);
    return true;
}

bool Transaction::Drain(serial::PortFailure& failure) {
    const std::int64_t window = state_->replyWindowUs;
    const std::int64_t bound = clock_() + kDrainWindows * window;
    std::int64_t quietFrom = state_->unansweredAtUs;
    while (!Interrupted()) {
        reply_.clear();
        if (!ReadAvailable(failure))
            return false;
        const std::int64_t now = clock_();
        if (!reply_.empty()) {
            quietFrom = now;
            if (trace_)
                trace_(false, reply_, "late, discarded");
        }
        const std::int64_t until = std::min(quietFrom + window, bound);
        if (now >= until)
            break;
        if (api_.sio_wait(port_, std::min(CeilMs(until - now), kWaitSliceMs)) < 0) {
            failure = api_.sio_failure(port_);
            return false;
        }
    }
    return true;
}

void Transaction::KeepSilence() {
    if (state_->matched)
        return;
    const std::int64_t left = state_->lastByteUs + FrameGapUs(line_) - clock_();
    if (left > 0 && sleep_)
        sleep_(left);
}

bool Transaction::TooSoon(const ByteArray& frame) const {
    if (!state_->timed)
        return false;
    // One character of slack for the two ends' clocks.
    const int chars = static_cast<int>(sentSize_ + frame.size()) - 1;
    return clock_() - sentUs_ < LineTimeUs(line_, chars);
}

bool Transaction::Begin(serial::PortFailure& failure) {
    // A late reply to the last request would be taken for the answer to this one, as a reply
    // carries no register number; even to the same request it tells an old reading.
    if (!state_->unanswered)
        return true;
    state_->unanswered = false;
    if (state_->matched || Drain(failure))
        return true;
    if (failure.kind == serial::PortError::None)
        failure = {serial::PortError::Other, ""};
    return false;
}

void Transaction::Unanswered(int windowMs) {
    state_->unanswered = true;
    state_->unansweredAtUs = clock_();
    state_->replyWindowUs = static_cast<std::int64_t>(windowMs) * 1000;
}

bool Transaction::Send(const ByteArray& frame, serial::PortFailure& failure) {
    const auto fail = [&] {
        if (failure.kind == serial::PortError::None)
            failure = {serial::PortError::Other, ""};
        return false;
    };
    KeepSilence();
    // Whatever waits in the input queue (at start: what came before we did) belongs to no
    // request of ours.
    if (api_.sio_flush(port_, serial::flush::kInput) < 0) {
        failure = api_.sio_failure(port_);
        return fail();
    }
    // Taken before the write: a driver may return only once the bytes have gone, and the
    // line-time check must never count a reply too soon that is not.
    sentUs_ = clock_();
    sentSize_ = frame.size();
    if (api_.sio_write(port_, frame.data(), static_cast<int>(frame.size())) !=
        static_cast<int>(frame.size())) {
        failure = api_.sio_failure(port_);
        return fail();
    }
    // Its last byte leaves the port once the whole frame has had its line time.
    state_->lastByteUs =
        std::max(clock_(), sentUs_ + LineTimeUs(line_, static_cast<int>(frame.size())));
    if (trace_)
        trace_(true, frame, "");
    return true;
}

Transaction::Got Transaction::Gather(std::int64_t deadlineUs,
                                     const std::optional<ReplyDecoder::Request>& asked,
                                     serial::PortFailure& failure) {
    reply_.clear();
    while (reply_.empty()) {
        const std::int64_t left = deadlineUs - clock_();
        // Ctrl-C ends a wait for a module that may never answer.
        if (left <= 0 || Interrupted())
            return Got::Silence;
        // In slices: the port layer rides out signals, so Ctrl-C is seen between them.
        const int r = api_.sio_wait(port_, std::min(CeilMs(left), kWaitSliceMs));
        if (r < 0) {
            failure = api_.sio_failure(port_);
            return Got::Error;
        }
        if (r > 0 && !ReadAvailable(failure))
            return Got::Error;
    }
    const int gapMs = CeilMs(PieceGapUs(line_, *state_));
    while (!Complete(reply_, asked) && reply_.size() < kMaxFrame) {
        const int r = api_.sio_wait(port_, gapMs);
        if (r < 0) {
            failure = api_.sio_failure(port_);
            return Got::Error;
        }
        const std::size_t before = reply_.size();
        if (r == 0)
            break;
        if (!ReadAvailable(failure))
            return Got::Error;
        if (reply_.size() == before)
            break;  // readable but empty: nothing more is coming
    }
    return Got::Frame;
}

Exchange Transaction::Run(const Parameters::Row& row, const ReplyDecoder::Request& request) {
    return Attempts(ReplyDecoder::Frame(request), request, timeoutMs_, [&](Exchange& ex) {
        ex.result = ReplyDecoder::Decode(row, request, reply_);
        if (ex.result.Ok())
            return Verdict{Outcome::Answered, ""};
        if (ReplyDecoder::IsGatewayException(ex.result.exception) &&
            ex.result.fault == ReplyDecoder::Fault::Exception) {
            // Not the module's refusal: the gateway in front of it found no module.
            ex.gatewayException = ex.result.exception;
            return Verdict{std::nullopt, ReplyDecoder::ExceptionText(ex.result.exception), true};
        }
        if (ex.result.fault == ReplyDecoder::Fault::Exception)
            return Verdict{Outcome::Refused, ReplyDecoder::FaultText(ex.result.fault)};
        // A frame that answers something else (another station, an auto-send frame) does
        // not end the wait: the answer may still follow it.
        return Verdict{std::nullopt, ReplyDecoder::FaultText(ex.result.fault)};
    });
}

Exchange Transaction::RunRaw(const ByteArray& frame, int timeoutMs) {
    return Attempts(frame, ReplyDecoder::RequestOf(frame), timeoutMs >= 0 ? timeoutMs : timeoutMs_,
                    [](Exchange&) {
                        return Verdict{Outcome::Answered, ""};
                    });
}

Exchange Transaction::Attempts(const ByteArray& frame,
                               const std::optional<ReplyDecoder::Request>& asked, int timeoutMs,
                               const std::function<Verdict(Exchange&)>& judge) {
    Exchange ex;
    if (!Begin(ex.failure)) {
        ex.outcome = Outcome::PortError;
        return ex;
    }
    // A retry may take the late reply to an earlier attempt: it answers the same request.
    for (int attempt = 0; attempt <= retries_ && !Interrupted(); ++attempt) {
        ++ex.attempts;
        if (!Send(frame, ex.failure)) {
            ex.outcome = Outcome::PortError;
            return ex;
        }
        const std::int64_t deadline = clock_() + static_cast<std::int64_t>(timeoutMs) * 1000;
        while (true) {
            const Got got = Gather(deadline, asked, ex.failure);
            if (got == Got::Error) {
                ex.outcome = Outcome::PortError;
                return ex;
            }
            if (got == Got::Silence)
                break;
            ex.reply = reply_;
            ex.tooSoon = TooSoon(reply_);
            if (ex.tooSoon) {
                if (trace_)
                    trace_(false, reply_, "sooner than the line could carry it");
                continue;
            }
            const Verdict verdict = judge(ex);
            if (trace_)
                trace_(false, reply_, verdict.note);
            if (verdict.outcome) {
                ex.outcome = *verdict.outcome;
                return ex;
            }
            if (verdict.attemptOver)
                break;
        }
        if (ex.gatewayException == 0)
            Unanswered(timeoutMs);
    }
    ex.outcome = Outcome::NoAnswer;
    ex.interrupted = Interrupted();
    return ex;
}

}  // namespace cli
