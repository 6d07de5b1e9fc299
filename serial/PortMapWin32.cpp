// The port map on Windows: the COM ports the system lists keep their numbers; the "Ports"
// section may give a number another device (a virtual pair such as \\.\CNCA0).
#include <windows.h>
// SetupAPI after windows.h: it needs its types.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

#include "Paths.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "RemoteEntry.h"
#include "SettingsRead.h"

namespace serial {

namespace {

// A device name of the Win32 device namespace: letters, digits and a few marks, no path.
bool IsDeviceName(const std::string& name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.' && c != '#')
            return false;
    return true;
}

// The "Ports" class devices carry the COM name in their key and a friendly name for people.
std::string FriendlyName(const std::string& device) {
    std::wstring name = toolkit::Wide(device);
    if (name.rfind(L"\\\\.\\", 0) == 0)
        name.erase(0, 4);
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return {};
    std::string found;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t portName[64] = {};
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named =
            RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                             &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        RegCloseKey(key);
        if (!named || _wcsicmp(portName, name.c_str()) != 0)
            continue;
        wchar_t friendly[256] = {};
        if (SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr))
            found = toolkit::Utf8(friendly);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

std::optional<std::string> LocalDeviceOf(const std::string& entry) {
    const std::string name = entry.rfind("\\\\.\\", 0) == 0 ? entry.substr(4) : entry;
    if (!IsDeviceName(name))
        return std::nullopt;
    return "\\\\.\\" + name;
}

namespace {

std::vector<int> SystemComPorts() {
    // The system's device map of serial ports: one value per port present, its data the COM
    // name ("COM3"). Wine fills it from the ports it maps.
    std::vector<int> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLen = 256;
        wchar_t data[64] = {};
        DWORD size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, name, &nameLen, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const int n = PortNumberOfKey(toolkit::Trimmed(toolkit::Utf8(data)));
        if (n != 0 && std::find(ports.begin(), ports.end(), n) == ports.end())
            ports.push_back(n);
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end());
    return ports;
}

}  // namespace

PortPaths AddDetectedPorts(const PortPaths& configured) {
    PortPaths map = configured;
    for (int n : SystemComPorts())
        if (!map.count(n))
            map[n] = "\\\\.\\COM" + std::to_string(n);
    return map;
}

std::string DeviceLabel(const std::string& entry) {
    const std::string friendly = EntryScheme(entry).empty() ? FriendlyName(entry) : std::string();
    return friendly.empty() ? entry : friendly;
}

}  // namespace serial
