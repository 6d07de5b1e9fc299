// The Windows console under Wine on COM1, a pseudo-terminal with the simulated module behind
// it (with-module.sh: 23.4 °C, 45.6 %, ID 43981), with the Linux tests' bodies: every panel
// reads, settings read back, and a second console is told that the port is in use.
#include "ConsoleCases.h"

namespace {

const ConsoleCases::Module kModule{"23.4", "45.6", "43981"};

}  // namespace

class WindowsConsoleE2E : public ConsoleCases {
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
    ReadsEveryPanel(kModule);
    EXPECT_TRUE(w->MonitorText().contains(
        "发送: \r\n01 03 00 00 00 01 84 0A\r\n接收: \r\n01 03 02 00 EA 39 CB\r\n"))
        << w->MonitorText().left(200).toStdString();
}

TEST_F(WindowsConsoleE2E, SettingsReadBack) {
    SettingsReadBack(kModule);
}

TEST_F(WindowsConsoleE2E, SecondConsoleIsToldThePortIsInUse) {
    w->cmdClosePort->click();
    ASSERT_FALSE(w->oComm->PortOpen());
    // Both consoles started; the first opens the port before the second tries.
    const QString out = RunSecondConsole(
        SECOND_CONSOLE, [&] { Open("9600"); }, 20000);
    EXPECT_TRUE(out.contains("message: 串口打开失败: COM1 | 串口正被其他程序使用。"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("open 0")) << out.toStdString();

    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "23.4");
}
