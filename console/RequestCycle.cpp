#include "RequestCycle.h"

#include <algorithm>
#include <utility>

#include "Clock.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"
#include "Timer.h"
#include "cComm.h"

namespace {
using Requests::Request;

// The most requests remembered as possibly still answered; older ones are long over.
constexpr std::size_t kMaxRemembered = 16;

// The kind whose display keeps showing what an auto-sending module reports.
std::int32_t LiveTemperatureKind() {
    static const std::int32_t kind = Parameters::Find("temperature")->kind;
    return kind;
}
bool IsRestart(const Request& request) {
    const Parameters::Row& restart = Parameters::Restart();
    return request.function == Registers::FnWriteSingle && request.reg == restart.reg &&
           request.written == restart.command;
}
// An answer to either is an answer to the other.
bool SameQuestion(const Request& a, const Request& b) {
    return a.function == b.function && a.reg == b.reg && a.count == b.count &&
           a.written == b.written;
}
// Whether an answer to an earlier request could pass for the answer to a later one and carry
// another meaning: two reads of different registers from one station. An echo names its
// register and value, so writes are never taken for each other.
bool Confusable(const Request& earlier, const Request& later) {
    return earlier.function == Registers::FnReadHolding &&
           later.function == Registers::FnReadHolding && !SameQuestion(earlier, later) &&
           (earlier.station == later.station || earlier.station == 0 || later.station == 0);
}
bool ValidFrame(const ByteArray& bytes) {
    return bytes.size() > 1 && Module1::CheckCRC(bytes, static_cast<int>(bytes.size()));
}
}  // namespace

RequestCycle::RequestCycle(const std::int32_t& requestKind, toolkit::Timer* replyTimer,
                           QObject* parent)
    : QObject(parent), requestKind_(requestKind), replyTimer_(replyTimer) {
    waitTimer_ = new toolkit::Timer(this);
    waitTimer_->setInterval(kEchoWaitMs);
    waitTimer_->setEnabled(false);
    connect(waitTimer_, &toolkit::Timer::Tick, this, &RequestCycle::WaitOver);
    holdTimer_ = new toolkit::Timer(this);
    holdTimer_->setEnabled(false);
    connect(holdTimer_, &toolkit::Timer::Tick, this, [this] {
        holdTimer_->setEnabled(false);
        Pump();
    });
}

void RequestCycle::SetTimerLent(bool lent) {
    timerLent_ = lent;
    if (!lent)
        return;
    // The scan closes the port and probes with its own frames: nothing asked before is
    // answered through it, and a held click would go into the scan.
    held_.reset();
    holdTimer_->setEnabled(false);
    waitTimer_->setEnabled(false);
    looks_ = 0;
    panel_.answered = true;
    state_ = State::Idle;
    if (code_) {
        const AnswerHandler onAnswer = std::move(code_->onAnswer);
        code_.reset();
        onAnswer(Answer{});
    }
}

bool RequestCycle::Send(const ByteArray& frame, const QString& meaning) {
    if (frame.size() < 4)
        return false;  // only the window's own fixed texts reach here
    if (!comm_ || !comm_->PortOpen()) {
        emit notOpen();
        return false;
    }
    // The latest click stands, as its frame would have replaced the one before on the line.
    held_.reset();
    holdTimer_->setEnabled(false);
    // A frame that waits out Timer1 may be the answer that would hold this request.
    TakeWaitingReply();
    if (MustHold(Requests::RequestOf(frame))) {
        held_ = Held{frame, meaning};
        Pump();  // arms the look at the moment the hold may end
        return true;
    }
    return SendNow(frame, meaning, Road::Panels);
}

RequestCycle::Asked RequestCycle::Ask(const Request& request, AnswerHandler onAnswer) {
    if (!comm_ || !comm_->PortOpen())
        return Asked::NotOpen;
    if (timerLent_ || code_ || held_ || state_ != State::Idle || LineBusy() ||
        ConfusedWith(request))
        return Asked::Busy;
    code_ = CodeAsk{request, std::move(onAnswer)};
    if (!SendNow(Requests::Frame(request), QString(), Road::Code)) {
        code_.reset();
        return Asked::WriteFailed;
    }
    return Asked::Sent;
}

void RequestCycle::Drop() {
    if (code_) {
        // Its answer may still come: it stays remembered, so that no other read takes it.
        code_.reset();
        if (waitingFor_ == Road::Code) {
            waitTimer_->setEnabled(false);
            looks_ = 0;
            SettleState();
        }
    }
    Pump();
}

bool RequestCycle::SendNow(const ByteArray& frame, const QString& meaning, Road road) {
    if (!comm_ || !comm_->PortOpen()) {
        emit notOpen();
        return false;
    }
    TakeWaitingReply();
    // A new request ends the wait of the last one: the flush below would lose its answer.
    waitTimer_->setEnabled(false);
    looks_ = 0;
    if (road == Road::Panels)
        panel_ = PanelAsk{};
    // Leftovers of an earlier, unprocessed frame would join the reply and spoil its CRC.
    comm_->DiscardInput();
    if (!comm_->SendData(frame)) {
        SettleState();
        if (road == Road::Panels)
            emit writeFailed();
        return false;
    }
    const std::optional<Request> request = Requests::RequestOf(frame);
    if (request) {
        Forget();
        mayAnswer_.push_back(Sent{*request, toolkit::GetTickCount()});
        if (mayAnswer_.size() > kMaxRemembered)
            mayAnswer_.pop_front();
    }
    if (road == Road::Panels) {
        panel_.request = request;
        panel_.meaning = meaning;
        panel_.kind = requestKind_;
    }
    waitingFor_ = road;
    // A broadcast write is answered by nobody by design.
    const bool awaits =
        request && !(request->function == Registers::FnWriteSingle && request->station == 0);
    if (awaits) {
        waitTimer_->setInterval(kEchoWaitMs);
        waitTimer_->setEnabled(true);
    }
    SettleState();
    emit sent(frame);
    return true;
}

void RequestCycle::OnComm() {
    if (requestKind_ == kNoReplies)
        return;
    replyTimer_->setEnabled(false);
    replyTimer_->setEnabled(true);
    state_ = State::Processing;
}

void RequestCycle::Tick() {
    replyTimer_->setEnabled(false);
    if (requestKind_ != kNoReplies)
        ProcessReply();
}

void RequestCycle::ProcessReply() {
    if (requestKind_ == kNoReplies || !comm_)
        return;
    HandleTake(comm_->GetData(), true);
    if (looks_ > 0) {
        // The wait ran out while this frame was on its way: it was judged, and nothing more
        // is waited for.
        looks_ = 0;
        waitTimer_->setEnabled(false);
        TimeOut();
    }
    SettleState();
    Pump();
}

void RequestCycle::TakeWaitingReply() {
    if (timerLent_)
        return;
    // A running Timer1 means a frame has ended and waits for its take; stopped, it cannot fire
    // in the middle of the next reply and cut it in two.
    const bool waiting = replyTimer_->Enabled();
    replyTimer_->setEnabled(false);
    if (!waiting || requestKind_ == kNoReplies)
        return;
    HandleTake(comm_->GetData(), false);
}

void RequestCycle::HandleTake(const ByteArray& bytes, bool mayShow) {
    emit taken(bytes);
    if (ValidFrame(bytes)) {
        HandleReply(bytes, mayShow);
        emit received(bytes);
        return;
    }
    for (const Sent& s : mayAnswer_) {
        // An auto-sending module's own frame may be one of two whole ones: no sign of a second
        // module.
        if (ReplyDecoder::CollidedAnswers(s.request, bytes) ||
            (ReplyDecoder::TwoWholeAnswers(s.request, bytes) && !AutoSends(s.request.station))) {
            emit twoModules(s.request.station);
            return;
        }
    }
}

void RequestCycle::HandleReply(const ByteArray& reply, bool mayShow) {
    // Whose answer it is: the oldest request it answers that may still be answered, as one
    // module answers in the order it was asked.
    std::optional<Request> of;
    const auto it = std::find_if(mayAnswer_.begin(), mayAnswer_.end(), [&](const Sent& s) {
        return ReplyDecoder::Answers(
            ReplyDecoder::Match(s.request, reply, ReplyDecoder::Shape::Loose));
    });
    if (it != mayAnswer_.end()) {
        of = it->request;
        mayAnswer_.erase(it);
    } else if (const auto sender = ReplyDecoder::SenderOf(reply);
               sender && sender->function == Registers::FnReadHolding && !sender->exception) {
        autoSentAt_[sender->station] = toolkit::GetTickCount();
    }

    // The answer to a request made by code reaches the one who asked, and only it.
    if (code_ && of && SameQuestion(*of, code_->request)) {
        const AnswerHandler onAnswer = std::move(code_->onAnswer);
        code_.reset();
        if (waitingFor_ == Road::Code) {
            waitTimer_->setEnabled(false);
            looks_ = 0;
        }
        const bool refused =
            ReplyDecoder::ExceptionOf(reply, ReplyDecoder::Shape::Loose).has_value();
        onAnswer(Answer{refused ? Answer::Outcome::Refused : Answer::Outcome::Reply, reply});
        return;
    }

    if (!panel_.request)
        return;
    // On a shared line, frames of other stations and other functions answer nothing here. A
    // write is confirmed only by its own echo: a late echo of an earlier write, or a frame
    // naming another register or value, would tell the user a value was set that was not.
    const ReplyDecoder::Fault fault =
        ReplyDecoder::Match(*panel_.request, reply, ReplyDecoder::Shape::Loose);
    if (!ReplyDecoder::Answers(fault))
        return;
    // The late answer of an earlier request, of another register: not this display's.
    if (of && !SameQuestion(*of, *panel_.request))
        return;
    // The live temperature keeps showing what an auto-sending module reports; every other
    // display takes only the first answer, so a later frame cannot turn into a value to set.
    if (panel_.answered && requestKind_ != LiveTemperatureKind())
        return;
    panel_.answered = true;
    if (waitingFor_ == Road::Panels) {
        waitTimer_->setEnabled(false);
        looks_ = 0;
    }
    // A button has set another kind since this request went: this answer is not for the
    // display that kind names.
    if (panel_.kind != requestKind_)
        return;

    const std::optional<std::uint8_t> exception =
        ReplyDecoder::ExceptionOf(reply, ReplyDecoder::Shape::Loose);
    if (panel_.request->function == Registers::FnWriteSingle && exception) {
        emit refused(*exception, panel_.meaning);
        return;
    }
    // An exception reply carries an error code, not a value; a refused read stays blank.
    if (fault == ReplyDecoder::Fault::Exception || !mayShow)
        return;
    emit accepted(reply, requestKind_);
}

void RequestCycle::WaitOver() {
    waitTimer_->setEnabled(false);
    // A frame that has ended (or is still arriving) in time is judged when it is taken; a
    // bounded number of looks, so endless noise still ends the wait.
    if (LineBusy() && looks_ < kMaxLooks) {
        ++looks_;
        waitTimer_->setInterval(kLookMs);
        waitTimer_->setEnabled(true);
        return;
    }
    looks_ = 0;
    TimeOut();
    SettleState();
    Pump();
}

void RequestCycle::TimeOut() {
    waitTimer_->setInterval(kEchoWaitMs);
    if (waitingFor_ == Road::Code) {
        if (!code_)
            return;
        const AnswerHandler onAnswer = std::move(code_->onAnswer);
        code_.reset();
        onAnswer(Answer{});
        return;
    }
    // Once the port is closed (or the window has let it go) nobody waits for the echo; a
    // module may restart before its echo is out: silence after a restart is no fault.
    if (!AwaitingEcho() || IsRestart(*panel_.request) || requestKind_ == kNoReplies || !comm_ ||
        !comm_->PortOpen())
        return;
    panel_.answered = true;
    emit unanswered(panel_.meaning);
}

void RequestCycle::SettleState() {
    if (replyTimer_->Enabled() && !timerLent_)
        state_ = State::Processing;
    else if (waitTimer_->Enabled())
        state_ = State::Waiting;
    else
        state_ = State::Idle;
}

bool RequestCycle::AwaitingEcho() const {
    return panel_.request && panel_.request->function == Registers::FnWriteSingle &&
           panel_.request->station != 0 && !panel_.answered;
}

bool RequestCycle::LineBusy() const {
    return (replyTimer_->Enabled() && !timerLent_) ||
           (comm_ && comm_->PortOpen() && !comm_->RecvIdle());
}

bool RequestCycle::MayAnswer(const Sent& s) const {
    // Counted from the request; a frame on its way at the end is still judged as its answer.
    const std::uint32_t age = toolkit::GetTickCount() - s.at;
    return age < static_cast<std::uint32_t>(kLateMs) ||
           (LineBusy() && age < static_cast<std::uint32_t>(kLateMs + kMaxLooks * kLookMs));
}

bool RequestCycle::AutoSends(std::uint8_t station) const {
    const auto it = autoSentAt_.find(station);
    return it != autoSentAt_.end() && toolkit::GetTickCount() - it->second < kAutoSendMemoryMs;
}

void RequestCycle::Forget() {
    std::erase_if(mayAnswer_, [this](const Sent& s) { return !MayAnswer(s); });
}

bool RequestCycle::ConfusedWith(const Request& request) const {
    return std::any_of(mayAnswer_.begin(), mayAnswer_.end(), [&](const Sent& s) {
        return Confusable(s.request, request) && MayAnswer(s);
    });
}

bool RequestCycle::MustHold(const std::optional<Request>& request) const {
    if (timerLent_)
        return false;
    if (code_)
        return true;
    return request && ConfusedWith(*request);
}

void RequestCycle::Pump() {
    holdTimer_->setEnabled(false);
    if (!held_)
        return;
    // Once the port is closed (or the window has let it go), nobody asked any more.
    if (!comm_ || !comm_->PortOpen()) {
        held_.reset();
        return;
    }
    const std::optional<Request> request = Requests::RequestOf(held_->frame);
    if (MustHold(request)) {
        // The request made by code lets it go with its answer or its time-out; a read that may
        // still be answered, when its time is over.
        if (!code_) {
            std::uint32_t next = kLookMs;
            const std::uint32_t now = toolkit::GetTickCount();
            for (const Sent& s : mayAnswer_)
                if (Confusable(s.request, *request) &&
                    now - s.at < static_cast<std::uint32_t>(kLateMs))
                    next = std::max<std::uint32_t>(next, s.at + kLateMs - now);
            holdTimer_->setInterval(static_cast<int>(next));
            holdTimer_->setEnabled(true);
        }
        return;
    }
    const Held h = std::move(*held_);
    held_.reset();
    SendNow(h.frame, h.meaning, Road::Panels);
}
