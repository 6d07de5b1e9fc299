#pragma once
// Which device stands behind each port number COM1..COM100: the entries of the settings
// section "Ports" first, then the serial devices found at start-up in the order Wine uses.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace serial {

inline constexpr int kMaxPort = 100;

using PortPaths = std::map<int, std::string>;

// "COM<n>" (n 1..100, any letter case) to n, else 0.
int PortNumberOfKey(const std::string& key);

// Entries of "Ports" as (key, value): keys COM<n> whose value is the absolute path of a
// character device now, or "scheme://..." for a scheme with a registered backend (see
// PortLayer.h); anything else is ignored. The first entry for a number wins.
PortPaths ConfiguredPorts(const std::vector<std::pair<std::string, std::string>>& entries);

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
// (Linux: the serial ttys present; Windows: its own COM names).
PortPaths AddDetectedPorts(const PortPaths& configured);

// The map of the running program: its "Ports" settings and, unless "Detect" is "0", detection.
PortPaths BuildPortMap();
// The same from the settings store of another program (the command line reads the window's).
PortPaths BuildPortMap(const std::string& app);

// What the user is shown for an entry: on Windows the device's friendly name where the
// system gives one ("USB Serial Port (COM3)"); elsewhere, and failing that, the entry itself.
std::string DeviceLabel(const std::string& entry);

}  // namespace serial
