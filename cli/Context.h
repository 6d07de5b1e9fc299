#pragma once
// What every command is given: the parsed options, the streams and the environment.

#include <cstdint>
#include <string>
#include <vector>

#include "Cli.h"
#include "Transaction.h"

namespace cli {

struct Options {
    std::string port;  // as given; empty when not given
    LineSettings line;
    int station = 1;
    bool stationGiven = false;
    std::vector<int> stations;  // --stations LIST as given, each once; empty when not given
    int timeoutMs = 1000;
    bool timeoutGiven = false;
    int retries = 0;
    bool json = false;
    bool verbose = false;
    // set
    bool restart = false;
    // reset
    double waitS = 0;
    // scan: the lists as given
    std::string ports, bauds, parities, stopBits;
    bool secondPass = false;
    // watch
    double intervalS = 1;
    long count = -1;
    std::string csv;
    double giveUpS = -1;  // -1: never
    // watch --publish
    std::string publish;  // mqtt://... as given; empty: none
    std::string lineName, passwordFile, spool, caFile;
    std::int64_t spoolMax = 16 * 1024 * 1024;
    bool haDiscovery = false;
    int mqttVersion = 4;  // 4: MQTT 3.1.1, 5: MQTT 5
    // serve
    bool check = false;
    // provision
    std::string report;
    bool once = false;
    bool allowRepeat = false;
    // gateway
    std::string listen = "127.0.0.1:502";
    bool readOnly = false;
};

struct Context {
    Io io;
    Environment env;
    Options opt;
    std::vector<std::string> args;  // the command's own arguments
    void Sleep(int ms) const;
};

// A usage error: the message, exit code 1, nothing sent.
struct UsageError {
    std::string text;
};
// A port this machine does not have (an unplugged adapter): the message, exit code 4 as for
// any port error, so that a script tells it from a typo; nothing sent.
struct PortMissing {
    std::string text;
};

}  // namespace cli
