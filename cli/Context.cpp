#include "Context.h"

#include <algorithm>

#include "Platform.h"

namespace cli {

void Context::Sleep(int ms) const {
    if (env.sleep) {
        env.sleep(ms);
        return;
    }
    // In slices, so that Ctrl-C ends a long pause at once.
    const std::int64_t end = SteadyUs() + static_cast<std::int64_t>(ms) * 1000;
    while (!Interrupted()) {
        const std::int64_t left = end - SteadyUs();
        if (left <= 0)
            break;
        SleepSliceUs(std::min<std::int64_t>(left, 50000));
    }
}

}  // namespace cli
