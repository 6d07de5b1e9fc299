/*
 * Reads milliseconds from the installed source or, without one, the steady clock; GetTickCount
 * looks the source up again on each call, so a replacement takes effect at once.
 */
#include "Clock.h"

#include <chrono>

namespace toolkit {
namespace {
TickSource& Source() {
    static TickSource source;
    return source;
}
}  // namespace

std::uint32_t GetTickCount() {
    if (auto& s = Source())
        return s();
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);  // wraps modulo 2^32, as callers expect
}

void SetTickSource(TickSource source) {
    Source() = std::move(source);
}

}  // namespace toolkit
