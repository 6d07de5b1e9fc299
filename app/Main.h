#pragma once
// The program's entry: shows the splash, which hands over to the main window.

#include <memory>

#include "PComm.h"

namespace Module1 {

// True until the splash has shown the main window; activating the splash runs its count
// only while it holds.
extern bool SplashActive;

// Shows the splash and returns at once; the event loop carries the program from there.
// ports: the port layer of the main window (nullptr: one over the running program's map).
void Main(std::shared_ptr<serial::PCommApi> ports = nullptr);

}  // namespace Module1
