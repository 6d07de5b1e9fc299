// A second console, in a process of its own, on the port that the first one holds: it cannot
// open it and says that the port is in use; the first goes on working.

#include "ConsoleCases.h"
#include "ModuleConsoleE2E.h"

namespace {
const QString kSecond = QStringLiteral("hardening_second_console");
}  // namespace

class HardeningSecondConsole : public ModuleConsoleE2E {
protected:
    void SetUp() override {
        ModuleConsoleE2E::SetUp();
        if (HasFatalFailure())
            return;
        // The second console's settings: the same COM1.
        toolkit::SaveSetting(kSecond, "Ports", "Detect", "0");
        toolkit::SaveSetting(kSecond, "Ports", "COM1", QString::fromStdString(module->SlavePath()));
        toolkit::SaveSetting(kSecond, "Config", "Baudrate", "5");
    }
};

TEST_F(HardeningSecondConsole, CannotOpenTheHeldPortAndSaysItIsInUse) {
    // Both consoles started; the first opens the port before the second tries.
    const QString out = RunSecondConsole(HARDENING_SECOND_CONSOLE, [&] { Open("9600"); });
    EXPECT_TRUE(out.contains("listed 1")) << out.toStdString();
    EXPECT_TRUE(out.contains("message: 串口打开失败: COM1 | 串口正被其他程序使用。"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("open 0")) << out.toStdString();

    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "23.4");

    // Started while the port is held, the second console's probe cannot open it: not listed.
    const QString late = RunSecondConsole(HARDENING_SECOND_CONSOLE, [] {});
    EXPECT_TRUE(late.contains("message: 未发现串口!")) << late.toStdString();
    EXPECT_TRUE(late.contains("listed 0")) << late.toStdString();
    EXPECT_TRUE(late.contains("open 0")) << late.toStdString();

    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "23.4");
}
