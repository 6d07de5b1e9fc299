#include "ManualTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Clock.h"
#include "Timer.h"

namespace {

// Distance from now to a timer's due tick on the wrapping counter; a due tick already passed
// (the clock was Set() beyond it) counts as due now rather than one wrap later.
std::uint32_t DueIn(const toolkit::Timer* t, std::uint32_t now) {
    std::uint32_t d = t->DueTick() - now;
    return static_cast<std::int32_t>(d) < 0 ? 0 : d;
}

// The enabled timer due soonest (first created on ties), skipping those in skip.
toolkit::Timer* Earliest(std::uint32_t now, std::uint32_t& dueIn,
                         const std::vector<toolkit::Timer*>& skip) {
    toolkit::Timer* best = nullptr;
    for (toolkit::Timer* t : toolkit::Timer::All()) {
        if (!t->Enabled()) continue;
        if (std::find(skip.begin(), skip.end(), t) != skip.end()) continue;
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

ManualTime::~ManualTime() { toolkit::SetTickSource({}); }

void ManualTime::Advance(std::uint32_t ms) {
    const std::uint32_t target = now_ + ms;
    // A zero-interval timer re-arms at the tick it fired on; it fires once per Advance so
    // that the loop ends.
    std::vector<toolkit::Timer*> zeroFired;
    for (;;) {
        std::uint32_t dueIn = 0;
        toolkit::Timer* t = Earliest(now_, dueIn, zeroFired);
        if (!t || dueIn > target - now_) break;
        now_ += dueIn;
        if (t->Interval() <= 0) zeroFired.push_back(t);
        t->Fire();
    }
    now_ = target;
}

bool ManualTime::FireNext() {
    std::uint32_t dueIn = 0;
    toolkit::Timer* t = Earliest(now_, dueIn, {});
    if (!t) return false;
    now_ += dueIn;
    t->Fire();
    return true;
}
