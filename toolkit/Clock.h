#pragma once
// The platform tick counter: milliseconds since an arbitrary start, unsigned 32-bit, wrapping.
// One seam so that tests can drive time by hand, across the wrap too.

#include <cstdint>
#include <functional>

namespace toolkit {

std::uint32_t GetTickCount();

using TickSource = std::function<std::uint32_t()>;
// An empty source restores the monotonic clock.
void SetTickSource(TickSource source);

}  // namespace toolkit
