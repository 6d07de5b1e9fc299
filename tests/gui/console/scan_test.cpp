// The window's hook-up of the port scan: monitor lines, what a found module selects, the
// shared Timer1, and the release of the engine.

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "Events.h"
#include "WindowFixture.h"
#include "cAutoComm.h"

namespace {

void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString Lines(const QStringList& lines) {
    return lines.join("\r\n") + "\r\n";
}

}  // namespace

TEST_F(FrmMainTest, ScanWhereNoPortOpensReportsEveryPortThenEnds) {
    Load({1, 2});
    w->ComboPort->SetListIndex(1);
    w->Combt->SetListIndex(4);
    w->CH1->setText("25");
    w->just1->setText("1");
    w->fhGPRSaddr->setText("7");
    port->present.clear();

    w->Command1->click();
    EXPECT_FALSE(w->Command1->isEnabled());
    EXPECT_EQ(w->RequestKind, -1);
    QPointer<cAutoComm> engine = w->oAC;
    ASSERT_TRUE(engine);

    // First candidate 300 ms after the click; then 10 ms from one port to the next. Every
    // step only goes on if the window's Timer1 handler ran before the engine's restart.
    time.Advance(300 + 16 * 10);

    QStringList expected;
    for (int p = 1; p <= 16; ++p) {
        expected << QStringLiteral("开始检测: COM-%1, 波特率 = 300").arg(p)
                 << QStringLiteral("完成检测: COM-%1, 波特率 = 300, 通讯超时").arg(p);
    }
    expected << "检测完成!";
    EXPECT_EQ(w->MonitorText(), kMonitorStart + Lines(expected));

    EXPECT_EQ(w->ComboPort->ListIndex(), 1);
    EXPECT_EQ(w->Combt->Text(), "4800");
    EXPECT_EQ(w->bt->ListIndex(), 0);
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_EQ(w->just1->text(), " ");
    EXPECT_EQ(w->fhGPRSaddr->text(), " ");
    // Given back at 300 ms, so the window's reply wait is whole again.
    EXPECT_FALSE(w->Timer1->Enabled());
    EXPECT_EQ(w->Timer1->Interval(), 300);
    EXPECT_EQ(w->RequestKind, -1);
    EXPECT_TRUE(w->Command1->isEnabled());
    EXPECT_EQ(w->oAC, nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(engine.isNull());
}

TEST_F(FrmMainTest, FoundModuleSelectsItsPortByNameAndItsRate) {
    struct Case {
        std::set<int> listed;
        int module;
        QString selected;
    } cases[] = {
        {{2, 5}, 5, "COM5"},  // position 4 would be past the end of the list
        {{2}, 7, "COM2"},     // not listed: the selection stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        Load(c.listed);
        port->present.insert(c.module);
        w->Command1->click();
        // The module answers the probe at 1200 baud only.
        QObject::connect(w->oAC, &cAutoComm::StartDetect, w.get(), [&](int p, int rate) {
            if (p == c.module && rate == 1200)
                port->QueueRead(p, Hex("01 03 02 00 FA 38 07"));
        });
        for (int i = 0; i < 400 && w->oAC; ++i) time.Advance(50);
        ASSERT_EQ(w->oAC, nullptr);

        const QString tail =
            Lines({"收到: ", "    01 03 02 00 FA 38 07",
                   QStringLiteral("完成检测: COM-%1, 波特率 = 1200, 通讯正常").arg(c.module),
                   "检测完成!"});
        EXPECT_TRUE(w->MonitorText().endsWith(tail)) << w->MonitorText().right(200).toStdString();
        EXPECT_EQ(w->ComboPort->Text(), c.selected);
        EXPECT_EQ(w->Combt->Text(), "1200");
        EXPECT_FALSE(w->Timer1->Enabled());
        EXPECT_EQ(w->Timer1->Interval(), 300);
        EXPECT_FALSE(w->oComm->PortOpen());
        w.reset();
    }
}

TEST_F(FrmMainTest, AfterAScanRepliesWaitUntilAButtonSetsAKind) {
    Load();
    w->Command1->click();
    for (int i = 0; i < 400 && w->oAC; ++i) time.Advance(50);
    ASSERT_EQ(w->oAC, nullptr);
    const QString afterScan = w->MonitorText();

    w->cmdOpenPort->click();
    ASSERT_TRUE(w->oComm->PortOpen());
    Reply(Hex("01 03 02 00 FA 38 07"));
    EXPECT_EQ(w->MonitorText(), afterScan);
    EXPECT_EQ(w->CH1->text(), " ");

    // The bytes left over from before are dropped, so the new reply is read cleanly.
    w->Slaveaddr->setText("1");
    w->Command8->click();
    Reply(Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0xFB}));
    EXPECT_EQ(w->CH1->text(), "25.1");
}

TEST_F(FrmMainTest, ClosingTheWindowDuringAScanStepReleasesEverything) {
    Load();
    w->Command1->click();
    port->ClearCalls();
    port->writes.clear();
    // The window closes while the engine's step lets pending events run.
    bool closed = false;
    toolkit::SetDoEventsHook([&] {
        if (!closed) {
            closed = true;
            w->close();
        }
    });
    time.Advance(300);
    toolkit::SetDoEventsHook({});
    ASSERT_TRUE(closed);
    EXPECT_EQ(w->oAC, nullptr);
    EXPECT_EQ(w->oComm, nullptr);
    time.Advance(2000);  // no tick may reach a released object
    RunDeferredDeletes();
    EXPECT_TRUE(port->open.empty());
    // The step that was letting events run went no further: no port opened, no probe sent.
    EXPECT_TRUE(port->CallsOf("sio_open").empty());
    EXPECT_TRUE(port->writes.empty());
}
