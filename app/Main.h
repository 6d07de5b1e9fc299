#pragma once
// The program's entry: shows the splash, which hands over to the main window.

namespace Module1 {

// True until the splash has shown the main window; activating the splash runs its count
// only while it holds.
extern bool SplashActive;

// Shows the splash and returns at once; the event loop carries the program from there.
void Main();

}  // namespace Module1
