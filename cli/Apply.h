#pragma once
// Writing values to a module, restarting it, and checking every value at the line and station
// it comes back at: the one routine behind `set --restart` and `provision`.

#include <functional>
#include <string>
#include <vector>

#include "Command.h"

namespace cli {

struct Change {
    const Parameters::Row* row;
    std::uint16_t raw;
};

// Where a module answers once it has restarted with changes: the line they set up, and the
// station written (else the station it was asked at, 0 included).
struct Target {
    LineSettings line;
    int station = 1;
};
Target TargetOf(const LineSettings& line, int station, const std::vector<Change>& changes);

// A value read after the restart against the one it must have.
struct Checked {
    const Parameters::Row* row;
    std::uint16_t expected;
    Exchange ex;
    bool Same() const;
};

struct ApplySteps {
    // Write the other values after one fails (set says per key); else stop at the first.
    bool keepGoing = false;
    // Restart once every value counts as set, then reconnect and verify.
    bool restart = false;
    // Checked after the restart besides the values written (provision: the module's own ID).
    std::vector<Change> alsoCheck;
    // Called after each write with its exchange; says whether the value counts as set.
    // Without it, an echoed write counts.
    std::function<bool(const Change&, const Exchange&)> afterWrite;
};

struct Applied {
    std::vector<Exchange> writes;  // one per change tried, in order
    bool allSet = false;
    bool restartSent = false;  // the restart went out (whether or not it was answered)
    Exchange restart;
    std::string reconnectError;  // the port cannot take the target's line settings
    Target target;
    std::vector<Checked> verified;  // in the order of the changes, then alsoCheck
    bool Restarted() const { return restartSent && restart.outcome == Outcome::Answered; }
    bool Reconnected() const { return Restarted() && reconnectError.empty(); }
};

// Writes the changes to the module at station through s; with steps.restart, restarts it,
// sets the port up at the target line and reads every value back at the target station.
Applied ApplyChanges(Session& s, const Context& ctx, int station,
                     const std::vector<Change>& changes, const ApplySteps& steps);

}  // namespace cli
