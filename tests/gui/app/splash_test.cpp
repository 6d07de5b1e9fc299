// The splash's count and hand-over to the main window, driven by fired ticks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <vector>

#include "FakePComm.h"
#include "Main.h"
#include "MessageRecorder.h"
#include "ModOpenFile.h"
#include "TestEnv.h"
#include "frmMain.h"
#include "frmSplash.h"

namespace {

struct OpenCall {
    QString file;
    QString dir;
    int showMode;
};

// Lets queued window events (activation above all) arrive, then frees closed windows.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<frmMain*> MainWindows() {
    std::vector<frmMain*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(w); m && m->isVisible())
            out.push_back(m);
    return out;
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::ClearSettings();
        ModOpenFile::SetShellOpenHook([this](const QString& f, const QString& d, int mode) {
            opened.push_back({f, d, mode});
        });
        Module1::Main(ports.shared());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<frmSplash*>(w))
                splash = s;
        ASSERT_TRUE(splash);
        Settle();
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        Settle();
        ModOpenFile::SetShellOpenHook({});
        toolkit::SetMessageSink({});
    }

    void Tick(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(splash->Timer1->Fire()) << "tick " << i + 1;
    }

    // A click on the picture, well above the information strip.
    void ClickPicture() { QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(400, 300)); }

    FakePortScope ports;
    MessageRecorder messages;
    std::vector<OpenCall> opened;
    QPointer<frmSplash> splash;
};

TEST_F(SplashTest, ShowsMainWindowAtFifteenthTickAndClosesAtTwentieth) {
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(Module1::SplashActive);
    EXPECT_TRUE(splash->Timer1->Enabled());
    EXPECT_EQ(splash->Timer1->Interval(), 100);
    EXPECT_EQ(splash->Label1->text(), QStringLiteral("VELTA 温度变送模块调试软件 HALVERN V1.0"));

    Tick(14);
    EXPECT_TRUE(MainWindows().empty());
    EXPECT_TRUE(Module1::SplashActive);

    Tick(1);
    ASSERT_EQ(MainWindows().size(), 1u);
    EXPECT_EQ(splash->MainWindow(), MainWindows()[0]);
    EXPECT_FALSE(Module1::SplashActive);
    EXPECT_TRUE(splash->isVisible());
    Settle();

    Tick(4);
    EXPECT_TRUE(splash->isVisible());
    Tick(1);
    ASSERT_TRUE(splash);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splash->Timer1->Enabled());
    EXPECT_EQ(splash->SplashTicks, 0);

    Settle();
    EXPECT_FALSE(splash) << "the closed splash is freed";
    EXPECT_EQ(MainWindows().size(), 1u);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SplashTest, ClickOnPictureBeforeHandOverShowsMainWindowAtOnce) {
    Tick(5);
    ClickPicture();
    EXPECT_EQ(MainWindows().size(), 1u);
    EXPECT_FALSE(Module1::SplashActive);
    ASSERT_TRUE(splash);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splash->Timer1->Enabled());
    Settle();
    EXPECT_FALSE(splash);
    EXPECT_EQ(MainWindows().size(), 1u);
}

TEST_F(SplashTest, ClickOnPictureAfterHandOverClosesSplashOnly) {
    Tick(15);
    Settle();
    ClickPicture();
    ASSERT_TRUE(splash);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splash->Timer1->Enabled());
    Settle();
    ASSERT_EQ(MainWindows().size(), 1u);
}

TEST_F(SplashTest, LinkClickOpensMakerAddressAndCountGoesOn) {
    EXPECT_EQ(splash->labURL->text(), QStringLiteral(VELTA_MAKER_URL));
    EXPECT_TRUE(splash->labURL->text().endsWith('/'));
    Tick(3);
    QTest::mouseClick(splash->labURL, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, QStringLiteral(VELTA_MAKER_URL));
    EXPECT_TRUE(opened[0].dir.isNull());
    EXPECT_EQ(opened[0].showMode, 4);

    // Clicks on the strip and its labels are not clicks on the picture.
    QTest::mouseClick(splash->Frame1, Qt::LeftButton, {}, QPoint(700, 10));
    QTest::mouseClick(splash->Label1, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->Timer1->Enabled());
    EXPECT_EQ(splash->SplashTicks, 3);
    Tick(12);
    EXPECT_EQ(MainWindows().size(), 1u);
}

TEST_F(SplashTest, LinkTurnsBlueOverItAndBlackOverTheFrame) {
    auto colour = [&] { return splash->labURL->palette().color(QPalette::WindowText); };
    const QColor standard = splash->Label1->palette().color(QPalette::WindowText);
    EXPECT_EQ(colour(), standard);
    EXPECT_EQ(splash->labURL->cursor().shape(), Qt::ArrowCursor);

    // A real window system (the Windows build under Wine) moves the pointer and reports the
    // move a little later; offscreen it is at once.
    auto hover = [&](QWidget* over, QPoint at, const QColor& expected) {
        QTest::mouseMove(over, at);
        for (int i = 0; i < 100 && colour() != expected; ++i) QTest::qWait(10);
        EXPECT_EQ(colour(), expected);
    };
    hover(splash->labURL, QPoint(3, 3), QColor(0, 0, 255));
    // Movement over the other label is not movement over the frame.
    hover(splash->Label1, QPoint(3, 3), QColor(0, 0, 255));
    hover(splash->Frame1, QPoint(780, 50), QColor(0, 0, 0));
    hover(splash->labURL, QPoint(4, 4), QColor(0, 0, 255));
}

TEST_F(SplashTest, ActivationAfterHandOverStopsTheCount) {
    Tick(15);
    Settle();  // the main window becomes active
    splash->activateWindow();
    Settle();
    EXPECT_FALSE(splash->Timer1->Enabled());
    EXPECT_FALSE(splash->Timer1->Fire());
    EXPECT_TRUE(splash->isVisible()) << "stays until its picture is clicked";
    ClickPicture();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(MainWindows().size(), 1u);
}

// With no port the main window's load waits on "未发现串口!". The box hands the focus back
// to the splash when it closes: the count must still run out and close the splash.
TEST_F(SplashTest, FocusBackFromLoadMessageDoesNotStrandTheSplash) {
    ports->present.clear();
    int shown = 0;
    toolkit::SetMessageSink([&](const toolkit::Message& m) {
        ++shown;
        EXPECT_EQ(m.text, QStringLiteral("未发现串口!"));
        QWidget box;
        box.show();
        Settle();
        box.hide();
        splash->activateWindow();
    });
    Tick(15);
    Settle();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(splash->Timer1->Enabled());
    Tick(5);
    EXPECT_FALSE(splash->isVisible());
    Settle();
    EXPECT_EQ(MainWindows().size(), 1u);
}

// Ticks that go on while the box is open may close the splash from inside the tick that is
// still loading the main window; the splash must outlive that tick.
TEST_F(SplashTest, SplashClosedWhileLoadWaitsIsFreedAfterTheTick) {
    ports->present.clear();
    toolkit::SetMessageSink([&](const toolkit::Message&) {
        for (int i = 0; i < 5; ++i) splash->Timer1->Fire();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(splash);
        EXPECT_FALSE(splash->isVisible());
    });
    Tick(15);
    Settle();
    EXPECT_FALSE(splash);
    ASSERT_EQ(MainWindows().size(), 1u);
    EXPECT_TRUE(MainWindows()[0]->ComboPort->count() == 0);
}

// A real message box over the splash while its count runs out: the splash is freed inside the
// box's own event loop, and the box must neither go with it nor be freed twice.
TEST_F(SplashTest, MessageBoxOutlivesTheSplashFreedBehindIt) {
    Tick(15);
    ASSERT_EQ(QApplication::activeWindow(), splash.data()) << "the box must start over the splash";
    toolkit::SetMessageSink({});
    bool splashFreed = false;
    QString boxText;
    QTimer::singleShot(0, [&] {
        Tick(5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        splashFreed = splash.isNull();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->accept();
        }
    });
    toolkit::MsgBox(QStringLiteral("串口未打开!"));
    EXPECT_TRUE(splashFreed);
    EXPECT_EQ(boxText, QStringLiteral("串口未打开!"))
        << "the box is still up once the splash is gone";
    Settle();
    EXPECT_EQ(MainWindows().size(), 1u);
}

}  // namespace
