#pragma once
// The manual clock and timer driver: installs a tick source the test advances by hand, and
// delivers the ticks of manual toolkit timers in time order as the clock passes their due time.

#include <cstdint>

class ManualTime {
public:
    explicit ManualTime(std::uint32_t start = 1000);
    ~ManualTime();
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    std::uint32_t Now() const { return now_; }
    // Moves the clock without firing any timer.
    void Set(std::uint32_t tick) { now_ = tick; }
    // Advances by ms, firing each due timer at its due tick (earliest first, creation order on
    // ties; a timer re-armed by a handler fires again within the span if due).
    void Advance(std::uint32_t ms);
    // Advances to the next due timer tick and fires it; returns false when no timer is enabled.
    bool FireNext();

private:
    std::uint32_t now_;
};
