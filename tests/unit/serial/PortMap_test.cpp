// The port map: "Ports" entries, detection order and number assignment, on a made-up sysfs
// tree whose device nodes are links to character devices every machine has.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "PortMap.h"
#include "Settings.h"
#include "TestEnv.h"

namespace {

using serial::PortPaths;

TEST(SerialPortMap, KeysNameComOneToHundred) {
    struct Case {
        const char* key;
        int n;
    };
    for (Case c : {Case{"COM1", 1}, Case{"com12", 12}, Case{"COM100", 100}, Case{"COM0", 0},
                   Case{"COM101", 0}, Case{"COM", 0}, Case{"COM1a", 0}, Case{"LPT1", 0},
                   Case{"COM-1", 0}, Case{"Detect", 0}, Case{"COM0001", 0}}) {
        EXPECT_EQ(serial::PortNumberOfKey(c.key), c.n) << c.key;
    }
}

TEST(SerialPortMap, ConfiguredEntriesMustNameACharacterDevice) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string file = (tmp.path() + "/plain").toStdString();
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const std::string link = (tmp.path() + "/by-id").toStdString();
    ASSERT_TRUE(QFile::link("/dev/null", QString::fromStdString(link)));

    serial::UnusablePorts unusable;
    const PortPaths got = serial::ConfiguredPorts(
        {
            {"COM1", "/dev/null"},
            {"COM2", file},
            {"COM3", tmp.path().toStdString()},
            {"COM4", "/dev/no-such-adapter"},
            {"COM5", "dev/null"},
            {"COM6", link},
            {"COM1", "/dev/zero"},  // a second entry for a number: the first wins
            {"COM0", "/dev/zero"},
            {"Detect", "0"},
        },
        &unusable);
    EXPECT_EQ(got, (PortPaths{{1, "/dev/null"}, {6, link}}));
    // The rest of the COM<n> entries are unusable, not dropped; other keys are no ports.
    std::vector<int> bad;
    for (const auto& [n, u] : unusable) {
        bad.push_back(n);
        EXPECT_EQ(u.fault, serial::EntryFault::NotADevice) << n;
    }
    EXPECT_EQ(bad, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(unusable[4].entry, "/dev/no-such-adapter");
}

TEST(SerialPortMap, AnUnusableEntryKeepsItsNumberFromDetection) {
    testenv::ClearSettings();
    const QString app = toolkit::ExeName();
    toolkit::SaveSetting(app, "Ports", "COM1", "/dev/no-such-adapter");
    toolkit::SaveSetting(app, "Ports", "COM2", "ssh://127.0.0.1:22");
    const PortPaths map = serial::BuildPortMap();
    EXPECT_EQ(map.count(1), 0u);
    EXPECT_EQ(map.count(2), 0u);
    const auto unusable = serial::UnusableEntries(app.toStdString());
    ASSERT_EQ(unusable.size(), 2u);
    EXPECT_EQ(unusable.at(1).fault, serial::EntryFault::NotADevice);
    EXPECT_EQ(unusable.at(2).fault, serial::EntryFault::NoBackend);
    testenv::ClearSettings();
}

// A command on one port reads the map for that port alone, without a scan of the devices when
// "Ports" names it: the port must stand for what the whole map gives it, whatever the entries.
TEST(SerialPortMap, TheMapForOnePortGivesItWhatTheWholeMapGivesIt) {
    const QString app = toolkit::ExeName();
    const std::vector<std::vector<std::pair<QString, QString>>> stores = {
        {{"COM3", "/dev/null"}},
        {{"COM3", " /dev/null "}, {"COM1", "/dev/no-such-adapter"}, {"Detect", "0"}},
        {{"COM1", "/dev/zero"}, {"COM3", "ssh://127.0.0.1:22"}},
        {{"Detect", "1"}, {"COM2", "tcp://127.0.0.1:4001"}},
        {},
    };
    for (std::size_t i = 0; i < stores.size(); ++i) {
        testenv::ClearSettings();
        for (const auto& [key, value] : stores[i]) toolkit::SaveSetting(app, "Ports", key, value);
        serial::UnusablePorts wholeBad;
        const PortPaths whole = serial::BuildPortMap(app.toStdString(), &wholeBad);
        EXPECT_EQ(wholeBad.size(), serial::UnusableEntries(app.toStdString()).size()) << i;
        for (int n : {1, 2, 3, 4, 100}) {
            serial::UnusablePorts bad;
            const PortPaths one = serial::BuildPortMap(app.toStdString(), &bad, n);
            const auto device = [n](const PortPaths& m) {
                return m.count(n) ? m.at(n) : std::string("(none)");
            };
            EXPECT_EQ(device(one), device(whole)) << "store " << i << ", COM" << n;
            EXPECT_EQ(bad.size(), wholeBad.size()) << i;
        }
    }
    testenv::ClearSettings();
}

TEST(SerialPortMap, DetectionFollowsTheFamilyOrderAndSkipsPortsWithoutDevice) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("sys") && root.mkpath("dev"));
    auto tty = [&](const QString& name, bool device, const char* uartType = nullptr) {
        ASSERT_TRUE(root.mkpath("sys/" + name));
        if (device) {
            ASSERT_TRUE(root.mkpath("sys/" + name + "/device"));
        }
        if (uartType) {
            QFile t(root.filePath("sys/" + name + "/type"));
            ASSERT_TRUE(t.open(QIODevice::WriteOnly));
            t.write(uartType);
        }
        ASSERT_TRUE(QFile::link("/dev/null", root.filePath("dev/" + name)));
    };
    tty("ttyUSB10", true);
    tty("ttyUSB2", true);
    tty("ttyS1", true, "0\n");  // a legacy port with no UART behind it
    tty("ttyS0", true, "4\n");
    tty("ttyS12", true, "4\n");
    tty("ttyACM0", true);
    tty("ttyAMA0", true);
    tty("tty3", false);                              // a virtual console
    ASSERT_TRUE(root.mkpath("sys/ttyUSB7/device"));  // no device node

    const std::string dev = root.filePath("dev").toStdString();
    std::vector<std::string> want;
    for (const char* n : {"ttyS0", "ttyS12", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyAMA0"})
        want.push_back(dev + "/" + n);
    EXPECT_EQ(serial::DetectSerialDevices(root.filePath("sys").toStdString(), dev), want);
}

TEST(SerialPortMap, DetectedDevicesTakeTheFreeNumbersAndConfiguredOnesAreNotRepeated) {
    // /dev/null is configured as COM2; detection finds it again and must not list it twice.
    const PortPaths got =
        serial::AssignPorts({{2, "/dev/null"}, {4, "/dev/tty"}},
                            {"/dev/zero", "/dev/null", "/dev/full", "/dev/random"});
    EXPECT_EQ(got, (PortPaths{{1, "/dev/zero"},
                              {2, "/dev/null"},
                              {3, "/dev/full"},
                              {4, "/dev/tty"},
                              {5, "/dev/random"}}));
}

}  // namespace
