#include "BrokerUrl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "Paths.h"

namespace cli {
namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A topic level of the prefix: printable, without the wildcards and blanks.
bool PrefixChar(char c) {
    return c > 0x20 && c < 0x7F && c != '+' && c != '#';
}

}  // namespace

std::optional<BrokerUrl> ParseBrokerUrl(const std::string& text, std::string* error) {
    BrokerUrl b;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        b.tls = true;
        b.port = 8883;
    } else {
        *error = "not mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...";
        return std::nullopt;
    }
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash + 1 >= rest.size()) {
        *error = "no topic prefix: mqtt://HOST/PREFIX";
        return std::nullopt;
    }
    std::string authority = rest.substr(0, slash);
    b.prefix = rest.substr(slash + 1);
    if (!std::all_of(b.prefix.begin(), b.prefix.end(), PrefixChar) || b.prefix.back() == '/' ||
        b.prefix.find("//") != std::string::npos) {
        *error = "the prefix '" + b.prefix +
                 "' is not topic levels (printable, no blanks, + or #, no empty level)";
        return std::nullopt;
    }
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        b.user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (b.user.empty() || b.user.find(':') != std::string::npos) {
            *error = "USER@: a user name without a password (give the password in a file)";
            return std::nullopt;
        }
    }
    std::string port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            *error = "an IPv6 address without its ]";
            return std::nullopt;
        }
        b.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') {
            *error = "'" + after + "' after the address";
            return std::nullopt;
        }
        port = after.empty() ? "" : after.substr(1);
        if (after == ":")
            port = "-";
    } else {
        const auto colon = authority.rfind(':');
        b.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1).empty() ? "-" : authority.substr(colon + 1);
    }
    if (b.host.empty() || !std::all_of(b.host.begin(), b.host.end(), [](char c) {
            return NameChar(c) || c == '.' || c == ':';
        })) {
        *error = "no host, or not a host name or address: '" + b.host + "'";
        return std::nullopt;
    }
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), Digit) ||
            std::stoi(port) < 1 || std::stoi(port) > 65535) {
            *error = "the port '" + port + "' is not 1 to 65535";
            return std::nullopt;
        }
        b.port = std::stoi(port);
    }
    return b;
}

std::string HostPort(const BrokerUrl& b) {
    const bool v6 = b.host.find(':') != std::string::npos;
    return (v6 ? "[" + b.host + "]" : b.host) + ":" + std::to_string(b.port);
}

std::string LineName(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (!NameChar(c))
            c = '_';
    return name;
}

std::string DefaultSpoolDir(const BrokerUrl& b, const std::string& line) {
    const std::string name =
        LineName(b.host + "_" + std::to_string(b.port) + "_" + b.prefix) + "_" + LineName(line);
    return toolkit::StateFolder() + "/velta/spool/" + name;
}

std::optional<std::int64_t> ParseSize(const std::string& text) {
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    std::int64_t unit = 1;
    std::string digits = text;
    switch (text.back()) {
        case 'K':
        case 'k':
            unit = 1024;
            break;
        case 'M':
        case 'm':
            unit = 1024 * 1024;
            break;
        case 'G':
        case 'g':
            unit = 1024 * 1024 * 1024;
            break;
        default:
            break;
    }
    if (unit != 1)
        digits.pop_back();
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), Digit))
        return std::nullopt;
    const std::int64_t n = std::stoll(digits);
    if (n > (std::int64_t{1} << 50) / unit)
        return std::nullopt;
    return n * unit;
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        *error = "the password file " + path + " holds no password on its first line";
        return std::nullopt;
    }
    return line;
}

}  // namespace cli
