#pragma once
// Where readings are published: mqtt://[USER@]HOST[:PORT]/PREFIX (mqtts:// for TLS), and the
// names derived from it.

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

struct BrokerUrl {
    bool tls = false;
    std::string user;  // empty: no authentication
    std::string host;  // without brackets for an IPv6 address
    int port = 1883;
    std::string prefix;  // the topics' first levels: "plant" or "plant/hall1"
};

// nullopt with the reason in *error.
std::optional<BrokerUrl> ParseBrokerUrl(const std::string& text, std::string* error);
// "127.0.0.1:1883", "[::1]:8883"
std::string HostPort(const BrokerUrl& b);

// A line's name in the topics: each character outside A-Za-z0-9_- made "_" ("/dev/ttyUSB0"
// becomes "_dev_ttyUSB0").
std::string LineName(const std::string& text);

// The spool folder a line gets when none is named: a folder of the user's state directory
// ($XDG_STATE_HOME, ~/.local/state; on Windows the local application data) named after the
// broker and the line.
std::string DefaultSpoolDir(const BrokerUrl& b, const std::string& line);

// A size in bytes: 4096, 512K, 16M, 1G. nullopt for anything else.
std::optional<std::int64_t> ParseSize(const std::string& text);

// The first line of a password file, without its line break; nullopt with the reason.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error);

}  // namespace cli
