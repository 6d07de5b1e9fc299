// The settings file as its user wrote it: values read literally, a save that changes one line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "IniAsWritten.h"
#include "Settings.h"
#include "TestEnv.h"

namespace {

using toolkit::IniKeys;
using toolkit::IniValue;
using toolkit::IniWithValue;

// A file a user keeps by hand: a comment before the sections and inside one, CR LF, a BOM,
// spacing around "=", a quoted value, a device name with backslashes, a repeated key.
const std::string kHead = "\xEF\xBB\xBF; my console\r\n[Config]\r\n";
const std::string kRest =
    "\r\n"
    "[Ports]\r\n"
    "# the virtual pair\r\n"
    "COM5=\\\\.\\CNCA0\r\n"
    "COM6 = \" padded \"\r\n"
    "COM7=C:\\new\\tab\r\n"
    "COM5=\\\\.\\CNCA9\r\n"
    "not an entry\r\n";
const std::string kUserFile = kHead + "ComPort = 2\r\n" + kRest;

TEST(IniAsWritten, ValuesReadAsWritten) {
    struct Case {
        const char *section, *key;
        std::optional<std::string> value;
    } cases[] = {
        {"Config", "ComPort", "2"},
        {"Ports", "COM5", "\\\\.\\CNCA0"},  // no escapes; the first of a repeated key
        {"Ports", "COM6", " padded "},      // quotes dropped, what they hold kept
        {"Ports", "COM7", "C:\\new\\tab"},
        {"Ports", "ComPort", std::nullopt},
        {"Config", "Baudrate", std::nullopt},
        {"ports", "COM5", std::nullopt},  // exact case unless the rules say otherwise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(IniValue(kUserFile, c.section, c.key), c.value);
    }
    EXPECT_EQ(IniValue(kUserFile, "ports", "com7", {true, "\r\n"}), "C:\\new\\tab");
    EXPECT_EQ(IniKeys(kUserFile, "Ports"), (std::vector<std::string>{"COM5", "COM6", "COM7"}));
}

TEST(IniAsWritten, ASaveChangesOnlyItsLine) {
    struct Case {
        const char* name;
        std::string before;
        const char *section, *key, *value;
        std::string after;
    } cases[] = {
        {"value replaced, the user's spacing kept", kUserFile, "Config", "ComPort", "7",
         kHead + "ComPort = 7\r\n" + kRest},
        {"key added after the section's last entry, in the file's line ends", kUserFile, "Config",
         "Baudrate", "5", kHead + "ComPort = 2\r\nBaudrate=5\r\n" + kRest},
        {"section added at the end", kUserFile, "Extra", "Language", "en",
         kUserFile + "\r\n[Extra]\r\nLanguage=en\r\n"},
        {"empty file", "", "Config", "ComPort", "0", "[Config]\nComPort=0\n"},
        {"last line without a line end", "[Config]\nComPort=1", "Config", "Baudrate", "5",
         "[Config]\nComPort=1\nBaudrate=5\n"},
        {"last line ending in a lone CR, which keeps its value", "[Config]\r\nComPort=1\r",
         "Config", "Baudrate", "5", "[Config]\r\nComPort=1\r\nBaudrate=5\r\n"},
        {"a value that needs its quotes", "[Config]\n", "Config", "Name", " x ",
         "[Config]\nName=\" x \"\n"},
        {"a header with no entries yet, a comment after it stays below", "[Config]\n; c\n",
         "Config", "ComPort", "3", "[Config]\nComPort=3\n; c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = IniWithValue(c.before, c.section, c.key, c.value);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.after);
        EXPECT_EQ(IniValue(*out, c.section, c.key), c.value);
    }
    EXPECT_FALSE(IniWithValue(kUserFile, "Config", "ComPort", "1\n[Ports]"));
}

QString StoreFile(const QString& app) {
    return testenv::ConfigHome() + "/" + app + "/" + app + ".ini";
}

// Through the store: the window's save leaves the user's lines alone, and a "Ports" entry
// in the form the guide gives is read as that device name.
TEST(Settings, SavingKeepsTheUsersFileAndReadsPortsLiterally) {
    testenv::ClearSettings();
    const QString app = toolkit::ExeName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StoreFile(app)).path()));
    {
        QFile f(StoreFile(app));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kUserFile.data(), static_cast<qint64>(kUserFile.size()));
    }
    EXPECT_EQ(toolkit::GetSetting(app, "Ports", "COM5"), "\\\\.\\CNCA0");
    toolkit::SaveSetting(app, "Config", "ComPort", "4");
    toolkit::SaveSetting(app, "Config", "Baudrate", "5");
    QFile f(StoreFile(app));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), kHead + "ComPort = 4\r\nBaudrate=5\r\n" + kRest);
    EXPECT_EQ(toolkit::GetSetting(app, "Config", "ComPort"), "4");
    testenv::ClearSettings();
}

}  // namespace
