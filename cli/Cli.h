#pragma once
// The command line `velta`: the module's parameters, restart, reset, scan, watch and
// provisioning, on the same catalogue, decoder and port layer as the window.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "MqttLink.h"
#include "PComm.h"
#include "Transaction.h"

namespace cli {

// Exit codes: part of the interface, documented in velta(1).
enum Exit : int {
    kDone = 0,
    kUsage = 1,
    kNoAnswer = 2,
    kRefused = 3,
    kPortError = 4,
    kMismatch = 5,
    // A row could not be written to its file (a full disk): the file was cut back to its last
    // whole row and the row printed on standard error. For provision: the module is changed
    // as far as the row's new values say.
    kNotRecorded = 6,
    // provision: the module was not changed, as its ID is already in the report, its new
    // station answers on the line, or no station is left to give.
    kTaken = 7,
    // provision: Ctrl-C, SIGTERM or SIGHUP ended the run; the module's row says how far it got
    // (a value without its echo: "may have been written").
    kInterrupted = 8,
};

struct Io {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
};

struct Environment {
    // The port layer; when null, a PortLayer over the console's port map (or over the path
    // given with --port).
    std::shared_ptr<serial::PCommApi> api;
    Clock clock = SteadyUs;
    // Sleeps between readings and attempts; a test may run them at once.
    std::function<void(int ms)> sleep;
    // The MQTT client of --publish and the service; when null, libmosquitto's.
    std::function<std::unique_ptr<mqtt::MqttLink>()> mqtt = nullptr;
};

// Runs one command line, without the program's name; returns the exit code.
int Run(const std::vector<std::string>& args, Io io, Environment env = {});
// The commands, in the order of the help.
std::vector<std::string> CommandNames();

// Set by SIGINT, SIGTERM or SIGHUP (and on Windows by Ctrl-Break and the console closing);
// long commands stop at the next step and end cleanly, their rows complete.
bool Interrupted();
void InstallSignalHandlers();

}  // namespace cli
