#pragma once
// The form of a remote port entry in "Ports", apart from the backend that connects, so the
// port map can check it on every platform.

#include <optional>
#include <string>

namespace serial {

struct RemoteEntry {
    bool telnet = false;  // rfc2217:// rather than tcp://
    std::string host;     // a name, an IPv4 address, or an IPv6 address without brackets
    std::string port;     // decimal, 1..65535
};

// "tcp://HOST:PORT" or "rfc2217://HOST:PORT" (an IPv6 host in brackets); nullopt otherwise.
std::optional<RemoteEntry> ParseRemoteEntry(const std::string& entry);

// HOST:PORT as people write it, [HOST]:PORT for IPv6.
std::string RemoteAddress(const RemoteEntry& e);

}  // namespace serial
