/*
 * Takes a remote entry apart into kind, host and port by its scheme prefix, and turns down
 * whatever does not fit the form in full. The two yes-or-no questions at the end parse the entry
 * afresh and look at its kind; an entry that does not parse gets false from both. RemoteAddress
 * goes the other way and joins host and port again. Nothing is resolved or connected here.
 */
#include "RemoteEntry.h"

namespace serial {

namespace {

bool ParsePortNumber(const std::string& text) {
    // Five digits at most keep v within 99999, so the sum cannot overflow before the range check.
    // Leading zeros pass.
    if (text.empty() || text.size() > 5)
        return false;
    long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + (ch - '0');
    }
    return v >= 1 && v <= 65535;
}

}  // namespace

std::optional<RemoteEntry> ParseRemoteEntry(const std::string& entry) {
    RemoteEntry e;
    std::string rest;
    if (entry.rfind("tcp://", 0) == 0) {
        rest = entry.substr(6);
    } else if (entry.rfind("rfc2217://", 0) == 0) {
        e.kind = RemoteKind::Telnet;
        rest = entry.substr(10);
    } else if (entry.rfind("mbtcp://", 0) == 0) {
        e.kind = RemoteKind::ModbusTcp;
        rest = entry.substr(8);
    } else {
        return std::nullopt;
    }
    // Modbus TCP has a port of its own; device servers have none to assume.
    const bool portOptional = e.kind == RemoteKind::ModbusTcp;
    std::string host, port;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        host = rest.substr(1, close - 1);
        // In "[::1]:502" close is 4, so the colon must be at 5 and the port starts at 6.
        if (close + 1 == rest.size() && portOptional) {
            port = kModbusTcpPort;
        } else {
            if (close + 1 >= rest.size() || rest[close + 1] != ':')
                return std::nullopt;
            port = rest.substr(close + 2);
        }
        // Brackets are for IPv6 alone: a name or an IPv4 address inside them has no colon.
        if (host.find(':') == std::string::npos)
            return std::nullopt;
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos && !portOptional)
            return std::nullopt;
        // Without a colon the length is npos, and substr takes the whole text.
        host = rest.substr(0, colon);
        port = colon == std::string::npos ? kModbusTcpPort : rest.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return std::nullopt;  // IPv6 needs brackets
    }
    if (host.empty() || host.size() > 253 || !ParsePortNumber(port))
        return std::nullopt;
    for (char ch : host) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_' ||
                        ch == ':' || ch == '%';
        if (!ok)
            return std::nullopt;
    }
    e.host = host;
    e.port = port;
    return e;
}

std::string RemoteAddress(const RemoteEntry& e) {
    return e.host.find(':') == std::string::npos ? e.host + ":" + e.port
                                                 : "[" + e.host + "]:" + e.port;
}

bool LineSetByServer(const std::string& entry) {
    const auto e = ParseRemoteEntry(entry);
    return e && e->kind != RemoteKind::Telnet;
}

bool RepliesMatched(const std::string& entry) {
    const auto e = ParseRemoteEntry(entry);
    return e && e->kind == RemoteKind::ModbusTcp;
}

}  // namespace serial
