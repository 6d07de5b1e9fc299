#pragma once
// The form of a remote port entry in "Ports", apart from the backend that connects, so the
// port map can check it on every platform.

#include <optional>
#include <string>

namespace serial {

enum class RemoteKind {
    Raw,        // tcp://: the line's bytes as they are, the line settings the server's
    Telnet,     // rfc2217://: Telnet with the COM port option, the line set by the console
    ModbusTcp,  // mbtcp://: a Modbus TCP gateway; requests and replies as MBAP ADUs
};

struct RemoteEntry {
    RemoteKind kind = RemoteKind::Raw;
    std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
    std::string port;  // decimal, 1..65535
};

// The Modbus TCP port a gateway listens on when the entry names none.
inline constexpr char kModbusTcpPort[] = "502";

// "tcp://HOST:PORT", "rfc2217://HOST:PORT" or "mbtcp://HOST[:PORT]" (an IPv6 host in
// brackets); nullopt otherwise.
std::optional<RemoteEntry> ParseRemoteEntry(const std::string& entry);

// HOST:PORT as people write it, [HOST]:PORT for IPv6.
std::string RemoteAddress(const RemoteEntry& e);

// Whether the server behind entry owns the line settings (raw TCP, a Modbus TCP gateway):
// the console can neither set nor change the rate there.
bool LineSetByServer(const std::string& entry);
// Whether each reply on entry names the request it answers (a Modbus TCP transaction
// identifier), so a late reply can never be taken for the answer to another request.
bool RepliesMatched(const std::string& entry);

}  // namespace serial
