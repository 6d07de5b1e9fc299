// A settings store with junk in it: remembered choices that are no index, and "Ports" entries
// that name no terminal. The window loads, selects sane entries and opens only terminals.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "MessageRecorder.h"
#include "Pty.h"
#include "Settings.h"
#include "TermiosPComm.h"
#include "TestEnv.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

// The termios layer, noting the device behind every port it opened.
class OpenRecorder : public serial::TermiosPComm {
public:
    // Paths in the order they were opened. A port opened twice appears twice, so back() is the
    // device of the latest successful open.
    std::vector<std::string> opened;

    int sio_open(int port) override {
        const int r = TermiosPComm::sio_open(port);
        // A return of 0 means the port opened. Failed attempts leave no entry, so a refused device
        // does not count against the window.
        if (r == 0)
            opened.push_back(sio_portpath(port));
        return r;
    }
};

// stat follows symbolic links, so the answer is about the link's target, and a path that cannot be
// resolved gives false.
bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

TEST(HardeningSettings, JunkInTheStoreLoadsSaneEntriesAndOpensOnlyTerminals) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("plain"), folder = dir.filePath("folder"),
                  fifo = dir.filePath("fifo"), toFile = dir.filePath("to-file"),
                  dangling = dir.filePath("dangling");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a terminal\n");
    f.close();
    ASSERT_EQ(mkdir(folder.toLocal8Bit().constData(), 0700), 0);
    // A FIFO can be opened like a file but has no terminal settings, so only a terminal check can
    // turn it down.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(symlink(plain.toLocal8Bit().constData(), toFile.toLocal8Bit().constData()), 0);
    // The target "missing" is never created, so the link exists while anything that follows it
    // fails.
    ASSERT_EQ(symlink(dir.filePath("missing").toLocal8Bit().constData(),
                      dangling.toLocal8Bit().constData()),
              0);
    // Two real terminals give the port list two entries. Index 1 can then be told apart from the
    // fallback index 0.
    Pty a, b;
    ASSERT_TRUE(a.Ok() && b.Ok());

    // The first four rows must fall back to index 0 in both lists: no number, negative, past the
    // end, and empty. The last row is valid in both, which shows that remembered choices are
    // really applied and not just replaced by 0.
    struct Case {
        const char* comPort;
        const char* baudrate;
        int port, baud;  // selections expected
    } cases[] = {
        {"abc", "abc", 0, 0}, {"-1", "-1", 0, 0}, {"99", "99", 0, 0},
        {"", "", 0, 0},       {"1", "5", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.comPort) + " / " + c.baudrate);
        testenv::ClearSettings();
        const QString app = toolkit::ExeName();
        // COM0, COM101 and COMx point at real terminals, so only their key can keep them out of
        // the list. The other rejected entries have a usable key and a path that is no terminal.
        // That leaves COM6 and COM9.
        const std::pair<const char*, QString> ports[] = {
            {"Detect", "0"},
            {"COM1", plain},
            {"COM2", dir.filePath("missing")},
            {"COM3", folder},
            {"COM4", fifo},
            {"COM5", "/dev/null"},  // a character device, but no terminal
            {"COM6", QString::fromStdString(a.SlavePath())},
            {"COM7", toFile},
            {"COM8", dangling},
            {"COM9", QString::fromStdString(b.SlavePath())},
            {"COM10", "relative/path"},
            {"COM0", QString::fromStdString(a.SlavePath())},
            {"COM101", QString::fromStdString(b.SlavePath())},
            {"COMx", QString::fromStdString(b.SlavePath())},
        };
        for (const auto& [key, value] : ports) toolkit::SaveSetting(app, "Ports", key, value);
        toolkit::SaveSetting(app, "Config", "ComPort", c.comPort);
        toolkit::SaveSetting(app, "Config", "Baudrate", c.baudrate);

        // The test keeps its own share of the recorder, because the list of opened devices is read
        // after the window is destroyed.
        auto api = std::make_shared<OpenRecorder>();
        MessageRecorder msgs;
        {
            frmMain w(nullptr, api);
            w.Show();
            EXPECT_TRUE(msgs.messages.empty());
            ASSERT_EQ(w.ComboPort->count(), 2);
            EXPECT_EQ(w.ComboPort->itemText(0), "COM6");
            EXPECT_EQ(w.ComboPort->itemText(1), "COM9");
            // The remembered port is a position in the list, not a COM number: "1" selects the
            // second entry, COM9, and so terminal b.
            EXPECT_EQ(w.ComboPort->ListIndex(), c.port);
            EXPECT_EQ(w.Combt->ListIndex(), c.baud);

            w.cmdOpenPort->click();
            EXPECT_TRUE(msgs.messages.empty());
            EXPECT_TRUE(w.oComm->PortOpen());
            EXPECT_EQ(api->opened.back(), c.port == 0 ? a.SlavePath() : b.SlavePath());
            w.close();
        }
        // This covers every successful open, not just the click's. The second check is needed
        // because /dev/null is a character device too and would pass the first.
        for (const std::string& path : api->opened) {
            EXPECT_TRUE(IsCharDevice(path)) << path;
            EXPECT_TRUE(path == a.SlavePath() || path == b.SlavePath()) << path;
        }
    }
}
