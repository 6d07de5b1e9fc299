#pragma once
// For the few real-time tests: lets the event loop run until a condition holds.

#include <functional>

// True once done() holds; false when timeoutMs pass first. Events run all the while, so the
// window's timers and the port's poll go on.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
