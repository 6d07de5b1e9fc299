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

// A read that makes way for another of the same shape: from the first register, of a count
// whose reply is of another length; the registers 0x0000 to 0x0009 all read.
constexpr std::uint16_t kFenceMaxCount = 10;

int CeilMs(std::int64_t us) {
    return static_cast<int>((us + 999) / 1000);
}

// A frame that answers the request (or, when the request is not one of ours, any exception
// frame) is whole: no need to wait out the silence for it.
// Two modules answering one request at once: their bytes collide into a reply of the right
// shape and length whose CRC fails.
bool Collided(const Requests::Request& asked, const ByteArray& b, ReplyDecoder::Fault fault) {
    return fault == ReplyDecoder::Fault::BadCrc &&
           b.size() == ReplyDecoder::ReplySizeSoFar(asked, b) &&
           ReplyDecoder::CouldBeAnswer(asked, b);
}

bool Complete(const ByteArray& b, const std::optional<Requests::Request>& asked) {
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

bool LineState::Owes(const Requests::Request& request, std::int64_t nowUs) {
    owed.erase(
        std::remove_if(owed.begin(), owed.end(), [&](const Owed& o) { return o.untilUs <= nowUs; }),
        owed.end());
    if (request.function != Registers::FnReadHolding)
        return false;
    const std::size_t size = ReplyDecoder::AnswerSize(request);
    return std::any_of(owed.begin(), owed.end(), [&](const Owed& o) {
        return (o.station == request.station || o.station == 0 || request.station == 0) &&
               o.size == size;
    });
}

bool LineState::OwesStation(std::uint8_t station) const {
    return std::any_of(owed.begin(), owed.end(),
                       [&](const Owed& o) { return o.station == station || o.station == 0; });
}

void LineState::LayAside(const ByteArray& frame) {
    const auto sender = ReplyDecoder::SenderOf(frame);
    if (!sender || sender->function != Registers::FnReadHolding)
        return;
    const std::uint8_t from = sender->station;
    // The oldest read whose reply it can be; the ledger is in the order of sending.
    const auto it = std::find_if(owed.begin(), owed.end(), [&](const Owed& o) {
        return (o.station == from || o.station == 0) &&
               (sender->exception || o.size == frame.size());
    });
    if (it == owed.end())
        return;
    const std::int64_t sent = it->sentUs;
    owed.erase(it);
    heardLate.insert(from);
    Answered(from, sent);
}

void LineState::Answered(std::uint8_t station, std::int64_t sentUpToUs) {
    // A read of station 0 is only sent where one module is expected (the probe, --station 0):
    // its module is the one that answered.
    owed.erase(std::remove_if(owed.begin(), owed.end(),
                              [&](const Owed& o) {
                                  return (o.station == station || o.station == 0) &&
                                         o.sentUs <= sentUpToUs;
                              }),
               owed.end());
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
            if (twoModulesAt)
                return "two modules at station " + std::to_string(*twoModulesAt) + "? (" +
                       (twoReplies ? "two replies" : "a whole reply with a bad CRC") + ")";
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
      timeoutUs_(std::int64_t{timeoutMs} * 1000),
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

void Transaction::Unanswered(const std::optional<Requests::Request>& asked,
                             std::int64_t timeoutUs) {
    // A write's echo names its register and value: it cannot be another's. Behind a Modbus TCP
    // gateway a late reply never reaches us.
    if (!asked || asked->function != Registers::FnReadHolding || state_->matched)
        return;
    const std::int64_t late = std::max<std::int64_t>(
        LineState::kLateFloorUs, std::int64_t{LineState::kLateFactor} * timeoutUs);
    state_->owed.push_back(
        {asked->station, ReplyDecoder::AnswerSize(*asked), sentUs_, sentUs_ + late});
}

bool Transaction::AwaitOwed(const Requests::Request& request, serial::PortFailure& failure) {
    while (!Interrupted() && state_->Owes(request, clock_())) {
        std::int64_t until = INT64_MAX;
        for (const LineState::Owed& o : state_->owed) until = std::min(until, o.untilUs);
        const Got got = Gather(until, std::nullopt, failure);
        if (got == Got::Error)
            return false;
        if (got == Got::Frame) {
            if (trace_)
                trace_(false, reply_, "late, discarded");
            state_->LayAside(reply_);
        }
    }
    return true;
}

Transaction::Clear Transaction::Fence(const Requests::Request& request,
                                      serial::PortFailure& failure,
                                      std::optional<std::uint8_t>* twoModulesAt) {
    if (!state_->Owes(request, clock_()))
        return Clear::Yes;
    std::optional<Requests::Request> fence;
    for (std::uint16_t n = 2; request.station != 0 && n <= kFenceMaxCount && !fence; ++n) {
        const Requests::Request f = Requests::ReadRunOf(0, n, request.station);
        if (ReplyDecoder::AnswerSize(f) != ReplyDecoder::AnswerSize(request) &&
            !state_->Owes(f, clock_()))
            fence = f;
    }
    if (!fence && request.station != 0) {
        // Every other shape is owed as well: the station left each of them unanswered, so it
        // is silent. It goes unasked until the ledger clears, rather than the whole line
        // waiting seconds for that.
        return Clear::No;
    }
    if (!fence) {
        // A broadcast: only time clears the ledger.
        return AwaitOwed(request, failure) ? Clear::Yes : Clear::Error;
    }
    const Exchange ex = Attempts(Requests::Frame(*fence), fence, timeoutUs_, 0, [&](Exchange& e) {
        const ReplyDecoder::Fault fault = ReplyDecoder::Match(*fence, reply_);
        e.result.fault = fault;
        if (Collided(*fence, reply_, fault))
            e.twoModulesAt = ReplyDecoder::StationOf(reply_);
        if (!ReplyDecoder::Answers(fault)) {
            state_->LayAside(reply_);
            return Verdict{std::nullopt, ReplyDecoder::FaultText(fault)};
        }
        state_->Answered(request.station);
        return Verdict{Outcome::Answered, "the module has moved on"};
    });
    if (ex.outcome == Outcome::PortError) {
        failure = ex.failure;
        return Clear::Error;
    }
    *twoModulesAt = ex.twoModulesAt;
    return ex.outcome == Outcome::Answered ? Clear::Yes : Clear::No;
}

bool Transaction::Send(const ByteArray& frame, serial::PortFailure& failure) {
    const auto fail = [&] {
        if (failure.kind == serial::PortError::None)
            failure = {serial::PortError::Other, ""};
        return false;
    };
    KeepSilence();
    // Whatever waits in the input queue (at start: what came before we did) belongs to no
    // request of ours; a late reply among it still takes its request off the ledger.
    reply_.swap(carry_);
    carry_.clear();
    if (!state_->owed.empty() && !ReadAvailable(failure))
        return fail();
    if (!reply_.empty()) {
        if (trace_)
            trace_(false, reply_, "late, discarded");
        for (const ByteArray& f : ReplyDecoder::WholeFrames(reply_)) state_->LayAside(f);
    }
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
                                     const std::optional<Requests::Request>& asked,
                                     serial::PortFailure& failure) {
    reply_.swap(carry_);
    carry_.clear();
    while (reply_.empty()) {
        const std::int64_t left = deadlineUs - clock_();
        // Ctrl-C ends a wait for a module that may never answer.
        if (left <= 0 || Interrupted())
            return Got::Silence;
        // In slices: the port layer rides out signals, so Ctrl-C is seen between them. The port
        // waits whole milliseconds: a last fraction is slept and then looked at, so that the
        // wait ends at its deadline, not up to a millisecond after it.
        int r;
        if (left >= 1000 || !sleep_) {
            r = api_.sio_wait(port_,
                              std::min(left >= 1000 ? static_cast<int>(left / 1000) : CeilMs(left),
                                       kWaitSliceMs));
        } else {
            sleep_(left);
            r = api_.sio_wait(port_, 0);
        }
        if (r < 0) {
            failure = api_.sio_failure(port_);
            return Got::Error;
        }
        if (r > 0 && !ReadAvailable(failure))
            return Got::Error;
    }
    if (asked && asked->function == Registers::FnReadHolding)
        return GatherKnown(deadlineUs, *asked, failure);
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

bool Transaction::Fenced(const Requests::Request& request, Exchange* ex) {
    switch (Fence(request, ex->failure, &ex->twoModulesAt)) {
        case Clear::Yes:
            return true;
        case Clear::No:
            ex->outcome = Outcome::NoAnswer;
            ex->interrupted = Interrupted();
            return false;
        case Clear::Error:
            ex->outcome = Outcome::PortError;
            return false;
    }
    return false;
}

Transaction::Got Transaction::GatherKnown(std::int64_t deadlineUs, const Requests::Request& asked,
                                          serial::PortFailure& failure) {
    // The reply's length is known: its bytes are awaited up to the time-out, so a gap inside
    // it (a USB adapter's latency, a device server's pieces) is no frame's end. A whole frame
    // of another station before it is cut off and laid aside; what follows stays for the next
    // frame. Bytes of no reply of ours end at their silence.
    const auto cut = [&](std::size_t n) {
        carry_.assign(reply_.begin() + static_cast<std::ptrdiff_t>(n), reply_.end());
        reply_.resize(n);
        return Got::Frame;
    };
    // A reply that has begun has its line time and the time-out again for the rest: the
    // time-out bounds the wait for its first byte.
    const std::int64_t restUs =
        std::max(deadlineUs,
                 clock_() + LineTimeUs(line_, static_cast<int>(ReplyDecoder::AnswerSize(asked))) +
                     (deadlineUs - sentUs_));
    while (true) {
        const std::size_t want = ReplyDecoder::ReplySizeSoFar(asked, reply_);
        if (reply_.size() >= want &&
            Complete(ByteArray(reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(want)),
                     asked)) {
            // What came with it already: a second module at the station answered too?
            if (reply_.size() == want && !ReadAvailable(failure))
                return Got::Error;
            return cut(want);
        }
        const auto frames = ReplyDecoder::WholeFrames(reply_);
        if (!frames.empty() && !ReplyDecoder::CouldBeAnswer(asked, frames.front()))
            return cut(frames.front().size());
        const bool ours = ReplyDecoder::CouldBeAnswer(asked, reply_);
        if (ours && reply_.size() >= want)
            return cut(want);
        const std::int64_t left = restUs - clock_();
        if (reply_.size() >= kMaxFrame || left <= 0 || Interrupted())
            return Got::Frame;
        const int r = api_.sio_wait(port_, ours ? std::min(CeilMs(left), kWaitSliceMs)
                                                : CeilMs(PieceGapUs(line_, *state_)));
        if (r < 0) {
            failure = api_.sio_failure(port_);
            return Got::Error;
        }
        const std::size_t before = reply_.size();
        if (r > 0 && !ReadAvailable(failure))
            return Got::Error;
        if (!ours && reply_.size() == before)
            return Got::Frame;
    }
}

Exchange Transaction::Run(const Parameters::Row& row, const Requests::Request& request) {
    Exchange ex;
    if (!Fenced(request, &ex))
        return ex;
    return Attempts(Requests::Frame(request), request, timeoutUs_, retries_, [&](Exchange& e) {
        e.result = ReplyDecoder::Decode(row, request, reply_);
        if (ReplyDecoder::IsGatewayException(e.result.exception) &&
            e.result.fault == ReplyDecoder::Fault::Exception) {
            // Not the module's refusal: the gateway in front of it found no module.
            e.gatewayException = e.result.exception;
            return Verdict{std::nullopt, ReplyDecoder::ExceptionText(e.result.exception), true};
        }
        // An exception names no register: while an earlier read of the station is owed,
        // it may be that one's.
        const auto sender = ReplyDecoder::SenderOf(reply_);
        const std::uint8_t from = sender ? sender->station : 0;
        if (e.result.fault == ReplyDecoder::Fault::Exception && state_->OwesStation(from)) {
            state_->LayAside(reply_);
            return Verdict{std::nullopt, "an earlier read's refusal, laid aside"};
        }
        if (e.result.Ok() && ReplyDecoder::CouldBeAnswer(request, carry_)) {
            // A second reply right behind the first: whose value is it?
            e.twoModulesAt = from;
            e.twoReplies = true;
            return Verdict{Outcome::NoAnswer, "and a second reply: two modules?"};
        }
        if (Collided(request, reply_, e.result.fault))
            e.twoModulesAt = ReplyDecoder::StationOf(reply_);
        if (e.result.Ok() || e.result.fault == ReplyDecoder::Fault::Exception) {
            state_->Answered(from);
            return Verdict{e.result.Ok() ? Outcome::Answered : Outcome::Refused,
                           e.result.Ok() ? "" : ReplyDecoder::FaultText(e.result.fault)};
        }
        // A frame that answers something else (another station, an auto-send frame, a
        // late reply) does not end the wait: the answer may still follow it.
        state_->LayAside(reply_);
        return Verdict{std::nullopt, ReplyDecoder::FaultText(e.result.fault)};
    });
}

Exchange Transaction::RunRaw(const ByteArray& frame, int timeoutMs) {
    return Attempts(frame, Requests::RequestOf(frame),
                    timeoutMs >= 0 ? std::int64_t{timeoutMs} * 1000 : timeoutUs_, retries_,
                    [&](Exchange&) {
                        state_->LayAside(reply_);
                        return Verdict{Outcome::Answered, ""};
                    });
}

Exchange Transaction::Forward(const ByteArray& frame) {
    const auto asked = Requests::RequestOf(frame);
    Exchange ex;
    if (asked && !Fenced(*asked, &ex))
        return ex;
    return Attempts(frame, asked, timeoutUs_, retries_, [&](Exchange&) {
        const ByteArray& r = reply_;
        bool answers = false;
        if (asked) {
            answers = ReplyDecoder::Answers(ReplyDecoder::Match(*asked, r));
        } else {
            answers = ReplyDecoder::AnswersFrame(frame, r);
        }
        if (!answers) {
            state_->LayAside(r);
            return Verdict{std::nullopt, "not the answer"};
        }
        state_->Answered(ReplyDecoder::StationOf(r).value_or(0));
        return Verdict{ReplyDecoder::ExceptionOf(r) ? Outcome::Refused : Outcome::Answered, ""};
    });
}

Exchange Transaction::Attempts(const ByteArray& frame,
                               const std::optional<Requests::Request>& asked,
                               std::int64_t timeoutUs, int retries,
                               const std::function<Verdict(Exchange&)>& judge) {
    Exchange ex;
    // A retry may take the late reply to an earlier attempt: it answers the same request.
    for (int attempt = 0; attempt <= retries && !Interrupted(); ++attempt) {
        ++ex.attempts;
        if (!Send(frame, ex.failure)) {
            ex.outcome = Outcome::PortError;
            return ex;
        }
        const std::int64_t deadline = clock_() + timeoutUs;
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
                state_->LayAside(reply_);
                continue;
            }
            const Verdict verdict = judge(ex);
            if (trace_)
                trace_(false, reply_, verdict.note);
            if (verdict.outcome) {
                ex.outcome = *verdict.outcome;
                if (ex.outcome == Outcome::Answered)
                    state_->slowestTurnaroundUs = std::max(
                        state_->slowestTurnaroundUs,
                        clock_() - sentUs_ -
                            LineTimeUs(line_, static_cast<int>(sentSize_ + reply_.size())));
                return ex;
            }
            if (verdict.attemptOver)
                break;
        }
        if (ex.gatewayException == 0)
            Unanswered(asked, timeoutUs);
    }
    ex.outcome = Outcome::NoAnswer;
    ex.interrupted = Interrupted();
    return ex;
}

}  // namespace cli
