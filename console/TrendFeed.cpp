#include "TrendFeed.h"

#include <algorithm>

#include "Clock.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"
#include "RequestCycle.h"
#include "Timer.h"

namespace {
// A frame that is still arriving or waits for its take when the read's time is up is judged
// when it is taken; this many looks of kRetryMs at most, so endless noise still ends in a gap.
constexpr int kMaxWaitExtensions = 20;
}  // namespace

TrendFeed::TrendFeed(RequestCycle* cycle, const std::int32_t& requestKind, ReadFn read,
                     QObject* parent)
    : QObject(parent), cycle_(cycle), requestKind_(requestKind), read_(std::move(read)) {
    interval_ = new toolkit::Timer(this);
    interval_->setInterval(intervalMs_);
    interval_->setEnabled(false);
    retry_ = new toolkit::Timer(this);
    retry_->setInterval(kRetryMs);
    retry_->setEnabled(false);
    wait_ = new toolkit::Timer(this);
    wait_->setInterval(RequestCycle::kEchoWaitMs);
    wait_->setEnabled(false);
    connect(interval_, &toolkit::Timer::Tick, this, &TrendFeed::Due);
    connect(retry_, &toolkit::Timer::Tick, this, &TrendFeed::TrySend);
    connect(wait_, &toolkit::Timer::Tick, this, &TrendFeed::WaitOver);
    connect(cycle_, &RequestCycle::accepted, this, &TrendFeed::OnAccepted);
    connect(cycle_, &RequestCycle::received, this, &TrendFeed::OnReceived);
    connect(cycle_, &RequestCycle::sent, this, &TrendFeed::OnSent);
}

std::int64_t TrendFeed::Now() {
    const std::uint32_t tick = toolkit::GetTickCount();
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
    running_ = false;
    due_ = false;
    interval_->setEnabled(false);
    retry_->setEnabled(false);
    // A read already out is still plotted when its answer comes, but no gap is made for it.
    wait_->setEnabled(false);
    pending_ = false;
}

void TrendFeed::Due() {
    if (!running_)
        return;
    due_ = true;
    TrySend();
}

void TrendFeed::TrySend() {
    retry_->setEnabled(false);
    if (!running_ || !due_)
        return;
    // Another request of the window is on the line: the panels go first.
    if (cycle_->Waiting()) {
        retry_->setEnabled(true);
        return;
    }
    due_ = false;
    if (pending_) {
        // Its time ran out while a frame was on its way that turned out to be no answer.
        wait_->setEnabled(false);
        pending_ = false;
        Emit(TrendSample::Status::NoAnswer, pendingStation_);
    }
    sending_ = true;
    const Attempt a = read_();
    sending_ = false;
    if (a.status != TrendSample::Status::Ok) {
        Emit(a.status, a.station);
        return;
    }
    pending_ = true;
    pendingStation_ = a.station;
    waitExtensions_ = 0;
    wait_->setEnabled(false);
    wait_->setInterval(RequestCycle::kEchoWaitMs);
    wait_->setEnabled(true);
}

void TrendFeed::WaitOver() {
    wait_->setEnabled(false);
    if (!pending_)
        return;
    if (cycle_->Waiting() && waitExtensions_ < kMaxWaitExtensions) {
        ++waitExtensions_;
        wait_->setInterval(kRetryMs);
        wait_->setEnabled(true);
        return;
    }
    wait_->setInterval(RequestCycle::kEchoWaitMs);
    pending_ = false;
    Emit(TrendSample::Status::NoAnswer, pendingStation_);
}

void TrendFeed::OnSent() {
    // A request of the window's goes out only once the trend's read is answered or its time
    // is over (the cycle holds it back meanwhile): still waiting here means no answer came.
    if (sending_ || !pending_)
        return;
    pending_ = false;
    wait_->setEnabled(false);
    wait_->setInterval(RequestCycle::kEchoWaitMs);
    Emit(TrendSample::Status::NoAnswer, pendingStation_);
}

void TrendFeed::OnAccepted(const ByteArray& reply) {
    static const std::int32_t kLive = Parameters::Find("temperature")->kind;
    const auto word = ReplyDecoder::WordOf(reply, Registers::FnReadHolding);
    if (!running_ || requestKind_ != kLive || !word)
        return;
    // Shown without a read of ours (the panel's Read, auto-send) it is a reading all the same.
    Answered(reply[0], *word);
}

void TrendFeed::OnReceived(const ByteArray& reply) {
    if (!running_ || !pending_)
        return;
    static const Parameters::Row& row = *Parameters::Find("temperature");
    const auto asked = ReplyDecoder::ReadOf(row, static_cast<std::uint8_t>(pendingStation_));
    const auto word = ReplyDecoder::WordOf(reply, Registers::FnReadHolding);
    if (word &&
        ReplyDecoder::Match(asked, reply, ReplyDecoder::Shape::Loose) == ReplyDecoder::Fault::None)
        Answered(reply[0], *word);
}

void TrendFeed::Answered(int station, std::uint16_t raw) {
    if (pending_) {
        pending_ = false;
        wait_->setEnabled(false);
        wait_->setInterval(RequestCycle::kEchoWaitMs);
    }
    const bool error = static_cast<std::int16_t>(raw) == Registers::ErrorValue;
    Emit(error ? TrendSample::Status::SensorError : TrendSample::Status::Ok, station, raw);
}

void TrendFeed::Emit(TrendSample::Status status, int station, std::uint16_t raw) {
    TrendSample s;
    s.ms = Now();
    s.station = station;
    s.raw = raw;
    s.status = status;
    emit sample(s);
}
