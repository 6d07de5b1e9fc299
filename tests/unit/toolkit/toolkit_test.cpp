/*
 * Exercises the toolkit's timer, combo box, file dialog, message boxes, settings, unit conversions
 * and event hook without a real clock or a user. Time moves when a test advances it, message boxes
 * land in a recorder, and a hook answers the file dialog. Signal handlers are lambdas that count
 * or record into the test's own locals, which the checks then read. Settings go to real files
 * under the test's config folder; these and the hooks outlive a test, so the tests remove what
 * they set up.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <vector>

#include "ComboBox.h"
#include "Events.h"
#include "FileDialog.h"
#include "ManualTime.h"
#include "MessageBox.h"
#include "MessageRecorder.h"
#include "Paths.h"
#include "Settings.h"
#include "TestEnv.h"
#include "Timer.h"
#include "Widgets.h"

namespace {

TEST(Timer, DisableAndEnableStartsAFullInterval) {
    ManualTime time(5000);
    toolkit::Timer t;
    int ticks = 0;
    QObject::connect(&t, &toolkit::Timer::Tick, [&] { ++ticks; });
    t.setInterval(300);
    t.setEnabled(true);
    time.Advance(200);
    t.setEnabled(false);
    t.setEnabled(true);  // restarts: the next tick is 300 ms from here, not 100
    time.Advance(299);
    EXPECT_EQ(ticks, 0);
    time.Advance(1);
    EXPECT_EQ(ticks, 1);
    // The first tick came 300 ms after the restart; 600 ms more holds the ticks at 600 and 900,
    // which makes three.
    time.Advance(600);  // keeps ticking every interval while enabled
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(t.Interval(), 300);
}

// The change comes at 250 ms, so the next tick is due at 350: not at 300, where the old interval
// would have ended, and not at once, although 250 ms is already longer than the new interval.
TEST(Timer, NewIntervalWhileEnabledCountsFromNow) {
    ManualTime time(0);
    toolkit::Timer t;
    int ticks = 0;
    QObject::connect(&t, &toolkit::Timer::Tick, [&] { ++ticks; });
    t.setInterval(300);
    t.setEnabled(true);
    time.Advance(250);
    t.setInterval(100);
    time.Advance(99);
    EXPECT_EQ(ticks, 0);
    time.Advance(1);
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, DisabledTimerNeverTicks) {
    ManualTime time(0);
    toolkit::Timer t;
    int ticks = 0;
    QObject::connect(&t, &toolkit::Timer::Tick, [&] {
        ++ticks;
        t.setEnabled(false);  // a handler may stop its own timer
    });
    t.setInterval(50);
    // Fire reports whether it ticked. A disabled timer refuses, here before it was first enabled
    // and below after its handler stopped it.
    EXPECT_FALSE(t.Fire());
    t.setEnabled(true);
    // Ten intervals pass in a single step, yet the handler's stop at the first must cancel the
    // other nine.
    time.Advance(500);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(t.Fire());
}

TEST(ComboBox, IndexFromCodeRaisesClickAndOutOfRangeFails) {
    toolkit::ComboBox list;
    list.addItems({"300", "600", "1200"});
    std::vector<int> clicks;
    // Records the index as the handler sees it, which shows that the new index is in place before
    // Click is raised.
    QObject::connect(&list, &toolkit::ComboBox::Click, [&] { clicks.push_back(list.ListIndex()); });
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(list.Text(), "");

    EXPECT_TRUE(list.SetListIndex(1));
    ASSERT_EQ(clicks, std::vector<int>{1});  // raised before SetListIndex returned
    EXPECT_EQ(list.Text(), "600");

    // 3 is one past the last of three items, and -2 lies below -1, the value for no choice. A
    // refused index leaves both the choice and the click record untouched.
    for (int bad : {3, 12, -2}) {
        EXPECT_FALSE(list.SetListIndex(bad)) << bad;
    }
    EXPECT_EQ(list.ListIndex(), 1);
    EXPECT_EQ(clicks.size(), 1u);

    EXPECT_TRUE(list.SetListIndex(-1));
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(list.Text(), "");
}

// The design text stands in only until the first choice. Going back to -1 gives empty text and
// does not bring the design text back.
TEST(ComboBox, EditableListShowsDesignTextUntilSetAndMinusOneEmptiesIt) {
    toolkit::ComboBox list(nullptr, true);
    list.SetDesignText("请选择");
    list.addItems({"关闭", "模式1", "模式2"});
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(list.Text(), "请选择");
    ASSERT_TRUE(list.SetListIndex(2));
    EXPECT_EQ(list.Text(), "模式2");
    ASSERT_TRUE(list.SetListIndex(-1));
    EXPECT_EQ(list.Text(), "");
}

TEST(ComboBox, HandlerMayChangeTheIndexAgain) {
    // The baud guard turns a choice into another inside Click; the nested Click must see it.
    toolkit::ComboBox list;
    for (int i = 0; i < 12; ++i) list.addItem(QString::number(i));
    int clicks = 0;
    QObject::connect(&list, &toolkit::ComboBox::Click, [&] {
        ++clicks;
        // Setting 8 raises the first Click, which sets 5; that raises a second Click inside the
        // first. The second sees 5 and does nothing, so the nesting ends there with two clicks.
        if (list.ListIndex() == 8)
            list.SetListIndex(5);
    });
    list.SetListIndex(8);
    EXPECT_EQ(list.ListIndex(), 5);
    EXPECT_EQ(clicks, 2);
}

// A file dialog starts in the user's Documents, never the program's folder (the Start-menu
// entry's working folder, which a normal user cannot write), then where the last file went.
TEST(FileDialog, StartsInDocumentsThenInTheFolderLastChosen) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // True only while no file has been chosen in this process, since the folder is remembered
    // outside the test. Where the system names no Documents folder, the home folder takes its
    // place.
    EXPECT_EQ(toolkit::SaveFileFolder(), documents.isEmpty() ? QDir::homePath() : documents);
    EXPECT_NE(toolkit::SaveFileFolder(), QCoreApplication::applicationDirPath());
    const QString chosen = testenv::ConfigHome() + QStringLiteral("/logs/trend.csv");
    QString answer = chosen;
    // The hook answers in place of the dialog. It holds answer by reference, so changing the
    // variable changes the next reply.
    toolkit::SetSaveFileHook([&](const QString&, const QString&) { return answer; });
    EXPECT_EQ(toolkit::SaveFileName(nullptr, "记录到文件", "CSV (*.csv)"), chosen);
    EXPECT_EQ(toolkit::SaveFileFolder(), testenv::ConfigHome() + QStringLiteral("/logs"));
    answer.clear();  // cancelled: the folder stays
    EXPECT_EQ(toolkit::SaveFileName(nullptr, "保存图片", "PNG (*.png)"), QString());
    EXPECT_EQ(toolkit::SaveFileFolder(), testenv::ConfigHome() + QStringLiteral("/logs"));
    // The hook refers to a local of this test and must be gone before the test returns.
    toolkit::SetSaveFileHook({});
}

// The first call passes no title and gets the program's; the second passes its own and keeps it.
TEST(MessageBox, DefaultTitleIsTheApplicationTitle) {
    MessageRecorder rec;
    toolkit::MsgBox("串口未打开!", toolkit::MsgIcon::Information);
    toolkit::MsgBox("未发现串口!", toolkit::MsgIcon::Information, "警告");
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0].title, "调试软件");
    EXPECT_EQ(rec.messages[0].icon, toolkit::MsgIcon::Information);
    EXPECT_EQ(rec.messages[1].title, "警告");
}

TEST(Settings, RoundTripAndDefaults) {
    // Starts from an empty store, otherwise a ComPort saved by another test would hide the default
    // asked for below.
    testenv::ClearSettings();
    const QString app = toolkit::ExeName();
    EXPECT_EQ(app, "toolkit_tests");
    EXPECT_EQ(toolkit::GetSetting(app, "Config", "ComPort", "0"), "0");
    toolkit::SaveSetting(app, "Config", "ComPort", "2");
    toolkit::SaveSetting(app, "Ports", "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(toolkit::GetSetting(app, "Config", "ComPort", "0"), "2");
    // Only the asked section's keys are listed: ComPort, saved under Config, does not appear.
    EXPECT_EQ(toolkit::GetSectionKeys(app, "Ports"), QStringList{"COM3"});
    EXPECT_TRUE(QFile::exists(testenv::ConfigHome() + "/" + app + "/" + app + ".ini"));
    testenv::ClearSettings();
}

// One store for both readers: the window's through Qt and velta's plain one, a name beyond
// ASCII included (wide file calls on Windows).
TEST(Settings, ThePlainReaderFindsWhatTheWindowSaved) {
    for (const QString& app : {toolkit::ExeName(), QStringLiteral("温度-é")}) {
        // Qt works out the expected path itself, so a change in either side's naming shows up
        // here.
        EXPECT_EQ(toolkit::SettingsFile(app),
                  QSettings(QSettings::IniFormat, QSettings::UserScope, app, app).fileName());
        toolkit::SaveSetting(app, "Ports", "COM3", "\\\\.\\CNCA0");
        toolkit::SaveSetting(app, "Ports", "Detect", "0");
        const std::string name = app.toStdString();
        EXPECT_EQ(toolkit::ReadSetting(name, "Ports", "COM3"), "\\\\.\\CNCA0");
        // An absent key gives no value at all, which keeps it apart from a key saved with empty
        // text.
        EXPECT_EQ(toolkit::ReadSetting(name, "Ports", "COM4"), std::nullopt);
        const std::vector<std::pair<std::string, std::string>> entries = {{"COM3", "\\\\.\\CNCA0"},
                                                                          {"Detect", "0"}};
        EXPECT_EQ(toolkit::GetSectionEntries(name, "Ports"), entries);
        // The two names have separate files, so each pass removes its own.
        QFile::remove(toolkit::SettingsFile(app));
    }
    EXPECT_EQ(toolkit::CacheFolder(),
              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString());
}

// Read as written: a comma makes no list, an empty value is empty, not absent.
TEST(Settings, JunkValuesAreTheirText) {
    testenv::ClearSettings();
    const QString app = toolkit::ExeName();
    {
        // Written directly instead of through SaveSetting, so the store holds exactly these bytes.
        // The block closes the file, and with that flushes it, before the settings are read.
        QFile f(testenv::ConfigHome() + "/" + app + "/" + app + ".ini");
        // Opening a QFile does not create missing folders, so the path is made first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(f).path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Config]\nComPort=1,5\nBaudrate=\n");
    }
    // QSettings would turn this unquoted comma into a list of two strings; the store must hand
    // back the text itself.
    EXPECT_EQ(toolkit::GetSetting(app, "Config", "ComPort", "0"), "1,5");
    // The default "0" is for a missing key only. Baudrate is present with nothing after the "=",
    // so the answer is empty.
    EXPECT_EQ(toolkit::GetSetting(app, "Config", "Baudrate", "0"), "");
    testenv::ClearSettings();
}

// A store whose folder cannot be made or written (here a plain file stands where the folder
// goes, which stops root too) says so once, naming the file; later saves stay quiet.
TEST(Settings, UnwritableStoreIsSaidOnce) {
    const QString app = QStringLiteral("velta-unwritable");
    const QString folder = testenv::ConfigHome() + "/" + app;
    {
        QFile blocker(folder);
        // Opening for writing is what creates the file, and its name then blocks a folder of the
        // same name.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Has to exist before the first save, whose failure raises the message box.
    MessageRecorder messages;
    toolkit::SaveSetting(app, "Config", "ComPort", "2");
    toolkit::SaveSetting(app, "Config", "Baudrate", "5");
    ASSERT_EQ(messages.messages.size(), 1u);
    // The path as the system writes it (C:\Users\... on Windows).
    EXPECT_EQ(messages.messages[0].text, QStringLiteral("设置无法保存: ") +
                                             QDir::toNativeSeparators(folder + "/" + app) +
                                             QStringLiteral(".ini\n请检查该文件夹是否可写。"));
    EXPECT_EQ(messages.messages[0].title, QStringLiteral("警告"));
    EXPECT_EQ(messages.messages[0].icon, toolkit::MsgIcon::Information);
    // Takes the blocking file away again so that nothing of this test stays in the shared config
    // folder.
    QFile::remove(folder);
}

TEST(Widgets, TwipsAndColourValues) {
    EXPECT_EQ(toolkit::Twips(15), 1);
    // A pixel is 15 twips, for positions and sizes alike: 240/15 = 16, 840/15 = 56, 3810/15 = 254,
    // 1095/15 = 73.
    EXPECT_EQ(toolkit::TwipsRect(240, 840, 3810, 1095), QRect(16, 56, 254, 73));
    EXPECT_EQ(toolkit::ColorFromValue(255), QColor(255, 0, 0));
    // Red is the low byte and green the next: 510 is 1 * 256 + 254, so green is 1 and red 254. In
    // the same way 65025 is 254 * 256 + 1, giving red 1 and green 254.
    EXPECT_EQ(toolkit::ColorFromValue(2 * 255), QColor(254, 1, 0));
    EXPECT_EQ(toolkit::ColorFromValue(255 * 255), QColor(1, 254, 0));
    EXPECT_EQ(toolkit::ValueFromColor(QColor(1, 254, 0)), 255u * 255u);
}

TEST(Events, HookRunsInPlaceOfTheEventLoop) {
    int runs = 0;
    toolkit::SetDoEventsHook([&] { ++runs; });
    toolkit::DoEvents();
    // An empty hook restores the normal event loop. The second DoEvents must therefore leave the
    // count at 1, and no reference to the local counter stays behind.
    toolkit::SetDoEventsHook({});
    toolkit::DoEvents();
    EXPECT_EQ(runs, 1);
}

}  // namespace
