// The part of the port map that every platform shares.
#include <cctype>

#include "PortLayer.h"
#include "PortMap.h"
#include "RemoteEntry.h"
#include "Running.h"
#include "SettingsRead.h"

namespace serial {

int PortNumberOfKey(const std::string& key) {
    if (key.size() < 4 || key.size() > 6)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(key[i])) != "COM"[i])
            return 0;
    int n = 0;
    for (std::size_t i = 3; i < key.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(key[i])))
            return 0;
        n = n * 10 + (key[i] - '0');
    }
    return n >= 1 && n <= kMaxPort ? n : 0;
}

PortPaths BuildPortMap() {
    return BuildPortMap(toolkit::ProgramName());
}

PortPaths ConfiguredPorts(const std::vector<std::pair<std::string, std::string>>& entries,
                          UnusablePorts* unusable) {
    PortPaths out;
    UnusablePorts bad;
    for (const auto& [key, value] : entries) {
        const int n = PortNumberOfKey(key);
        if (n == 0 || out.count(n) || bad.count(n))
            continue;
        // A remote entry only with a backend that takes its form; else a device here.
        if (!EntryScheme(value).empty()) {
            if (const auto fault = RemoteEntryFault(value))
                bad[n] = {value, *fault};
            else
                out[n] = value;
        } else if (const auto device = LocalDeviceOf(value)) {
            out[n] = *device;
        } else {
            bad[n] = {value, EntryFault::NotADevice};
        }
    }
    if (unusable)
        *unusable = std::move(bad);
    return out;
}

std::optional<EntryFault> RemoteEntryFault(const std::string& entry) {
    const std::string scheme = EntryScheme(entry);
    if (scheme.empty() || !HasBackend(scheme))
        return EntryFault::NoBackend;
    if ((scheme == "tcp" || scheme == "rfc2217" || scheme == "mbtcp") && !ParseRemoteEntry(entry))
        return EntryFault::BadAddress;
    return std::nullopt;
}

PortPaths BuildPortMap(const std::string& appName, UnusablePorts* unusable, int only) {
    // One read of the store: each of its calls reads and parses the whole file.
    std::vector<std::pair<std::string, std::string>> entries;
    bool detect = true;
    for (auto& [key, value] : toolkit::GetSectionEntries(appName, "Ports")) {
        const std::string trimmed = toolkit::Trimmed(value);
        if (toolkit::SameKey(key, "Detect"))
            detect = trimmed != "0";
        entries.emplace_back(std::move(key), trimmed);
    }
    UnusablePorts bad;
    const PortPaths configured = ConfiguredPorts(entries, &bad);
    if (unusable)
        *unusable = bad;
    // A configured number never goes to a detected device, so the port asked for needs no scan
    // of the devices (a millisecond or two of every run of velta).
    if (!detect || only < 0 || configured.count(only) || bad.count(only))
        return configured;
    // The user gave these numbers to something: detection must not hand them to another
    // device (nor, on Windows, to the system's port of the same number).
    PortPaths held = configured;
    for (const auto& [n, u] : bad) held[n] = u.entry;
    PortPaths map = AddDetectedPorts(held);
    for (const auto& [n, u] : bad) map.erase(n);
    return map;
}

PortPaths BuildPortMap(const std::string& appName) {
    return BuildPortMap(appName, nullptr);
}

UnusablePorts UnusableEntries(const std::string& appName) {
    // The entries alone say which are unusable: no scan of the devices for that.
    UnusablePorts bad;
    BuildPortMap(appName, &bad, -1);
    return bad;
}

}  // namespace serial
