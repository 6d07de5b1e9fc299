// Representative reply faults of the simulated module in real time: a damaged reply and a
// burst of unsolicited frames show nothing; a reply in pieces shows the right value; after
// each the next Read is right.

#include <unistd.h>
#include <QElapsedTimer>

#include "ModuleConsoleE2E.h"

class HardeningSimFaults : public ModuleConsoleE2E {
protected:
    void SetUp() override {
        ModuleConsoleE2E::SetUp();
        if (HasFatalFailure())
            return;
        Open("9600");
    }

    // Waits until the module has seen the request and the console had time to process a
    // reply to it (the frame gap and the reply wait, with room to spare).
    void AfterRequest(int framesBefore) {
        ASSERT_TRUE(WaitUntil([&] { return module->FramesReceived() > framesBefore; }));
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() > 1000; }, 1500);
    }
};

TEST_F(HardeningSimFaults, DamagedReplyAndUnsolicitedBurstShowNothing) {
    struct Case {
        const char* name;
        sim::FaultPlan plan;
        bool burst;
    } cases[] = {
        {"bad CRC", {sim::Fault::BadCrc, 1}, false},
        {"no answer, auto-send burst instead", {sim::Fault::NoAnswer, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module->SetFault(c.plan);
        const QString monitor = w->MonitorText();
        const int frames = module->FramesReceived();
        w->Command20->click();  // station address: a burst of temperatures must not land here
        if (c.burst)
            module->SendBurst(3, 20);
        AfterRequest(frames);
        EXPECT_EQ(w->fhGPRSaddr->text(), " ");
        EXPECT_EQ(w->MonitorText().count("接收: "), monitor.count("接收: "));

        ASSERT_TRUE(Request(w->Command20));
        EXPECT_EQ(w->fhGPRSaddr->text(), "1");
    }
}

TEST_F(HardeningSimFaults, ReplyInPiecesIsOneReplyAndExceptionsShowNothing) {
    sim::FaultPlan split{sim::Fault::Split, 1};
    split.pieces = 3;
    split.gapMs = 150;
    module->SetFault(split);
    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "23.4");

    module->SetFault({sim::Fault::Exception, 1});
    ASSERT_TRUE(Request(w->Command7));
    EXPECT_EQ(w->bt->ListIndex(), -1);
    EXPECT_TRUE(w->MonitorText().endsWith("01 83 04 40 F3\r\n"))
        << w->MonitorText().right(40).toStdString();

    ASSERT_TRUE(Request(w->Command7));
    EXPECT_EQ(w->bt->Text(), "9600");
}

TEST_F(HardeningSimFaults, AutoSendFramesReachOnlyTheTemperature) {
    ASSERT_TRUE(Request(w->Command20));
    ASSERT_EQ(w->fhGPRSaddr->text(), "1");
    module->SetTemperature(250);
    // Far enough apart to be taken one by one: each is a valid frame of station 1.
    const int before = Replies();
    module->SendBurst(3, 500);
    ASSERT_TRUE(WaitUntil([&] { return Replies() >= before + 3; }, 4000));
    EXPECT_EQ(w->fhGPRSaddr->text(), "1");

    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "25");
    module->SetTemperature(261);
    module->SendBurst(1, 0);
    EXPECT_TRUE(WaitUntil([&] { return w->CH1->text() == "26.1"; }));

    // A Read clicked just after a frame reached the line, before the console polled it: the
    // frame still in the system's input queue must not join the reply and spoil its CRC.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        module->SendBurst(1, 0);
        // Without letting events run, so the console's poll cannot take the frame first.
        QElapsedTimer t;
        t.start();
        while (module->QueuedBytes() > 0 && t.elapsed() < 1000) usleep(200);
        ASSERT_EQ(module->QueuedBytes(), 0u);
        ASSERT_TRUE(Request(w->Command20));
        EXPECT_EQ(w->fhGPRSaddr->text(), "1");
    }
}

TEST_F(HardeningSimFaults, ARefusedOrGarbledSetIsSaid) {
    struct Case {
        const char* name;
        sim::FaultPlan plan;
        const char* message;
    } cases[] = {
        {"exception", {sim::Fault::Exception, 1}, "模块拒绝设置 (温度更新时间): 04 从站设备故障"},
        {"noise instead of the echo", {sim::Fault::Noise, 1}, "模块无应答 (温度更新时间)"},
        {"no answer", {sim::Fault::NoAnswer, 1}, "模块无应答 (温度更新时间)"},
    };
    w->zhsj->setText("30");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module->SetFault(c.plan);
        w->Command16->click();
        ASSERT_TRUE(WaitUntil([&] { return !msgs.messages.empty(); }));
        EXPECT_EQ(msgs.Texts(), std::vector<QString>{QString::fromUtf8(c.message)});
        msgs.Clear();
    }
    // The set goes through once the line is clean, and says nothing.
    ASSERT_TRUE(Request(w->Command16));
    QElapsedTimer t;
    t.start();
    WaitUntil([&] { return t.elapsed() > 1200; }, 1500);
    EXPECT_TRUE(msgs.messages.empty());
}
