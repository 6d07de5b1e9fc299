#pragma once
// SIGTERM, SIGINT and SIGHUP end the console the way closing its windows does: the main
// window's unload closes the port, so the line settings come back and the exclusive flag goes.
// The handler only writes to a pipe; the closing runs in the event loop.

namespace ModSignals {

// Call once, after the application object exists and before its event loop runs.
void Install();

// The signal that ended the run; 0 when none came.
int Received();

// What main returns: after a signal, the process ends by that signal (its default action), so
// that the shell or service that sent it sees it was obeyed; otherwise the loop's status.
int Finish(int status);

}  // namespace ModSignals
