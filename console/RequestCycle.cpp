#include "RequestCycle.h"

#include <algorithm>

#include "Clock.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"
#include "Timer.h"
#include "cComm.h"

namespace {
// The kind whose display keeps showing what an auto-sending module reports.
std::int32_t LiveTemperatureKind() {
    static const std::int32_t kind = Parameters::Find("temperature")->kind;
    return kind;
}
bool IsRestart(const ReplyDecoder::Request& request) {
    const Parameters::Row& restart = Parameters::Restart();
    return request.function == Registers::FnWriteSingle && request.reg == restart.reg &&
           request.value == restart.command;
}
}  // namespace

RequestCycle::RequestCycle(const std::int32_t& requestKind, toolkit::Timer* replyTimer,
                           QObject* parent)
    : QObject(parent), requestKind_(requestKind), replyTimer_(replyTimer) {
    echoTimer_ = new toolkit::Timer(this);
    echoTimer_->setInterval(kEchoWaitMs);
    echoTimer_->setEnabled(false);
    connect(echoTimer_, &toolkit::Timer::Tick, this, &RequestCycle::EchoTimeout);
    holdTimer_ = new toolkit::Timer(this);
    holdTimer_->setEnabled(false);
    connect(holdTimer_, &toolkit::Timer::Tick, this, [this] {
        holdTimer_->setEnabled(false);
        // A frame still arriving or waiting for its take may be the answer: look again, a
        // bounded number of times, then let the held request go.
        constexpr int kMaxLooks = 20;
        if (held_ && holdLooks_ < kMaxLooks &&
            (replyTimer_->Enabled() || (comm_ && comm_->PortOpen() && !comm_->RecvIdle()))) {
            ++holdLooks_;
            holdTimer_->setInterval(kHoldLookMs);
            holdTimer_->setEnabled(true);
            return;
        }
        ReleaseHeld();
    });
}

bool RequestCycle::Send(const ByteArray& frame, const QString& meaning) {
    if (frame.size() < 4)
        return false;  // only the window's own fixed texts reach here
    if (BackgroundWaits()) {
        // The latest request stands, as it would have replaced the one before on the line.
        held_ = Held{frame, meaning};
        return true;
    }
    return SendNow(frame, meaning, false);
}

bool RequestCycle::SendBackground(const ByteArray& frame) {
    if (frame.size() < 4 || Waiting())
        return false;
    return SendNow(frame, QString(), true);
}

bool RequestCycle::BackgroundWaits() const {
    return asked_.request && asked_.background && !asked_.answered && comm_ && comm_->PortOpen() &&
           !timerLent_;
}

void RequestCycle::ReleaseHeld() {
    holdTimer_->setEnabled(false);
    if (!held_)
        return;
    const Held h = std::move(*held_);
    held_.reset();
    // Once the window has let the port go, nobody asked any more.
    if (comm_)
        SendNow(h.frame, h.meaning, false);
}

bool RequestCycle::SendNow(const ByteArray& frame, const QString& meaning, bool background) {
    if (!comm_ || !comm_->PortOpen()) {
        emit notOpen();
        return false;
    }
    TakeWaitingReply();
    // A new request ends the wait for the last write's echo: the flush below would lose it.
    echoTimer_->setEnabled(false);
    echoLate_ = false;
    asked_ = Asked{};
    // Leftovers of an earlier, unprocessed frame would join the reply and spoil its CRC.
    comm_->DiscardInput();
    if (!comm_->SendData(frame)) {
        emit writeFailed();
        return false;
    }
    asked_.request = ReplyDecoder::RequestOf(frame);
    asked_.meaning = meaning;
    asked_.sentAt = toolkit::GetTickCount();
    asked_.kind = requestKind_;
    asked_.background = background;
    if (background) {
        holdLooks_ = 0;
        holdTimer_->setInterval(kEchoWaitMs);
        holdTimer_->setEnabled(true);
    }
    // A broadcast is answered by nobody by design, and a module may restart before its echo
    // is out: silence after a restart is no fault. A refusal is still said when it comes.
    if (AwaitingEcho() && !IsRestart(*asked_.request))
        echoTimer_->setEnabled(true);
    emit sent(frame);
    return true;
}

void RequestCycle::OnComm() {
    if (requestKind_ == kNoReplies)
        return;
    replyTimer_->setEnabled(false);
    replyTimer_->setEnabled(true);
}

void RequestCycle::Tick() {
    replyTimer_->setEnabled(false);
    if (requestKind_ != kNoReplies)
        ProcessReply();
}

void RequestCycle::ProcessReply() {
    if (requestKind_ == kNoReplies || !comm_)
        return;
    const ByteArray reply = comm_->GetData();
    emit taken(reply);
    if (reply.size() > 1 && Module1::CheckCRC(reply, static_cast<int>(reply.size()))) {
        HandleReply(reply, true);
        emit received(reply);
    }
    // The background request has its answer: what the user asked meanwhile goes now.
    if (held_ && asked_.answered)
        ReleaseHeld();
    if (echoLate_) {
        echoLate_ = false;
        EchoTimeout();
    }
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
    const ByteArray reply = comm_->GetData();
    emit taken(reply);
    if (reply.size() <= 1 || !Module1::CheckCRC(reply, static_cast<int>(reply.size())))
        return;
    HandleReply(reply, false);
    emit received(reply);
}

void RequestCycle::HandleReply(const ByteArray& reply, bool mayShow) {
    if (!asked_.request)
        return;
    // On a shared line, frames of other stations and other functions answer nothing here. A
    // write is confirmed only by its own echo: a late echo of an earlier write, or a frame
    // naming another register or value, would tell the user a value was set that was not.
    const ReplyDecoder::Fault fault =
        ReplyDecoder::Match(*asked_.request, reply, ReplyDecoder::Shape::Loose);
    if (!ReplyDecoder::Answers(fault))
        return;
    const bool exception = fault == ReplyDecoder::Fault::Exception;
    // The live temperature keeps showing what an auto-sending module reports; every other
    // display takes only the first answer, so a later frame cannot turn into a value to set.
    if (asked_.answered && requestKind_ != LiveTemperatureKind())
        return;
    asked_.answered = true;
    // A button has set another kind since this request went (its own request is held back
    // meanwhile): this answer is not for the display that kind names.
    if (asked_.kind != requestKind_)
        return;

    if (asked_.request->function == Registers::FnWriteSingle) {
        echoTimer_->setEnabled(false);
        echoLate_ = false;
        if (exception) {
            emit refused(reply[2], asked_.meaning);
            return;
        }
    }
    // An exception reply carries an error code, not a value; a refused read stays blank.
    if (exception || !mayShow)
        return;
    emit accepted(reply);
}

bool RequestCycle::Waiting() const {
    if (held_ || timerLent_ || replyTimer_->Enabled() || echoTimer_->Enabled() || echoLate_)
        return true;
    if (comm_ && comm_->PortOpen() && !comm_->RecvIdle())
        return true;
    return asked_.request && !asked_.answered &&
           toolkit::GetTickCount() - asked_.sentAt < static_cast<std::uint32_t>(kEchoWaitMs);
}

bool RequestCycle::AwaitingEcho() const {
    return asked_.request && asked_.request->function == Registers::FnWriteSingle &&
           asked_.request->station != 0 && !asked_.answered;
}

void RequestCycle::EchoTimeout() {
    echoTimer_->setEnabled(false);
    // Once the port is closed (or the window has let it go) nobody waits for the echo.
    if (!AwaitingEcho() || requestKind_ == kNoReplies || !comm_ || !comm_->PortOpen())
        return;
    // A frame that has ended (or is still arriving) in time is judged when it is taken.
    if (replyTimer_->Enabled() || (comm_ && !comm_->RecvIdle())) {
        echoLate_ = true;
        return;
    }
    asked_.answered = true;
    emit unanswered(asked_.meaning);
}
