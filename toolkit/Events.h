#pragma once
// Letting pending events run, timer ticks included. Tests may hook it to run scripted work
// (for example a poll tick) at exactly the points where production code yields.

#include <functional>

namespace toolkit {

void DoEvents();

using DoEventsHook = std::function<void()>;
// An empty hook restores QCoreApplication::processEvents().
void SetDoEventsHook(DoEventsHook hook);

}  // namespace toolkit
