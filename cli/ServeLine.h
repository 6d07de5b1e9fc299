#pragma once
// One line of the service: its port, watch's schedule of rounds and the line's outputs (its
// events, the CSV log, the broker), and velta gateway's Modbus TCP clients served between its
// readings, on a thread of its own so that a slow or dead line never delays another.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Context.h"
#include "EventLog.h"
#include "Gateway.h"
#include "Publisher.h"
#include "RotatingLog.h"
#include "ServeConfig.h"
#include "Session.h"
#include "WatchOutput.h"
#include "WatchSchedule.h"

namespace cli {

class ServeLine {
public:
    // base: the service's streams and environment (clock, port layer, MQTT link).
    ServeLine(const LineConfig& config, const Context& base, EventLog& log);
    ~ServeLine();

    // Opens the outputs (the CSV, the spool); false with the reason. The port is opened by
    // the rounds, and tried again while it fails.
    bool Start(std::string* error);
    // Rounds until stop is set; then the outputs are flushed and closed. Each SIGHUP counted
    // in hangups reopens the log file.
    void Run(const std::atomic<bool>& stop, const std::atomic<unsigned>& hangups);
    // What is due now: a round, or another try at a port that names no device yet.
    void Step();
    std::int64_t DueUs() const;
    // Flushes and closes the outputs.
    void Finish();
    Publisher* publisher() { return publisher_.get(); }

private:
    void Say(Level level, const std::string& text);
    bool Resolve();

    LineConfig config_;
    std::ostringstream portWords_;  // what the port layer says, passed on as events
    Context ctx_;
    EventLog& log_;
    std::vector<const Parameters::Row*> rows_;
    std::unique_ptr<records::RotatingLog> csv_;
    std::unique_ptr<Publisher> publisher_;
    std::unique_ptr<Gateway> gateway_;
    std::vector<std::unique_ptr<WatchOutput>> outputs_;
    std::optional<Session> session_;
    std::unique_ptr<WatchSchedule> schedule_;
    std::string unresolved_;  // why the port names nothing yet, said once
    std::int64_t resolveDueUs_ = 0;
};

}  // namespace cli
