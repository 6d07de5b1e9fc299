/*
 * Turns the service's INI file into checked settings, one record per line served, and throws a
 * UsageError that names the place at the first fault. ReadServeConfig first gathers the raw text
 * of the keys by section, each value with the place it was read at, so that a fault found later
 * can still point there. When the file has been read through, MakeLine builds the lines one by
 * one, looking a key up in the line's own section and then in [service]. Settings that watch has
 * too pass through watch's option parser into a scratch Options and are copied out of it; the
 * others are checked here.
 */
#include "ServeConfig.h"

#include <algorithm>
#include <map>
#include <set>

#include "Command.h"
#include "Gateway.h"
#include "Global.h"
#include "IniText.h"
#include "OptionTable.h"
#include "Parsing.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "RemoteEntry.h"

namespace cli {
namespace {

// The keys of a line; [service] may give any of them but port, stations and csv as the
// lines' default.
const std::set<std::string> kLineOnly = {"port", "stations", "csv", "gateway"};
// The reader refuses a key that is not listed here before MakeLine runs, so a key that MakeLine
// looks up must be in this set too. A key that [service] may not give goes into kLineOnly as well,
// as gateway does.
const std::set<std::string> kKeys = {
    "port",         "baud",          "parity",
    "stop_bits",    "stations",      "keys",
    "interval",     "timeout",       "retries",
    "csv",          "csv_rotate",    "csv_sync",
    "broker",       "password_file", "ca_file",
    "spool",        "spool_max",     "ha_discovery",
    "mqtt_version", "gateway",       "gateway_read_only",
};

// where is the start of a message, ending in a colon and a space, so a reason is simply appended
// to it.
struct Entry {
    std::string value;
    std::string where;
};
using Section = std::map<std::string, Entry>;

// Why a port can be no port in any form --port takes; empty when it can be one. Nothing on
// the machine is looked at: a device that is not there now is tried again while serving.
std::string PortFault(const std::string& port) {
    // The forms are tried in a fixed order: bare number, COM name, remote entry, device path. An
    // empty text passes none of them and gets the last message.
    std::string given = port;
    if (given.starts_with("socket://"))
        given = "tcp://" + given.substr(9);
    // At most three digits, so stoi cannot overflow. 007 is taken as 7, while 0 is refused here
    // with the range instead of being tried as a path.
    if (!given.empty() && given.size() <= 3 &&
        std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int n = std::stoi(given);
        return n >= 1 && n <= serial::kMaxPort ? "" : "COM numbers are 1 to 100";
    }
    if (serial::PortNumberOfKey(given) != 0)
        return {};
    // The scheme is checked before the address, so that a mistyped scheme is named as such and not
    // blamed on HOST:PORT.
    if (const std::string scheme = serial::EntryScheme(given); !scheme.empty()) {
        if (!serial::HasBackend(scheme))
            return "unknown kind of port " + scheme + "://";
        if (!serial::ParseRemoteEntry(given))
            return "give HOST:PORT, PORT 1 to 65535, an IPv6 host in brackets";
        return {};
    }
#ifdef _WIN32
    if (given.starts_with("\\\\.\\") || (given.size() > 2 && given[1] == ':'))
        return {};
#else
    if (given.starts_with('/'))
        return {};
#endif
    return "not COM<n>, a device path or a remote port";
}

// A key of a line through the option of the same name, so that the config takes what watch
// takes; its message says where: "FILE:LINE: baud = 9601: not a rate this console opens".
void ThroughOption(const Entry& e, const std::string& key, Options& o) {
    // Config keys are written with underscores and options with dashes: stop_bits looks up
    // stop-bits. The spec found is used at once, so a key passed here has to be an option of watch
    // under that name.
    std::string name = key;
    std::replace(name.begin(), name.end(), '_', '-');
    const OptionSpec* spec = FindOption(name, "watch");
    try {
        spec->update({spec->name, e.value}, o);
    } catch (const UsageError& u) {
        // The parser's message opens with the option as a command line has it. That head is cut,
        // since the config's own "baud = 9601" takes its place: "--baud 9601: not a rate" leaves
        // "not a rate". The loop stops after one cut, so the reason itself is not shortened.
        std::string why = u.text;
        for (const std::string& head : {"--" + name + " " + e.value + ": ", "--" + name + ": "})
            if (why.rfind(head, 0) == 0) {
                why = why.substr(head.size());
                break;
            }
        throw UsageError{e.where + key + " = " + Shown(e.value) + ": " + why};
    }
}

// Matches the lower-case words exactly; any other text, an empty one too, gives nullopt, and the
// caller words the fault with its key.
std::optional<bool> YesNo(const std::string& s) {
    if (s == "yes" || s == "true" || s == "on" || s == "1")
        return true;
    if (s == "no" || s == "false" || s == "off" || s == "0")
        return false;
    return std::nullopt;
}

// The line's settings from its own section over the service's.
LineConfig MakeLine(const std::string& name, const std::string& where, const Section& own,
                    const Section& service) {
    LineConfig c;
    c.name = name;
    c.where = where;
    // Presence decides, not content: a key given empty in the line's section still hides the one
    // in [service]. With "password_file =" a line thus drops the service's file. The pointer leads
    // into the caller's maps, which stay unchanged while the line is built.
    const auto get = [&](const std::string& key) -> const Entry* {
        if (const auto it = own.find(key); it != own.end())
            return &it->second;
        if (const auto it = service.find(key); it != service.end())
            return &it->second;
        return nullptr;
    };
    // Throws in every case, so the code after a call may use what the test before it proved, such
    // as *s, *on or *url below.
    const auto bad = [](const Entry& e, const std::string& key, const std::string& why) {
        throw UsageError{e.where + key + " = " + Shown(e.value) + ": " + why};
    };
    const Entry* port = get("port");
    if (!port)
        throw UsageError{where + "line " + name + " names no port (port = ...)"};
    if (const std::string why = PortFault(port->value); !why.empty())
        bad(*port, "port", why);
    c.port = port->value;
    // The line's settings read as watch's options read them.
    Options o;
    // Keys that neither section gives are skipped and leave the Options defaults in place.
    for (const char* key : {"baud", "parity", "stop_bits", "interval", "timeout", "retries"})
        if (const Entry* e = get(key))
            ThroughOption(*e, key, o);
    const Entry* stations = get("stations");
    if (!stations)
        throw UsageError{where + "line " + name + " names no stations (stations = 1-10)"};
    ThroughOption(*stations, "stations", o);
    // Copied whether or not the file gave them, so the defaults that count for these five are
    // those of Options, not the initialisers in LineConfig.
    c.line = o.line;
    c.stations = o.stations;
    c.intervalS = o.intervalS;
    c.timeoutMs = o.timeoutMs;
    c.retries = o.retries;
    if (const Entry* e = get("keys")) {
        std::string list = e->value;
        std::replace(list.begin(), list.end(), ',', ' ');
        std::set<std::string> seen;
        // Commas have become blanks, and the empty pieces between two blanks are skipped. "x,
        // y,,x" gives x and y: the first mention sets the order and a repeat is dropped. At the
        // last piece find returns npos, min turns it into the length, and end + 1 then ends the
        // loop.
        for (std::size_t pos = 0; pos < list.size();) {
            const auto end = std::min(list.find(' ', pos), list.size());
            const std::string key = list.substr(pos, end - pos);
            pos = end + 1;
            if (key.empty())
                continue;
            // ServeLine looks these keys up again and keeps the rows without a test, so an unknown
            // key must be stopped here.
            const Parameters::Row* row = Parameters::Find(key);
            if (!row || !Parameters::Readable(*row))
                bad(*e, "keys", "'" + Shown(key) + "' is not a key that reads (velta help keys)");
            if (seen.insert(key).second)
                c.keys.push_back(key);
        }
    }
    // Reached when keys is not given and also when its list holds nothing but commas and blanks.
    if (c.keys.empty())
        c.keys.push_back("temperature");
    if (const Entry* e = get("csv")) {
        if (e->value.empty())
            bad(*e, "csv", "an empty file name");
        c.csv = e->value;
    }
    // A size below 4096 bytes gets the same refusal as a text that is no size at all.
    if (const Entry* e = get("csv_rotate")) {
        if (e->value == "daily") {
            c.rotate.by = records::Rotation::By::Day;
        } else if (e->value == "never") {
            c.rotate.by = records::Rotation::By::Never;
        } else if (const auto size = ParseSize(e->value); size && *size >= 4096) {
            c.rotate.by = records::Rotation::By::Size;
            c.rotate.maxBytes = *size;
        } else {
            bad(*e, "csv_rotate", "daily, never, or a size from 4K (10M)");
        }
        if (c.csv.empty())
            bad(*e, "csv_rotate", "line " + name + " writes no CSV (csv = FILE)");
    }
    if (const Entry* e = get("csv_sync")) {
        if (e->value == "row") {
            c.csvSync.reset();
        } else {
            const auto s = Seconds(e->value, 3600);
            if (!s)
                bad(*e, "csv_sync", "row, or seconds from 0 to 3600 (1)");
            // 0.5 becomes 500000 microseconds. A value of 0 is still a set duration and differs
            // from "row", which leaves the optional empty.
            c.csvSync = std::chrono::microseconds(static_cast<std::int64_t>(*s * 1e6));
        }
        // A csv_sync from [service] is a shared default that a line without a CSV may ignore; only
        // one in the line's own section is a fault.
        if (c.csv.empty() && own.count("csv_sync"))
            bad(*e, "csv_sync", "line " + name + " writes no CSV (csv = FILE)");
    }
    // The address is parsed for its fault alone; the text itself is kept and handed to the Gateway
    // when the line starts.
    if (const Entry* e = get("gateway")) {
        std::string why;
        if (!ListenAddress(e->value, &why))
            bad(*e, "gateway", why);
        c.gateway = e->value;
    }
    if (const Entry* e = get("gateway_read_only")) {
        const auto on = YesNo(e->value);
        if (!on)
            bad(*e, "gateway_read_only", "yes or no");
        if (c.gateway.empty())
            bad(*e, "gateway_read_only",
                "line " + name + " has no gateway (gateway = ADDRESS:PORT)");
        c.gatewayReadOnly = *on;
    }
    // "broker = none" in a line's section switches off the broker that [service] names, because
    // the line's own entry is found first.
    const Entry* broker = get("broker");
    c.publish = broker && broker->value != "none";
    if (c.publish) {
        std::string why;
        const auto url = ParseBrokerUrl(broker->value, &why);
        if (!url)
            bad(*broker, "broker", why);
        c.mqtt.broker = *url;
        c.mqtt.line = name;
        if (const Entry* e = get("password_file"))
            c.mqtt.passwordFile = e->value;
        if (!c.mqtt.passwordFile.empty() && url->user.empty())
            bad(*get("password_file"), "password_file",
                "the broker's address names no user (mqtt://USER@HOST/...)");
        if (const Entry* e = get("ca_file")) {
            if (!url->tls)
                bad(*e, "ca_file", "the broker is not mqtts://");
            c.mqtt.caFile = e->value;
        }
        if (const Entry* e = get("ha_discovery")) {
            const auto on = YesNo(e->value);
            if (!on)
                bad(*e, "ha_discovery", "yes or no");
            c.mqtt.haDiscovery = *on;
        }
        // Copied only when the key is given; otherwise the default of PublishSettings stands.
        if (const Entry* e = get("mqtt_version")) {
            ThroughOption(*e, "mqtt_version", o);
            c.mqtt.mqttVersion = o.mqttVersion;
        }
        if (const Entry* e = get("spool_max")) {
            const auto size = ParseSize(e->value);
            if (!size || *size < Spool::kMinBytes)
                bad(*e, "spool_max", "a size from 4K (16M, 1G)");
            c.mqtt.spoolMax = *size;
        }
        // The spool folder: each line's own under the one named.
        const Entry* spool = get("spool");
        // With spool = /var/spool/v in [service], line north gets /var/spool/v/north, so lines
        // that share the setting do not share a folder.
        c.mqtt.spoolDir =
            spool ? spool->value + "/" + LineName(name) : DefaultSpoolDir(c.mqtt.broker, name);
    } else {
        // Looks in the line's own section only: the same keys in [service] serve the lines that do
        // publish and are passed over here.
        for (const char* key :
             {"password_file", "ca_file", "ha_discovery", "mqtt_version", "spool", "spool_max"})
            if (const auto it = own.find(key); it != own.end())
                bad(it->second, key, "line " + name + " publishes to no broker (broker = ...)");
    }
    return c;
}

}  // namespace

// The callback keeps its place between calls in current, the section that keys go to, and
// inService, which tells whether that is [service].
ServeConfig ReadServeConfig(const std::string& path) {
    Section service;
    std::vector<std::tuple<std::string, std::string, Section>> lines;
    Section* current = nullptr;
    bool inService = false;
    ReadIniLines(path, "the config", [&](const IniLine& l) {
        const std::string& text = l.text;
        if (text.front() == '[') {
            // A lone "[" is refused here as well, so size() - 2 below cannot wrap round.
            if (text.back() != ']')
                throw UsageError{l.where + "a section is [service] or [line NAME]: " + Shown(text)};
            const std::string inner = Trim(text.substr(1, text.size() - 2));
            if (inner == "service") {
                // inService catches a second [service] straight after the first, even when that
                // one held no keys; lines catches one that follows a line's section.
                if (inService || !lines.empty() || !service.empty())
                    throw UsageError{l.where + "[service] comes once, before the lines"};
                inService = true;
                current = &service;
                return;
            }
            if (!inner.starts_with("line ") && !inner.starts_with("line\t"))
                throw UsageError{l.where + "a section is [service] or [line NAME]: " + Shown(text)};
            const std::string name = Trim(inner.substr(5));
            // A name that LineName would alter is refused rather than altered, so two different
            // names cannot end up as one.
            if (name.empty() || LineName(name) != name)
                throw UsageError{l.where +
                                 "a line's name is letters, digits, _ and -: " + Shown(name)};
            // where ends in a colon and a blank, which are cut for the brackets: "v.ini:3: " is
            // shown as "v.ini:3".
            for (const auto& [other, where, section] : lines)
                if (other == name)
                    throw UsageError{l.where + "line " + name + " is given twice (first at " +
                                     where.substr(0, where.size() - 2) + ")"};
            lines.emplace_back(name, l.where, Section{});
            // Taken anew after each emplace_back, since a growing vector moves its elements and a
            // pointer to an earlier section would dangle.
            current = &std::get<2>(lines.back());
            inService = false;
            return;
        }
        if (!current)
            throw UsageError{l.where +
                             "a key before any section: start with [service] or [line NAME]"};
        // Split at the first =, so a value may hold more of them: "csv = a=b.csv" gives a=b.csv.
        const auto eq = text.find('=');
        if (eq == std::string::npos)
            throw UsageError{l.where + "not KEY = VALUE: " + Shown(text)};
        const std::string key = Trim(text.substr(0, eq)), value = Trim(text.substr(eq + 1));
        if (!kKeys.count(key))
            throw UsageError{l.where + "unknown key '" + Shown(key) + "'"};
        if (inService && kLineOnly.count(key))
            throw UsageError{l.where + key + " belongs to a line, not to [service]"};
        // emplace leaves an existing entry as it is and reports false, so a repeated key is a
        // fault and not a silent override.
        if (!current->emplace(key, Entry{value, l.where}).second)
            throw UsageError{l.where + key + " is given twice in this section"};
    });
    if (lines.empty())
        throw UsageError{path + ": no line to serve ([line NAME] with port and stations)"};
    ServeConfig config;
    std::map<std::string, std::string> ports;
    for (const auto& [name, where, section] : lines) {
        // A value in [service] is checked only through a line that falls back on it; one that
        // every line overrides is not looked at.
        config.lines.push_back(MakeLine(name, where, section, service));
        const std::string& port = config.lines.back().port;
        // at("port") finds its entry: MakeLine has refused a line without a port, and the reader
        // lets no port into [service].
        if (const auto [it, fresh] = ports.emplace(port, name); !fresh)
            throw UsageError{section.at("port").where + "line " + name +
                             " names the port of line " + it->second + " (" + port +
                             "): one line per port"};
    }
    return config;
}

}  // namespace cli
