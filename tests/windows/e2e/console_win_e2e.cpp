// The Windows console under Wine on COM1, a pseudo-terminal with the simulated module behind
// it (with-module.sh: 23.4 °C, 45.6 %, ID 43981): every panel reads, settings read back, and a
// second console is told that the port is in use.
#include <QProcess>

#include "ConsoleE2E.h"

namespace {

const QString kSecond = QStringLiteral("second_console");

// Runs the second console up to its load, lets `between` run, then has it click "打开".
QString RunSecond(const std::function<void()>& between) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(SECOND_CONSOLE), {});
    if (!p.waitForStarted(10000))
        return "not started";
    QByteArray out;
    while (!out.contains("listed ") && p.waitForReadyRead(20000)) out += p.readAll();
    between();
    p.write("open\n");
    p.closeWriteChannel();
    p.waitForFinished(20000);
    out += p.readAll();
    return QString::fromUtf8(out);
}

}  // namespace

class WindowsConsoleE2E : public ConsoleE2E {
protected:
    void SetUp() override {
        Load("\\\\.\\COM1");
        if (HasFatalFailure())
            return;
        Open("9600");
    }
};

TEST_F(WindowsConsoleE2E, ReadsTheTemperatureAndEveryPanel) {
    EXPECT_EQ(w->ComboPort->itemText(0), "COM1");
    EXPECT_EQ(w->ComboPort->itemData(0, Qt::ToolTipRole).toString(), "\\\\.\\COM1");
    struct Case {
        QPushButton* button;
        std::function<QString()> shown;
        QString expected;
    } cases[] = {
        {w->Command8, [&] { return w->CH1->text(); }, "23.4"},
        {w->Command20, [&] { return w->fhGPRSaddr->text(); }, "1"},
        {w->Command12, [&] { return w->zhsj->text(); }, "1"},
        {w->Command7, [&] { return w->bt->Text(); }, "9600"},
        {w->Command65, [&] { return w->usart_stop->Text(); }, "1.0"},
        {w->Command55, [&] { return w->usart_PS->Text(); }, "NONE"},
        {w->Command2, [&] { return w->just1->text(); }, "0"},
        {w->Command26, [&] { return w->SNEDTIME->text(); }, "0"},
        {w->Command29, [&] { return w->random_ID->text(); }, "43981"},
        {w->Command9, [&] { return w->RH->text(); }, "45.6"},  // hidden panel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        ASSERT_TRUE(Request(c.button));
        EXPECT_EQ(c.shown(), c.expected);
    }
    EXPECT_TRUE(w->MonitorText().contains(
        "发送: \r\n01 03 00 00 00 01 84 0A\r\n接收: \r\n01 03 02 00 EA 39 CB\r\n"))
        << w->MonitorText().left(200).toStdString();
}

TEST_F(WindowsConsoleE2E, SettingsReadBack) {
    w->zhsj->setText("30");
    ASSERT_TRUE(Request(w->Command16));
    w->just1->setText("1.5");
    ASSERT_TRUE(Request(w->Command3));
    w->SNEDTIME->setText("20");
    ASSERT_TRUE(Request(w->Command27));

    ASSERT_TRUE(Request(w->Command12));
    EXPECT_EQ(w->zhsj->text(), "30");
    ASSERT_TRUE(Request(w->Command2));
    EXPECT_EQ(w->just1->text(), "1.5");
    ASSERT_TRUE(Request(w->Command26));
    EXPECT_EQ(w->SNEDTIME->text(), "20");
    // Back to the module's defaults for the tests that follow.
    w->just1->setText("0");
    ASSERT_TRUE(Request(w->Command3));
    w->SNEDTIME->setText("0");
    ASSERT_TRUE(Request(w->Command27));
    w->zhsj->setText("1");
    ASSERT_TRUE(Request(w->Command16));
}

TEST_F(WindowsConsoleE2E, SecondConsoleIsToldThePortIsInUse) {
    w->cmdClosePort->click();
    ASSERT_FALSE(w->oComm->PortOpen());
    // Both consoles started; the first opens the port before the second tries.
    const QString out = RunSecond([&] { Open("9600"); });
    EXPECT_TRUE(out.contains("message: 串口打开失败: COM1 | 串口正被其他程序使用。"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("open 0")) << out.toStdString();

    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "23.4");
}
