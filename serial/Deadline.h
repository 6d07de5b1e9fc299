#pragma once
// Time left until a deadline, for waits that take whole milliseconds. Rounded up: a wait cut
// short to the millisecond ends a frame before its silence has passed.

#include <chrono>
#include <climits>

namespace serial {

using SteadyClock = std::chrono::steady_clock;

inline int MsUntil(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace serial
