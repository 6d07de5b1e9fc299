/*
 * Keeps a Qt timer and a recorded due tick in step: Restart sets both, and each delivered tick,
 * from Qt or from Fire, moves the due tick on. Living timers enter a shared list on construction
 * and leave it on destruction.
 */
#include "Timer.h"

#include <algorithm>

#include "Clock.h"

namespace toolkit {
namespace {
bool g_manual = false;
std::vector<Timer*>& Registry() {
    static std::vector<Timer*> timers;
    return timers;
}
}  // namespace

Timer::Timer(QObject* parent) : QObject(parent) {
    // Coarse timers may fire 5% early or late; the frame gap and the reply wait need better.
    qtimer_.setTimerType(Qt::PreciseTimer);
    connect(&qtimer_, &QTimer::timeout, this, &Timer::OnQtTimeout);
    Registry().push_back(this);
}

Timer::~Timer() {
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void Timer::setEnabled(bool on) {
    // Enabling a timer that already runs does not restart its interval.
    if (on == enabled_) {
        return;
    }
    enabled_ = on;
    if (on) {
        Restart();
    } else {
        qtimer_.stop();
    }
}

void Timer::setInterval(int ms) {
    interval_ = std::max(0, ms);
    if (enabled_)
        Restart();  // a new interval counts from now
}

void Timer::Restart() {
    due_ = GetTickCount() + static_cast<std::uint32_t>(interval_);
    // An interval of 0 gives no ticks though the timer stays enabled; a QTimer started with 0
    // would fire on every pass of the event loop.
    if (g_manual || interval_ <= 0) {
        qtimer_.stop();
        return;
    }
    qtimer_.start(interval_);
}

void Timer::SetManual(bool manual) {
    g_manual = manual;
}
bool Timer::Manual() {
    return g_manual;
}
const std::vector<Timer*>& Timer::All() {
    return Registry();
}

bool Timer::Fire() {
    if (!enabled_ || interval_ <= 0)
        return false;
    // Set before the signal, so a slot that changes the interval has the last word.
    due_ = GetTickCount() + static_cast<std::uint32_t>(interval_);
    emit Tick();
    return true;
}

void Timer::OnQtTimeout() {
    if (!enabled_)
        return;
    due_ = GetTickCount() + static_cast<std::uint32_t>(interval_);
    emit Tick();
}

}  // namespace toolkit
