/*
 * Finds the serial ttys of a Linux system and gives them port numbers. DetectSerialDevices lists
 * the sysfs names, drops those without a device, a node or a UART, and returns the rest in order;
 * AssignPorts then fills the lowest free numbers around the configured ones. Devices are compared
 * by device number and not by path, so a symlink and the node it points to count as one.
 */
#include "PortMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <tuple>

#include "PortLayer.h"

namespace serial {

namespace {

bool IsCharDevice(const std::string& path, dev_t* rdev = nullptr) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    if (rdev)
        *rdev = st.st_rdev;
    return true;
}

// "ttyUSB12" -> ("ttyUSB", 12); a name without trailing digits has number -1.
std::pair<std::string, long> SplitName(const std::string& name) {
    std::size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
    // Ten or more trailing digits count as no number, which keeps std::stol in range even where
    // long has 32 bits.
    if (i == name.size() || name.size() - i > 9)
        return {name, -1};
    return {name.substr(0, i), std::stol(name.substr(i))};
}

int FamilyRank(const std::string& family) {
    if (family == "ttyS")
        return 0;
    if (family == "ttyUSB")
        return 1;
    if (family == "ttyACM")
        return 2;
    return 3;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A ttyS node exists for every possible legacy port; only those with a UART behind count.
bool HasUart(const std::string& sysDir, const std::string& devPath) {
    std::ifstream typeFile(sysDir + "/type");
    int type = 0;
    if (typeFile >> type)
        return type != 0;
    // Reached only when sysfs gives no readable type. O_NONBLOCK keeps the open from waiting for
    // carrier, and O_NOCTTY keeps the port from becoming the controlling terminal.
    int fd = open(devPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct serial_struct ss {};
    // Stays true when the ioctl fails: a port that opens but cannot describe itself is kept.
    bool present = true;
    if (ioctl(fd, TIOCGSERIAL, &ss) == 0)
        present = ss.type != PORT_UNKNOWN;
    close(fd);
    return present;
}

}  // namespace

std::optional<std::string> LocalDeviceOf(const std::string& entry) {
    if (entry.empty() || entry[0] != '/' || !IsCharDevice(entry))
        return std::nullopt;
    return entry;
}

void SortTtyNames(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        auto [fa, na] = SplitName(a);
        auto [fb, nb] = SplitName(b);
        // The number is compared as a number, so ttyS9 comes before ttyS10, and both before
        // ttyUSB0.
        return std::make_tuple(FamilyRank(fa), fa, na) < std::make_tuple(FamilyRank(fb), fb, nb);
    });
}

std::vector<std::string> DetectSerialDevices(const std::string& sysRoot,
                                             const std::string& devRoot) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(sysRoot.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.')
                continue;
            // Virtual consoles, ptys and the like have no device behind them.
            if (!Exists(sysRoot + "/" + name + "/device"))
                continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    SortTtyNames(names);
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const std::string dev = devRoot + "/" + name;
        if (!IsCharDevice(dev))
            continue;
        if (SplitName(name).first == "ttyS" && !HasUart(sysRoot + "/" + name, dev))
            continue;
        out.push_back(dev);
    }
    return out;
}

// With 2 configured as /dev/ttyUSB0 and ttyS0, ttyUSB0 and ttyUSB1 detected, ttyS0 gets 1, ttyUSB0
// is skipped as taken, and ttyUSB1 gets 3.
PortPaths AssignPorts(const PortPaths& configured, const std::vector<std::string>& detected) {
    PortPaths out = configured;
    std::vector<dev_t> taken;
    for (const auto& [n, path] : configured) {
        dev_t rdev{};
        // A remote or absent entry has no device number to compare; it still holds its port number
        // through out.
        if (IsCharDevice(path, &rdev))
            taken.push_back(rdev);
    }
    int next = 1;
    for (const std::string& path : detected) {
        dev_t rdev{};
        if (IsCharDevice(path, &rdev)) {
            if (std::find(taken.begin(), taken.end(), rdev) != taken.end())
                continue;
            taken.push_back(rdev);
        }
        while (next <= kMaxPort && out.count(next)) ++next;
        // Detected devices left over once the numbers up to kMaxPort are used get none.
        if (next > kMaxPort)
            break;
        out[next] = path;
    }
    return out;
}

PortPaths AddDetectedPorts(const PortPaths& configured) {
    return AssignPorts(configured, DetectSerialDevices());
}

std::string DeviceLabel(const std::string& entry) {
    return entry;
}

}  // namespace serial
