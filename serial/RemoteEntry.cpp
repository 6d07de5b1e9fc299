#include "RemoteEntry.h"

namespace serial {

namespace {

bool ParsePortNumber(const std::string& text) {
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
        e.telnet = true;
        rest = entry.substr(10);
    } else {
        return std::nullopt;
    }
    std::string host, port;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        if (host.find(':') == std::string::npos)
            return std::nullopt;
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos)
            return std::nullopt;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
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

}  // namespace serial
