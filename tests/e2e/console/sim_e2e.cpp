// The window against the simulated module: every register it shows, the settings it writes,
// restart and the reset window.

#include <atomic>

#include "ConsoleCases.h"
#include "Registers.h"
#include "SimModule.h"

namespace {

// The module's clock is the test's, so that its two-second reset window needs no waiting.
std::atomic<std::uint64_t> g_simMs{1'000'000};

sim::SimConfig Config() {
    sim::SimConfig c;
    c.temperature = 234;
    c.humidity = 456;
    c.randomId = 0xABCD;
    c.clock = [] { return g_simMs.load(); };
    return c;
}

}  // namespace

class ConsoleSimE2E : public ConsoleCases {
protected:
    Module Shown() {
        return {"23.4", "45.6", "43981", QString::number(*module.Register(Registers::UpdateTime)),
                QString::number(*module.Register(Registers::AutoSendInterval))};
    }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        Load(module.SlavePath());
        Open("9600");
    }
    sim::SimModule module{Config()};
};

TEST_F(ConsoleSimE2E, EveryShownRegisterReads) {
    ReadsEveryPanel(Shown());
}

TEST_F(ConsoleSimE2E, SettingsThatHoldAtOnceReadBack) {
    SettingsReadBack(Shown());
}

TEST_F(ConsoleSimE2E, LineSettingsHoldAfterRestartAndResetOnlyWithinItsWindow) {
    w->fhGPRSaddr->setText("5");
    ASSERT_TRUE(Request(w->Command21));
    w->bt->SetListIndex(6);  // 19200
    ASSERT_TRUE(Request(w->Command6));
    w->usart_stop->SetListIndex(1);
    ASSERT_TRUE(Request(w->Command64));
    w->usart_PS->SetListIndex(1);
    ASSERT_TRUE(Request(w->Command60));

    // Stored, not yet in force: the module still answers on the old line.
    ASSERT_TRUE(Request(w->Command7));
    EXPECT_EQ(w->bt->Text(), "19200");
    ASSERT_TRUE(Request(w->Command65));
    EXPECT_EQ(w->usart_stop->Text(), "2.0");
    ASSERT_TRUE(Request(w->Command55));
    EXPECT_EQ(w->usart_PS->Text(), "ODD");
    EXPECT_EQ(module.Station(), 1);

    ASSERT_TRUE(Request(w->Command38));  // the echo still comes on the old settings
    EXPECT_EQ(module.BaudRate(), 19200);
    EXPECT_EQ(module.StopBits(), 2);

    Open("19200", 1, 5);
    ASSERT_TRUE(Request(w->Command20));
    EXPECT_EQ(w->fhGPRSaddr->text(), "5");

    // Within two seconds of the restart the reset is taken and holds at once.
    g_simMs += 1500;
    ASSERT_TRUE(Request(w->Command61));
    ASSERT_EQ(msgs.Texts(), std::vector<QString>{"复位成功"});
    msgs.Clear();
    EXPECT_EQ(module.BaudRate(), 9600);
    EXPECT_EQ(module.Station(), 1);

    Open("9600", 0, 1);
    ASSERT_TRUE(Request(w->Command20));
    EXPECT_EQ(w->fhGPRSaddr->text(), "1");

    // Later it is refused: an exception reply, logged and said, and no confirmation.
    g_simMs += 1000;
    ASSERT_TRUE(Request(w->Command61));
    EXPECT_EQ(msgs.Texts(), std::vector<QString>{"模块拒绝设置 (复位通信参数): 03 非法数据值"});
    msgs.Clear();
    EXPECT_TRUE(w->MonitorText().endsWith("接收: \r\n01 86 03 02 61\r\n"))
        << w->MonitorText().right(80).toStdString();
}
