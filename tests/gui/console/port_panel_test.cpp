// The window itself and its port panel: load, open, close, unload and the stored choices.

#include <QFile>
#include <QUrl>
#include <cerrno>

#include "PComm.h"
#include "ProgramIcon.h"
#include "Settings.h"
#include "WindowFixture.h"

namespace {

// The default can't be confused with a stored value, so a test can tell a key that was never
// written from one stored as an empty text.
QString Stored(const char* key) {
    return toolkit::GetSetting(toolkit::ExeName(), "Config", key, "<absent>");
}

// Puts a choice in place before Load, as an earlier run of the program would have left it.
void Store(const char* key, const QString& value) {
    toolkit::SaveSetting(toolkit::ExeName(), "Config", key, value);
}

}  // namespace

namespace {
// On Windows there is no dialout group to name.
#ifdef _WIN32
const QString kNoPermission = QStringLiteral("没有访问串口的权限。");
#else
const QString kNoPermission =
    QStringLiteral("没有访问串口的权限: 请把当前用户加入 dialout 组后重新登录。");
#endif
}  // namespace

// Checks the fixed properties of the window right after loading, with no port opened.
TEST_F(FrmMainTest, WindowLooksAsDesigned) {
    Load();
    // The address is set at build time and is part of the title, so the full title is compared
    // only for this one value; other builds are checked for the version at the end.
    if (QStringLiteral(VELTA_MAKER_URL) == "http://www.halvern.com/")
        EXPECT_EQ(w->windowTitle(), QStringLiteral("VELTA 调试软件 WWW.HALVERN.COM V1.0"));
    else
        EXPECT_TRUE(w->windowTitle().endsWith(" V1.0"));
    // At 15 twips to the pixel, 10665 / 15 = 711 and 8190 / 15 = 546.
    EXPECT_EQ(w->size(), QSize(711, 546));  // 10665 x 8190 twips
    // Equal limits are what keep the user from resizing the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The program's icon, drawn from its one drawing (the same as the desktop's and Windows').
    const auto sizes = w->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(24, 24)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    QFile svg(QStringLiteral(":/toolkit/velta-console.svg"));  // packaging/velta-console.svg
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    // Both images are brought to the same format first, because QImage compares the format along
    // with the pixels.
    EXPECT_EQ(
        w->windowIcon().pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32),
        toolkit::RenderIcon(svg.readAll(), 32, nullptr).convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(w->Frame3->geometry(), QRect(16, 144, 209, 61));
    // Asks whether the button would be visible if the window were, so the result does not depend
    // on the window being on screen.
    EXPECT_FALSE(w->Command1->isVisibleTo(w.get()));
    EXPECT_EQ(w->focusWidget(), w->txtMonitor);
}

// List index and port number are different things here: index 2 is COM12, which is opened as 12
// but stored as 2.
TEST_F(FrmMainTest, PortListShowsTheProbedPortsAndOpensTheChosenOne) {
    Load({1, 3, 12});
    ASSERT_EQ(w->ComboPort->count(), 3);
    EXPECT_EQ(w->ComboPort->itemText(0), "COM1");
    EXPECT_EQ(w->ComboPort->itemText(1), "COM3");
    EXPECT_EQ(w->ComboPort->itemText(2), "COM12");
    EXPECT_EQ(w->ComboPort->itemData(2, Qt::ToolTipRole).toString(), "/dev/fake12");

    // First run: nothing stored.
    EXPECT_EQ(w->ComboPort->Text(), "COM1");
    EXPECT_EQ(w->Combt->Text(), "300");
    EXPECT_EQ(w->StopBit->Text(), "1");
    EXPECT_EQ(w->Parity->Text(), "None");

    w->ComboPort->SetListIndex(2);
    // Removes the calls made while the ports were probed at load, so that the first one left
    // belongs to the button.
    port->ClearCalls();
    w->cmdOpenPort->click();
    ASSERT_FALSE(port->calls.empty());
    EXPECT_EQ(port->calls.front(), "sio_open(12)");
    EXPECT_TRUE(w->oComm->PortOpen());
    EXPECT_EQ(Stored("ComPort"), "2");
}

// With two ports listed, index 1 is COM3, so the driver is called with 3 while the setting holds
// 1.
TEST_F(FrmMainTest, OpenPassesTheLineSettingsStoresThemAndLocksThePanel) {
    Load({1, 3});
    w->ComboPort->SetListIndex(1);
    w->Combt->SetListIndex(5);
    w->StopBit->SetListIndex(1);
    w->Parity->SetListIndex(2);
    w->cmdOpenPort->click();

    // 9600 is baud code 12; two stop bits and even parity make the mode word 0x1F.
    EXPECT_EQ(port->CallsOf("sio_ioctl"), std::vector<std::string>{"sio_ioctl(3,12,31)"});
    EXPECT_EQ(Stored("ComPort"), "1");
    EXPECT_EQ(Stored("Baudrate"), "5");

    // The enabled state of the panel taken at one moment, so the same controls can be compared
    // while open and after closing.
    struct State {
        bool list, open, close, lines, scan;
    };
    auto state = [&] {
        return State{w->ComboPort->isEnabled(), w->cmdOpenPort->isEnabled(),
                     w->cmdClosePort->isEnabled(),
                     w->Combt->isEnabled() && w->StopBit->isEnabled() && w->Parity->isEnabled(),
                     w->Command1->isEnabled()};
    };
    State open = state();
    EXPECT_FALSE(open.list);
    EXPECT_FALSE(open.open);
    EXPECT_TRUE(open.close);
    // The lines field is already false when a single one of the three is disabled; this makes sure
    // that none of them is still enabled.
    EXPECT_FALSE(w->Combt->isEnabled() || w->StopBit->isEnabled() || w->Parity->isEnabled());
    EXPECT_FALSE(open.scan);

    w->cmdClosePort->click();
    EXPECT_FALSE(w->oComm->PortOpen());
    State closed = state();
    EXPECT_TRUE(closed.list);
    EXPECT_TRUE(closed.open);
    EXPECT_FALSE(closed.close);
    EXPECT_TRUE(closed.lines);
    EXPECT_TRUE(closed.scan);
}

// The ports are refused while loading probes them. The warning then has one line for each device
// that exists, in port order, with the reason in words, the system's text, or 无法打开 when there is
// no text.
TEST_F(FrmMainTest, NoPortOpensNamesEachDeviceThatIsThereAndWhy) {
    using serial::PortError;
    port->refused = {
        {2, {PortError::Permission, "Permission denied"}},
        {5, {PortError::Busy, "Device or resource busy"}},
        {7, {PortError::Gone, "No such file or directory"}},  // not there: not named
        {9, {PortError::Other, "Inappropriate ioctl for device"}},
        {11, {PortError::Other, ""}},
    };
    Load({2, 5, 7, 9, 11});
    auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "未发现串口!\n/dev/fake2 (COM2): " + kNoPermission +
                                 "\n"
                                 "/dev/fake5 (COM5): 串口正被其他程序使用。\n"
                                 "/dev/fake9 (COM9): Inappropriate ioctl for device\n"
                                 "/dev/fake11 (COM11): 无法打开");
    EXPECT_EQ(shown[0].title, "警告");
    EXPECT_EQ(w->ComboPort->count(), 0);
    // The first window has to go before the ports change, since the list is filled at load.
    w.reset();

    // One port that opens: the list holds it and nothing is said.
    port->refused.erase(5);
    // COM2 is still refused, but one usable port is enough to keep the warning away.
    Load({2, 5});
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(w->ComboPort->count(), 1);
}

// With no device at all there is nothing to explain, so the warning is the bare sentence without
// any device lines.
TEST_F(FrmMainTest, NoPortPresentWarnsOnceAndOpenDoesNothing) {
    Load({});
    auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "未发现串口!");
    EXPECT_EQ(shown[0].title, "警告");
    EXPECT_EQ(shown[0].icon, toolkit::MsgIcon::Information);
    EXPECT_EQ(w->ComboPort->count(), 0);
    EXPECT_EQ(w->Combt->Text(), "300");

    // Clears what loading did, so that an empty record proves the click never reached the port.
    port->ClearCalls();
    w->cmdOpenPort->click();
    EXPECT_TRUE(port->calls.empty());
    EXPECT_TRUE(w->cmdOpenPort->isEnabled());
}

// Two different mistakes in the stored entries: a kind of port that is not supported, and a
// supported kind without its port number. Each gets its own line with the key, the value and the
// reason.
TEST_F(FrmMainTest, AnUnusablePortsEntryIsSaidOnceInTheMonitorAtLoad) {
    const QString app = toolkit::ExeName();
    // Stored before Load, because the entries are read while the window loads.
    toolkit::SaveSetting(app, "Ports", "COM3", "ssh://127.0.0.1:22");
    toolkit::SaveSetting(app, "Ports", "COM4", "tcp://no-port-given");
    Load();
    EXPECT_TRUE(w->MonitorText().endsWith(
        "设置 \"Ports\" 中的 COM3=ssh://127.0.0.1:22 无法使用: 不支持这种端口 (支持 tcp://、"
        "rfc2217:// 和 mbtcp://)\r\n"
        "设置 \"Ports\" 中的 COM4=tcp://no-port-given 无法使用: 地址无效 (应为 "
        "tcp://主机:端口、rfc2217://主机:端口 或 mbtcp://主机[:端口])\r\n"))
        << w->MonitorText().toStdString();
}

// The stored numbers are list indexes. With three ports, 3 is already past the end and gives 0, as
// does 12 for the rates, where 11 is still valid. Spaces around a number are accepted, but 2.5 is
// not rounded to an entry. The last case shows that each choice falls back on its own.
TEST_F(FrmMainTest, StoredChoicesAreRestoredOrFallBackToTheFirstEntry) {
    struct Case {
        const char* comPort;
        const char* baudrate;
        int port;  // expected index, three ports listed
        int baud;
    } cases[] = {
        {"2", "5", 2, 5},   {"1", "11", 1, 11}, {"3", "12", 0, 0},    {"-1", "-1", 0, 0},
        {"x", "abc", 0, 0}, {"", "", 0, 0},     {" 1 ", "2.5", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.comPort) + " / " + c.baudrate);
        Store("ComPort", c.comPort);
        Store("Baudrate", c.baudrate);
        Load({1, 2, 4});
        EXPECT_EQ(w->ComboPort->ListIndex(), c.port);
        EXPECT_EQ(w->Combt->ListIndex(), c.baud);
        w.reset();
    }
}

// Checks the wording for each kind of failure. The first line names the port; the reason follows
// on a second line, and is left out when the failure brings no text, as with the default one.
TEST_F(FrmMainTest, FailedOpenSaysWhyAndStoresNothing) {
    using serial::PortError;
    using serial::PortFault;
    // For a connection closed by the server; peer is the text the server sent, which the window
    // appends in brackets.
    const auto Closed = [](std::string peer) {
        serial::PortFailure f(PortError::Gone, "", PortFault::Closed, "127.0.0.1:9");
        f.peer = std::move(peer);
        return f;
    };
    // For a server that answers with another rate than the one asked for; the message needs both
    // numbers.
    const auto NotTaken = [] {
        serial::PortFailure f(PortError::BadSetting, "", PortFault::NotTaken, "127.0.0.1:9");
        f.setting = serial::LineSetting::Rate;
        f.asked = 19200;
        f.answered = 9600;
        return f;
    };
    struct Case {
        serial::PortFailure failure;
        QString text;
    } cases[] = {
        {{PortError::Permission, "Permission denied"}, "串口打开失败: COM1\n" + kNoPermission},
        {{PortError::Busy, "Device or resource busy"},
         "串口打开失败: COM1\n串口正被其他程序使用。"},
        {{PortError::Gone, "No such file or directory"},
         "串口打开失败: COM1\n串口设备已不存在 (已拔出?)。"},
        {{PortError::BadSetting, "Invalid argument"}, "串口打开失败: COM1\nInvalid argument"},
        {{PortError::Other, "Inappropriate ioctl for device"},
         "串口打开失败: COM1\nInappropriate ioctl for device"},
        {{PortError::Other, ""}, "串口打开失败: COM1"},
        {{}, "串口打开失败: COM1"},
        // A remote port: the port layer gives the facts, the window the words.
        {{PortError::Other, "Connection refused", PortFault::ConnectFailed, "127.0.0.1:9"},
         "串口打开失败: COM1\n无法连接远程串口 127.0.0.1:9: Connection refused"},
        {Closed("Port already in use"),
         "串口打开失败: COM1\n远程串口 127.0.0.1:9 的连接已断开: 服务器关闭了连接 (Port already "
         "in use)"},
        {NotTaken(),
         "串口打开失败: COM1\n远程串口 127.0.0.1:9 不接受波特率 19200 (服务器回答 9600)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Load();
        // Set only after Load, so the probing still succeeds and COM1 is in the list; just the
        // open of the button fails.
        port->fail["sio_open"] = serial::SIO_OPENFAIL;
        port->failure = c.failure;
        w->cmdOpenPort->click();
        auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].title, toolkit::kAppTitle);
        // The choices are stored only once an open has succeeded, so a failed one must leave no
        // trace.
        EXPECT_EQ(Stored("ComPort"), "<absent>");
        EXPECT_TRUE(w->Combt->isEnabled());
        EXPECT_TRUE(w->cmdOpenPort->isEnabled());
        EXPECT_FALSE(w->cmdClosePort->isEnabled());
        // Must be cleared before the next case loads its window, or the probing would fail and no
        // port would be listed.
        port->fail.clear();
        w.reset();
    }
}

// The rate is checked before the port is touched: the driver sees no call at all, nothing is
// stored, and the list stays enabled for another choice.
TEST_F(FrmMainTest, RateWithoutBaudCodeIsRefusedWithAMessage) {
    Load();
    w->Combt->SetListIndex(8);  // 43000
    port->ClearCalls();
    w->cmdOpenPort->click();
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(TakeMessages().at(0).text, "不支持此波特率: 43000");
    EXPECT_EQ(Stored("Baudrate"), "<absent>");
    EXPECT_TRUE(w->Combt->isEnabled());
}

// Closing the window while the port is open must release it without a click on the close button,
// and oComm is null afterwards, so it can't be used once the window has been closed.
TEST_F(FrmMainTest, ClosingTheWindowClosesThePort) {
    LoadAndOpen();
    ASSERT_EQ(port->open, std::set<int>{1});
    w->close();
    EXPECT_TRUE(port->open.empty());
    EXPECT_EQ(w->oComm, nullptr);
}
