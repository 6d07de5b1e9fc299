// Our frames judged by libmodbus.

#include "ConsoleE2E.h"
#include "ModbusPeer.h"

// Puts a libmodbus peer behind COM1 before each test, then clicks panel buttons and compares the
// boxes, the logged frames and the peer's registers.
class ConsolePeerE2E : public ConsoleE2E {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Start()) << peer.LastError();
        Load(peer.ConsolePath());
        Open("9600");
    }
    peers::ModbusPeer peer{9600};
};

TEST_F(ConsolePeerE2E, TemperatureReadShowsTheValueAndLogsBothFrames) {
    // 250 tenths travel as 00 FA and show as 25, with no decimal part.
    peer.SetRegister(0, 250);
    w->Command8->click();
    ASSERT_TRUE(WaitUntil([&] { return w->CH1->text() == "25"; }));
    EXPECT_TRUE(w->MonitorText().endsWith(
        "发送: \r\n01 03 00 00 00 01 84 0A\r\n接收: \r\n01 03 02 00 FA 38 07\r\n"));
}

TEST_F(ConsolePeerE2E, SetThenReadOneRegister) {
    w->zhsj->setText("60");
    ASSERT_TRUE(Request(w->Command16));
    EXPECT_EQ(peer.Register(2), 60);
    EXPECT_TRUE(w->MonitorText().endsWith("接收: \r\n01 06 00 02 00 3C 28 1B\r\n"));

    // Unlike the 60 still in the box, 45 can only come from the read.
    peer.SetRegister(2, 45);
    ASSERT_TRUE(Request(w->Command12));
    EXPECT_EQ(w->zhsj->text(), "45");
    EXPECT_EQ(peer.RequestsServed(), 2);
}
