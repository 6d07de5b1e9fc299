#pragma once
// Which device stands behind each port number COM1..COM100: the entries of the settings
// section "Ports" first, then the serial devices found at start-up in the order Wine uses.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace serial {

inline constexpr int kMaxPort = 100;

using PortPaths = std::map<int, std::string>;

// "COM<n>" (n 1..100, any letter case) to n, else 0.
int PortNumberOfKey(const std::string& key);

// Why a "Ports" entry for a port number cannot be served by this build (the front ends word
// it).
enum class EntryFault {
    NotADevice,  // names no device of this system (Linux: no character device at that path
                 // now; Windows: not a device name)
    NoBackend,   // "scheme://..." of a kind this build has no backend for
    BadAddress,  // tcp:// or rfc2217:// without a HOST:PORT of the right form
};
struct UnusableEntry {
    std::string entry;
    EntryFault fault;
};
using UnusablePorts = std::map<int, UnusableEntry>;

// Entries of "Ports" as (key, value): keys COM<n> whose value is the absolute path of a
// character device now, or "scheme://..." for a scheme with a registered backend (see
// PortLayer.h). The first entry for a number wins. The others of a COM<n> key go to
// *unusable with why; keys that are not COM<n> are not ports and are left alone.
PortPaths ConfiguredPorts(const std::vector<std::pair<std::string, std::string>>& entries,
                          UnusablePorts* unusable = nullptr);
// The platform's device for a "Ports" entry that is not remote (Linux: the absolute path of a
// character device present now; Windows: a device name, as \\.\NAME); nullopt for none.
std::optional<std::string> LocalDeviceOf(const std::string& entry);
// The fault of a remote entry's form, if any ("scheme://..." only).
std::optional<EntryFault> RemoteEntryFault(const std::string& entry);

// Orders tty names the way detection assigns them: ttyS, ttyUSB, ttyACM, then the other
// families by name; numeric order within a family.
void SortTtyNames(std::vector<std::string>& names);

// Serial ttys present under sysRoot (normally /sys/class/tty) with their device nodes in
// devRoot, in assignment order, as device paths.
std::vector<std::string> DetectSerialDevices(const std::string& sysRoot = "/sys/class/tty",
                                             const std::string& devRoot = "/dev");

// Configured numbers stay; detected paths take the lowest free numbers, skipping any device
// that a configured entry already names.
PortPaths AssignPorts(const PortPaths& configured, const std::vector<std::string>& detected);

// The platform's share of the map: the ports it finds itself, added to the configured ones
// (Linux: the serial ttys present; Windows: the COM ports the system lists in its device
// map, HKLM\HARDWARE\DEVICEMAP\SERIALCOMM).
PortPaths AddDetectedPorts(const PortPaths& configured);

// The map of the running program: its "Ports" settings and, unless "Detect" is "0", detection.
// The number of an unusable entry stays empty: it never falls to a detected device.
PortPaths BuildPortMap();
// The same from the settings store of another program (the command line reads the window's).
PortPaths BuildPortMap(const std::string& app);
// The same with the entries that cannot be served (*unusable), from one read of the store.
// only > 0: a map for that port alone, which needs no detection when "Ports" gives it an entry
// (configured numbers never change hands); only < 0: the configured entries alone.
PortPaths BuildPortMap(const std::string& app, UnusablePorts* unusable, int only = 0);
// The "Ports" entries of app that this build cannot serve, by number.
UnusablePorts UnusableEntries(const std::string& app);

// What the user is shown for an entry: on Windows the device's friendly name where the
// system gives one ("USB Serial Port (COM3)"); elsewhere, and failing that, the entry itself.
std::string DeviceLabel(const std::string& entry);

}  // namespace serial
