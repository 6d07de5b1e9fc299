// The Windows side of the port layer that needs no device: error classes, the port map.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>

#include "PortMap.h"
#include "Settings.h"
#include "TestEnv.h"
#include "Win32PComm.h"

namespace {

using serial::PortError;
using serial::Win32PComm;

TEST(Win32Errors, ClassifiedOnceByKind) {
    struct Case {
        DWORD error;
        bool opening;
        PortError kind;
    } cases[] = {
        {ERROR_SUCCESS, false, PortError::None},
        {ERROR_ACCESS_DENIED, true, PortError::Busy},   // COM ports are exclusive
        {ERROR_ACCESS_DENIED, false, PortError::Gone},  // a removed USB adapter's handle
        {ERROR_SHARING_VIOLATION, true, PortError::Busy},
        {ERROR_FILE_NOT_FOUND, true, PortError::Gone},
        {ERROR_DEVICE_NOT_CONNECTED, false, PortError::Gone},
        {ERROR_OPERATION_ABORTED, false, PortError::Gone},
        {ERROR_BAD_COMMAND, false, PortError::Gone},
        {ERROR_INVALID_PARAMETER, false, PortError::BadSetting},
        {ERROR_PRIVILEGE_NOT_HELD, true, PortError::Permission},
        {ERROR_TIMEOUT, false, PortError::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Win32PComm::Classify(c.error, c.opening), c.kind) << c.error << " " << c.opening;
}

TEST(Win32Errors, SystemTextIsOneLine) {
    const std::string text = Win32PComm::SystemText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_EQ(Win32PComm::SystemText(0xDEADBEEF).rfind("Windows error", 0), 0u);
}

TEST(Win32PortMap, DeviceNamesOfThePortsSection) {
    serial::UnusablePorts unusable;
    const auto map = serial::ConfiguredPorts(
        {
            {"COM5", "\\\\.\\CNCA0"},
            {"com6", "CNCB0"},
            {"COM7", "C:\\Windows\\notepad.exe"},  // a file, not a device name
            {"COM8", "\\\\.\\"},
            {"COM9", "/dev/ttyUSB0"},
            {"COM10", "tcp://127.0.0.1:4001"},
            {"COM11", "ssh://127.0.0.1:22"},
            {"COM101", "COM3"},
            {"COM5", "COM4"},  // the first entry for a number wins
            {"Detect", "0"},
        },
        &unusable);
    const serial::PortPaths expected{
        {5, "\\\\.\\CNCA0"}, {6, "\\\\.\\CNCB0"}, {10, "tcp://127.0.0.1:4001"}};
    EXPECT_EQ(map, expected);
    using serial::EntryFault;
    std::map<int, EntryFault> faults;
    for (const auto& [n, u] : unusable) faults[n] = u.fault;
    EXPECT_EQ(faults, (std::map<int, EntryFault>{{7, EntryFault::NotADevice},
                                                 {8, EntryFault::NotADevice},
                                                 {9, EntryFault::NotADevice},
                                                 {11, EntryFault::NoBackend}}));
}

// Wine lists COM1 (the prefix's link to the simulated module) in the system's device map.
TEST(Win32PortMap, TheSystemsPortsUnlessTheSettingsSayOtherwise) {
    testenv::ClearSettings();
    const QString app = toolkit::ExeName();
    toolkit::SaveSetting(app, "Ports", "COM5", "\\\\.\\CNCA0");
    auto map = serial::BuildPortMap();
    EXPECT_EQ(map[1], "\\\\.\\COM1");
    EXPECT_EQ(map[5], "\\\\.\\CNCA0");
    EXPECT_EQ(map.count(100), 0u) << "only the ports that exist";

    // An entry the build cannot serve keeps its number: never the system's COM1 instead.
    toolkit::SaveSetting(app, "Ports", "COM1", "ssh://127.0.0.1:22");
    map = serial::BuildPortMap();
    EXPECT_EQ(map.count(1), 0u);
    const auto unusable = serial::UnusableEntries(app.toStdString());
    ASSERT_EQ(unusable.count(1), 1u);
    EXPECT_EQ(unusable.at(1).fault, serial::EntryFault::NoBackend);

    toolkit::SaveSetting(app, "Ports", "Detect", "0");
    EXPECT_EQ(serial::BuildPortMap(), (serial::PortPaths{{5, "\\\\.\\CNCA0"}}));
    testenv::ClearSettings();
}

}  // namespace
