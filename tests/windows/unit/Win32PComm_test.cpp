// The Windows side of the port layer that needs no device: error classes, the port map.
#include <gtest/gtest.h>

#include <windows.h>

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
    const auto map = serial::ConfiguredPorts({
        {"COM5", "\\\\.\\CNCA0"},
        {"com6", "CNCB0"},
        {"COM7", "C:\\Windows\\notepad.exe"},  // a file, not a device name
        {"COM8", "\\\\.\\"},
        {"COM9", "/dev/ttyUSB0"},
        {"COM101", "COM3"},
        {"COM5", "COM4"},  // the first entry for a number wins
        {"Detect", "0"},
    });
    const serial::PortPaths expected{{5, "\\\\.\\CNCA0"}, {6, "\\\\.\\CNCB0"}};
    EXPECT_EQ(map, expected);
}

TEST(Win32PortMap, WindowsNamesUnlessTheSettingsSayOtherwise) {
    testenv::ClearSettings();
    const QString app = toolkit::ExeName();
    toolkit::SaveSetting(app, "Ports", "COM5", "\\\\.\\CNCA0");
    auto map = serial::BuildPortMap();
    ASSERT_EQ(map.size(), 100u);
    EXPECT_EQ(map[1], "\\\\.\\COM1");
    EXPECT_EQ(map[5], "\\\\.\\CNCA0");
    EXPECT_EQ(map[100], "\\\\.\\COM100");

    toolkit::SaveSetting(app, "Ports", "Detect", "0");
    EXPECT_EQ(serial::BuildPortMap(), (serial::PortPaths{{5, "\\\\.\\CNCA0"}}));
    testenv::ClearSettings();
}

}  // namespace
