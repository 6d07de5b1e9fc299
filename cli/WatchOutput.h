#pragma once
// Where the readings of a watch go. The schedule (WatchSchedule) asks the stations and hands
// each station's reading to every output in turn; an output writes it to the terminal, a
// file, a broker. Outputs never ask the line, so one schedule feeds any set of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Json.h"

namespace cli {

// One station's reading of a round.
struct Reading {
    std::string time;         // local time with its offset, as the log writes it
    std::int64_t timeMs = 0;  // the same instant, since 1970 UTC
    int station = 0;
    // Per key, in the order of the watch's keys:
    std::vector<std::string> fields;                // the value's text; empty when none
    std::vector<std::string> shown;                 // for people: with its unit, or why not
    std::vector<std::optional<std::uint16_t>> raw;  // the register; none without a value
    Json values = Json::Object();  // key: the value (ValueJson), or its status and reason
    std::string status;            // empty for a good row, else why
    int code = 0;                  // the exit code it adds to the watch's (kDone when good)
    bool anyValue = false;
    // The module's random ID, when the schedule reads it (WatchSchedule::ReadIds).
    std::optional<std::uint16_t> randomId;
};

class WatchOutput {
public:
    virtual ~WatchOutput() = default;
    // Once the port is open, before the first round (a header).
    virtual void Begin() {}
    // One reading; a code ends the watch at once with it (a row that cannot be kept).
    virtual std::optional<int> Take(const Reading& reading) = 0;
    // After each round: false when the output's reader has gone (a closed pipe), which ends
    // the watch as Ctrl-C does.
    virtual bool Open() const { return true; }
    // The port failed with reason: the rounds are gaps until it opens again.
    virtual void PortDown(const std::string& port, const std::string& reason) {
        (void)port;
        (void)reason;
    }
    virtual void PortBack(const std::string& port) { (void)port; }
};

}  // namespace cli
