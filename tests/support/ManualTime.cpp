#include "ManualTime.h"

#include "Clock.h"
#include "Timer.h"

namespace {

// Distance from now to a timer's due tick on the wrapping counter; a due tick already passed
// (the clock was Set() beyond it) counts as due now rather than one wrap later.
std::uint32_t DueIn(const toolkit::Timer* t, std::uint32_t now) {
    std::uint32_t d = t->DueTick() - now;
    return static_cast<std::int32_t>(d) < 0 ? 0 : d;
}

// The enabled timer due soonest (first created on ties). A zero interval never ticks in
// manual mode, so it is not a candidate (it would hold the clock still forever).
toolkit::Timer* Earliest(std::uint32_t now, std::uint32_t& dueIn) {
    toolkit::Timer* best = nullptr;
    for (toolkit::Timer* t : toolkit::Timer::All()) {
        if (!t->Enabled() || t->Interval() <= 0)
            continue;
        std::uint32_t d = DueIn(t, now);
        if (!best || d < dueIn) {
            best = t;
            dueIn = d;
        }
    }
    return best;
}

}  // namespace

ManualTime::ManualTime(std::uint32_t start) : now_(start) {
    toolkit::SetTickSource([this] { return now_; });
}

ManualTime::~ManualTime() {
    toolkit::SetTickSource({});
}

void ManualTime::Advance(std::uint32_t ms) {
    const std::uint32_t target = now_ + ms;
    for (;;) {
        std::uint32_t dueIn = 0;
        toolkit::Timer* t = Earliest(now_, dueIn);
        if (!t || dueIn > target - now_)
            break;
        now_ += dueIn;
        t->Fire();
    }
    now_ = target;
}

bool ManualTime::FireNext() {
    std::uint32_t dueIn = 0;
    toolkit::Timer* t = Earliest(now_, dueIn);
    if (!t)
        return false;
    now_ += dueIn;
    t->Fire();
    return true;
}
