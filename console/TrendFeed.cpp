/*
 * Reads the module's temperature at a set interval through the shared RequestCycle and emits the
 * outcomes, failures included, as timestamped samples. A tick of interval_ marks a read as due,
 * and TrySend keeps it due, repeating on retry_, while the cycle is busy. Answers return through
 * the handler given to Ask; temperatures accepted for the panels enter through OnShown. A failed
 * write starts reopen attempts on a third timer, which end with a reopened port, a request that
 * goes out, or Stop.
 */
#include "TrendFeed.h"

#include <algorithm>

#include "Clock.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"
#include "Timer.h"

namespace {
const Parameters::Row& Temperature() {
    // Looked up once, on the first call; the parameter table must hold a row under this key.
    static const Parameters::Row& row = *Parameters::Find("temperature");
    return row;
}
}  // namespace

TrendFeed::TrendFeed(RequestCycle* cycle, StationFn station, ReopenFn reopen, QObject* parent)
    : QObject(parent), cycle_(cycle), station_(std::move(station)), reopen_(std::move(reopen)) {
    interval_ = new toolkit::Timer(this);
    interval_->setInterval(intervalMs_);
    interval_->setEnabled(false);
    retry_ = new toolkit::Timer(this);
    retry_->setInterval(kRetryMs);
    retry_->setEnabled(false);
    reopenTimer_ = new toolkit::Timer(this);
    reopenTimer_->setEnabled(false);
    connect(reopenTimer_, &toolkit::Timer::Tick, this, &TrendFeed::TryReopen);
    connect(interval_, &toolkit::Timer::Tick, this, &TrendFeed::Due);
    connect(retry_, &toolkit::Timer::Tick, this, &TrendFeed::TrySend);
    connect(cycle_, &RequestCycle::accepted, this, &TrendFeed::OnShown);
}

// The handler given to Ask captures this, so Stop must make the cycle drop it before the object
// goes.
TrendFeed::~TrendFeed() {
    Stop();
}

std::int64_t TrendFeed::Now() {
    const std::uint32_t tick = toolkit::GetTickCount();
    // Unsigned subtraction carries the sum over a wrap of the 32-bit tick: from 0xFFFFFFF0 to 0x10
    // adds 32. Two calls must lie less than one full wrap apart.
    if (clockStarted_)
        elapsed_ += static_cast<std::uint32_t>(tick - lastTick_);
    clockStarted_ = true;
    lastTick_ = tick;
    return elapsed_;
}

void TrendFeed::SetInterval(int ms) {
    intervalMs_ = std::clamp(ms, kMinIntervalMs, kMaxIntervalMs);
    interval_->setInterval(intervalMs_);
}

void TrendFeed::Start() {
    running_ = true;
    interval_->setEnabled(false);
    interval_->setEnabled(true);
    Due();
}

void TrendFeed::Stop() {
    const bool was = running_;
    running_ = false;
    due_ = false;
    interval_->setEnabled(false);
    retry_->setEnabled(false);
    reopenTimer_->setEnabled(false);
    reopenStep_ = -1;
    // What the panels asked meanwhile goes now, as if the trend had never read.
    if (was && cycle_)
        cycle_->Drop();
}

void TrendFeed::Due() {
    if (!running_)
        return;
    // A flag, not a count: ticks that pass while the cycle is busy merge into one read.
    due_ = true;
    TrySend();
}

void TrendFeed::TrySend() {
    retry_->setEnabled(false);
    if (!running_ || !due_ || !cycle_)
        return;
    const Attempt a = station_();
    if (a.status != TrendSample::Status::Ok) {
        due_ = false;
        Emit(a.status, a.station);
        return;
    }
    using A = RequestCycle::Asked;
    const int station = a.station;
    const A asked = cycle_->Ask(
        Requests::ReadOf(Temperature(), static_cast<std::uint8_t>(station)),
        [this, station](const RequestCycle::Answer& answer) { OnAnswer(station, answer); });
    switch (asked) {
        case A::Busy:
            // Another request of the window is on the line: the panels go first.
            retry_->setEnabled(true);
            return;
        case A::Sent:
            // The port works again (the user may have opened it himself).
            if (Reopening())
                Reopened();
            break;
        // A closed port yields a sample but starts no reopening; only a failed write does.
        case A::NotOpen:
            Emit(TrendSample::Status::NotOpen, station);
            break;
        case A::WriteFailed:
            Emit(TrendSample::Status::WriteFailed, station);
            PortFailed();
            break;
    }
    due_ = false;
}

void TrendFeed::PortFailed() {
    // A further failed write during a running series leaves its step and delay as they are.
    if (!reopen_ || Reopening())
        return;
    reopenStep_ = 0;
    reopenTimer_->setInterval(kReopenMs[0]);
    reopenTimer_->setEnabled(true);
    emit reopening(kReopenMs[0]);
}

void TrendFeed::TryReopen() {
    reopenTimer_->setEnabled(false);
    if (!running_ || !Reopening())
        return;
    if (reopen_()) {
        // Ends the series before the read goes: if that write fails too, PortFailed can start a
        // new one from the first delay.
        Reopened();
        // The read missed while the port was away goes at once.
        due_ = true;
        TrySend();
        return;
    }
    // The step stays at the last delay, so attempts go on at that pace.
    reopenStep_ = std::min(reopenStep_ + 1, static_cast<int>(kReopenMs.size()) - 1);
    const int ms = kReopenMs[static_cast<std::size_t>(reopenStep_)];
    reopenTimer_->setInterval(ms);
    reopenTimer_->setEnabled(true);
    emit reopening(ms);
}

void TrendFeed::Reopened() {
    reopenTimer_->setEnabled(false);
    reopenStep_ = -1;
    emit reopened();
}

void TrendFeed::OnAnswer(int station, const RequestCycle::Answer& answer) {
    if (!running_)
        return;
    // Reading emits the sample itself when it succeeds, so one answer gives one sample; a refusal
    // counts as NoAnswer.
    if (answer.outcome != RequestCycle::Answer::Outcome::Reply || !Reading(answer.reply))
        Emit(TrendSample::Status::NoAnswer, station);
}

void TrendFeed::OnShown(const ByteArray& reply, std::int32_t kind) {
    // Shown as the live temperature without a read of ours (the panel's Read, auto-send), it
    // is a reading all the same.
    if (running_ && kind == Temperature().kind)
        Reading(reply);
}

bool TrendFeed::Reading(const ByteArray& reply) {
    const auto word = ReplyDecoder::WordOf(reply, Registers::FnReadHolding);
    const auto sender = ReplyDecoder::SenderOf(reply);
    if (!word || !sender)
        return false;
    // The station that answered: after a read of station 0, whichever module it was.
    const bool error = static_cast<std::int16_t>(*word) == Registers::ErrorValue;
    // The raw bits go out unconverted, even for the error value: 0xFFF6 is -10 signed tenths, or
    // -1.0.
    Emit(error ? TrendSample::Status::SensorError : TrendSample::Status::Ok, sender->station,
         *word);
    return true;
}

void TrendFeed::Emit(TrendSample::Status status, int station, std::uint16_t raw) {
    TrendSample s;
    s.ms = Now();
    s.station = station;
    s.raw = raw;
    s.status = status;
    emit sample(s);
}
