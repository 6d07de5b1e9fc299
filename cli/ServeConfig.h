#pragma once
// The service's configuration: one [line NAME] section per line, [service] for what every
// line shares unless it says otherwise. The format is in velta(1), with a full example.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Publisher.h"
#include "RotatingLog.h"
#include "Transaction.h"

namespace cli {

struct LineConfig {
    std::string name;   // as the topics carry it
    std::string where;  // "FILE:LINE: " of its section, for messages
    std::string port;   // any form --port takes
    LineSettings line;
    std::vector<int> stations;
    std::vector<std::string> keys;  // temperature when none are named
    double intervalS = 1;
    int timeoutMs = 1000;
    int retries = 0;
    std::string csv;  // empty: no CSV
    records::Rotation rotate;
    // Each row is written at once and on the disk within this; none: each row synced before
    // the next reading.
    std::optional<std::chrono::microseconds> csvSync = std::chrono::seconds(1);
    bool publish = false;
    PublishSettings mqtt;  // when publish
    // The line served to Modbus TCP clients as well (velta gateway's), between its readings.
    std::string gateway;  // ADDRESS:PORT; empty: none
    bool gatewayReadOnly = false;
};

struct ServeConfig {
    std::vector<LineConfig> lines;
};

// Reads and checks the whole file without opening anything; throws a UsageError
// "FILE:LINE: reason" at the first fault.
ServeConfig ReadServeConfig(const std::string& path);

}  // namespace cli
