// The request/reply cycle: station address prefix, sending, the reply road, decoding of the
// live temperature, and the traffic monitor.

#include <QTextDocument>
#include <cerrno>

#include "PComm.h"
#include "RequestCycle.h"
#include "WindowFixture.h"

TEST_F(FrmMainTest, StationAddressTextGivesTheFramePrefix) {
    LoadAndOpen();
    struct Case {
        const char* text;
        std::uint8_t prefix;
    } cases[] = {{"0", 0x00},   {"255", 0xFF},  {"10", 0x0A},
                 {"2.5", 0x02}, {"&H1F", 0x1F}, {" 247 ", 0xF7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        w->Slaveaddr->setText(c.text);
        w->Command8->click();
        ASSERT_FALSE(port->writes.empty());
        EXPECT_EQ(port->writes.back().bytes.at(0), c.prefix);
    }
    w->Slaveaddr->setText("0");
    w->Command8->click();
    EXPECT_EQ(LastWrite(), "00 03 00 00 00 01 85 DB");
}

TEST_F(FrmMainTest, TemperatureReadSendsLogsAndShowsTheReply) {
    LoadAndOpen();
    w->Command8->click();
    EXPECT_EQ(LastWrite(), "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(w->RequestKind, 2);
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_EQ(w->MonitorText(), kMonitorStart + "发送: \r\n01 03 00 00 00 01 84 0A\r\n");

    // The frame has ended, but the reply waits for Timer1's full 300 ms.
    port->QueueRead(1, Hex("01 03 02 00 FA 38 07"));
    time.Advance(250);
    EXPECT_TRUE(w->Timer1->Enabled());
    EXPECT_EQ(w->CH1->text(), " ");
    time.Advance(350);
    EXPECT_FALSE(w->Timer1->Enabled());
    EXPECT_EQ(w->CH1->text(), "25");
    EXPECT_EQ(w->MonitorText(), kMonitorStart +
                                    "发送: \r\n01 03 00 00 00 01 84 0A\r\n"
                                    "接收: \r\n01 03 02 00 FA 38 07\r\n");
    // What the user sees and copies: one break per logged line, none in between.
    EXPECT_EQ(
        w->txtMonitor->toPlainText(),
        "本软件不支持43000波特率\n发送: \n01 03 00 00 00 01 84 0A\n接收: \n01 03 02 00 FA 38 07\n");
    EXPECT_EQ(w->txtMonitor->textCursor().position(), w->txtMonitor->toPlainText().size());

    // Nothing resets the kind: a later frame of the station asked (auto-send) is a
    // temperature again.
    Reply(Module1::WithCRC({0x01, 0x03, 0x02, 0x01, 0x00}));
    EXPECT_EQ(w->CH1->text(), "25.6");
    EXPECT_EQ(w->RequestKind, 2);
}

TEST_F(FrmMainTest, OnlyTheStationAskedWithTheRequestsFunctionIsShown) {
    struct Case {
        const char* name;
        int address;
        ByteArray reply;
        const char* shown;
    } cases[] = {
        {"the station asked", 1, Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA}), "25"},
        {"another station", 1, Module1::WithCRC({0x07, 0x03, 0x02, 0x00, 0xFA}), " "},
        {"function 04", 1, Module1::WithCRC({0x01, 0x04, 0x02, 0x00, 0xFA}), " "},
        {"function 06", 1, Module1::WithCRC({0x01, 0x06, 0x02, 0x00, 0xFA}), " "},
        {"function 10", 1, Module1::WithCRC({0x01, 0x10, 0x02, 0x00, 0xFA}), " "},
        {"an exception of another function", 1, Module1::WithCRC({0x01, 0x84, 0x02, 0x00, 0xFA}),
         " "},
        {"any station after a broadcast", 0, Module1::WithCRC({0x07, 0x03, 0x02, 0x00, 0xFA}),
         "25"},
        {"broadcast, function 04", 0, Module1::WithCRC({0x07, 0x04, 0x02, 0x00, 0xFA}), " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadAndOpen(c.address);
        w->Command8->click();
        Reply(c.reply);
        EXPECT_EQ(w->CH1->text(), c.shown);
        // Shown or not, a frame that passes the CRC check is logged.
        EXPECT_TRUE(w->MonitorText().endsWith(
            "接收: \r\n" + QString::fromStdString(Module1::GetHEXString(c.reply)) + "\r\n"));
        w.reset();
    }
}

TEST_F(FrmMainTest, AReplyWaitingOutItsTimeIsLoggedWhenTheNextRequestGoes) {
    LoadAndOpen();
    w->Command8->click();
    const ByteArray first = Hex("01 03 02 00 FA 38 07");
    port->QueueRead(1, first);
    time.Advance(200);  // gathered, ended by silence; Timer1 runs
    ASSERT_TRUE(w->Timer1->Enabled());

    w->Command20->click();  // station address
    EXPECT_FALSE(w->Timer1->Enabled());
    // Logged before the new request, and shown nowhere: neither display took it.
    EXPECT_TRUE(
        w->MonitorText().endsWith("接收: \r\n01 03 02 00 FA 38 07\r\n"
                                  "发送: \r\n01 03 00 01 00 01 D5 CA\r\n"));
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_EQ(w->fhGPRSaddr->text(), " ");

    // The new reply comes in two pieces around the time the old count would have run out:
    // it is still taken whole.
    const ByteArray reply = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0x05});
    time.Advance(200);
    port->QueueRead(1, ByteArray(reply.begin(), reply.begin() + 3));
    time.Advance(100);
    port->QueueRead(1, ByteArray(reply.begin() + 3, reply.end()));
    time.Advance(600);
    EXPECT_EQ(w->fhGPRSaddr->text(), "5");
}

// A reply names no register: a read's answer that comes after the user has asked another
// register is that read's, however late (up to kLateMs), and never the other display's. The
// other read waits for it, or for the moment it would be too late.
TEST_F(FrmMainTest, ALateAnswerIsNeverShownAsAnotherRegister) {
    struct Case {
        const char* name;
        std::uint32_t lateMs;  // when the temperature's answer comes; 0: never
        std::uint32_t humidityGoesBy;
    } cases[] = {
        {"answered 1.2 s late", 1200, 1200 + 500},
        {"answered 4.9 s late", 4900, 4900 + 500},
        {"never answered", 0, RequestCycle::kLateMs + 10},
    };
    const ByteArray temperature = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA});
    const ByteArray humidity = Module1::WithCRC({0x01, 0x03, 0x02, 0x01, 0xC2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadAndOpen();
        const std::uint32_t start = time.Now();
        w->Command8->click();
        time.Advance(1000);
        w->Command9->click();  // the humidity, while the temperature may still be answered
        EXPECT_EQ(LastWrite(), "01 03 00 00 00 01 84 0A");
        EXPECT_EQ(w->RH->text(), " ");
        if (c.lateMs) {
            time.Advance(start + c.lateMs - time.Now());
            port->QueueRead(1, temperature);
        }
        time.Advance(start + c.humidityGoesBy - time.Now());
        EXPECT_EQ(LastWrite(), "01 03 00 0B 00 01 F5 C8");
        EXPECT_EQ(w->RH->text(), " ");
        EXPECT_EQ(w->CH1->text(), " ");  // the button of another kind came since
        Reply(humidity);
        EXPECT_EQ(w->RH->text(), "45");
        // The late answer was logged as received like every frame that passes the checks.
        EXPECT_EQ(w->MonitorText().count(QStringLiteral("接收: ")), c.lateMs ? 2 : 1);
        w.reset();
    }
}

// Two modules at one station answer together: their replies collide into bytes of the right
// length with a wrong CRC, or come as two whole frames in one take. Nothing is shown, and the
// monitor says what it looks like.
TEST_F(FrmMainTest, TwoModulesAtOneStationAreSaidInTheMonitor) {
    const ByteArray a = Module1::WithCRC({0x03, 0x03, 0x02, 0x00, 0xFA});
    const ByteArray b = Module1::WithCRC({0x03, 0x03, 0x02, 0x01, 0x07});
    ByteArray collided(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) collided[i] = a[i] & b[i];
    ByteArray both = a;
    both.insert(both.end(), b.begin(), b.end());
    ByteArray noise = collided;
    noise[0] = 0x05;  // another station's damaged frame
    const QString said = QStringLiteral("站号 3 可能有两个模块?");
    struct Case {
        const char* name;
        int address;
        ByteArray bytes;
        bool twoModules;
    } cases[] = {
        {"collided", 3, collided, true},
        {"two whole replies", 3, both, true},
        {"another station's bad frame", 3, noise, false},
        {"one byte short", 3, ByteArray(collided.begin(), collided.end() - 1), false},
        {"after a broadcast every module answers", 0, collided, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadAndOpen(c.address);
        w->Command8->click();
        Reply(c.bytes);
        EXPECT_EQ(w->CH1->text(), " ");
        EXPECT_EQ(w->MonitorText().endsWith(said + "\r\n"), c.twoModules);
        EXPECT_EQ(w->MonitorText().contains(said), c.twoModules);
        w.reset();
    }
}

// A module that auto-sends may send its frame just as it answers, both in one take: that is
// no second module. The station counts as auto-sending once a frame nobody asked for came from
// it, for as long as its longest period; a collision is said all the same.
TEST_F(FrmMainTest, AnAutoSendJoinedToAReplyIsNoSecondModule) {
    const ByteArray autoSend = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0xD9});
    const ByteArray reply = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0x05});
    const auto joined = [](ByteArray a, const ByteArray& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    ByteArray collided = reply;
    for (std::size_t i = 0; i < reply.size(); ++i) collided[i] &= autoSend[i];
    const QString said = QStringLiteral("站号 1 可能有两个模块?");
    struct Case {
        const char* name;
        bool heardAutoSending;
        int quietMs;  // from the last frame nobody asked for to the click
        QPushButton* frmMain::*read;
        ByteArray bytes;
        bool twoModules;
    } cases[] = {
        {"reply, then the auto-send", true, 0, &frmMain::Command12, joined(reply, autoSend), false},
        {"the auto-send, then the reply", true, 0, &frmMain::Command12, joined(autoSend, reply),
         false},
        {"temperature read", true, 0, &frmMain::Command8, joined(reply, autoSend), false},
        {"near the longest period", true, RequestCycle::kAutoSendMemoryMs - 1000,
         &frmMain::Command12, joined(reply, autoSend), false},
        {"never heard auto-sending", false, 0, &frmMain::Command12, joined(reply, autoSend), true},
        {"silent beyond the longest period", true, RequestCycle::kAutoSendMemoryMs,
         &frmMain::Command12, joined(reply, autoSend), true},
        {"a collision all the same", true, 0, &frmMain::Command12, collided, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadAndOpen();
        if (c.heardAutoSending)
            Reply(autoSend);
        time.Advance(c.quietMs);
        (w.get()->*c.read)->click();
        Reply(c.bytes);
        EXPECT_EQ(w->MonitorText().contains(said), c.twoModules);
        w.reset();
    }
}

TEST_F(FrmMainTest, AParameterBoxTakesOnlyTheFirstAnswerToItsRead) {
    LoadAndOpen();
    const ByteArray autoSend = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0xD9});
    struct Case {
        QPushButton* frmMain::*read;
        QLineEdit* frmMain::*box;
        const char* first;
    } cases[] = {
        {&frmMain::Command20, &frmMain::fhGPRSaddr, "5"},
        {&frmMain::Command12, &frmMain::zhsj, "5"},
        {&frmMain::Command2, &frmMain::just1, ".5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        (w.get()->*c.read)->click();
        Reply(Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0x05}));
        Reply(autoSend);
        EXPECT_EQ((w.get()->*c.box)->text(), c.first);
        EXPECT_TRUE(w->MonitorText().endsWith(
            "接收: \r\n" + QString::fromStdString(Module1::GetHEXString(autoSend)) + "\r\n"));
    }
}

TEST_F(FrmMainTest, TemperatureValuesInTenths) {
    LoadAndOpen();
    struct Case {
        std::uint8_t hi, lo;
        const char* shown;
    } cases[] = {{0x00, 0xFA, "25"},     {0x00, 0xFF, "25.5"},    {0x00, 0x05, ".5"},
                 {0xFF, 0xFB, "-.5"},    {0xFF, 0xDD, "-3.5"},    {0x00, 0x00, "0"},
                 {0x7F, 0xFF, "3276.7"}, {0x80, 0x00, "-3276.8"}, {0xF8, 0x00, "错误"},
                 {0xFF, 0xF6, "-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        w->Command8->click();
        Reply(Module1::WithCRC({0x01, 0x03, 0x02, c.hi, c.lo}));
        EXPECT_EQ(w->CH1->text(), QString::fromUtf8(c.shown));
    }
}

TEST_F(FrmMainTest, TakesThatFailTheChecksLeaveNoTrace) {
    // Of the station asked, a reply of the right length with a bad CRC, or two in one take,
    // is what two modules at that station give: that much is said.
    const QString twoModules = QStringLiteral("站号 1 可能有两个模块?\r\n");
    struct Case {
        const char* name;
        std::vector<ByteArray> frames;  // each arrives 250 ms after the one before
        QString said;
    } cases[] = {
        {"bad CRC", {Hex("01 03 02 00 FA 38 08")}, twoModules},
        {"bad CRC, another station", {Hex("02 03 02 00 FA 38 08")}, ""},
        {"one byte", {Hex("01")}, ""},
        {"two bytes", {Hex("01 03")}, ""},
        {"two replies in one wait",
         {Hex("01 03 02 00 FA 38 07"), Hex("01 03 02 00 FA 38 07")},
         twoModules},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadAndOpen();
        w->Command8->click();
        const QString before = w->MonitorText();
        for (const ByteArray& f : c.frames) {
            port->QueueRead(1, f);
            time.Advance(250);
        }
        time.Advance(600);
        EXPECT_EQ(w->CH1->text(), " ");
        EXPECT_EQ(w->MonitorText(), before + c.said);
        w.reset();
    }
}

TEST_F(FrmMainTest, RepliesThatCarryNoValueAreLoggedOnly) {
    LoadAndOpen();
    // An exception reply passes the CRC check but holds an error code, not a temperature.
    w->Command8->click();
    Reply(Hex("01 83 02 C0 F1"));
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_TRUE(w->MonitorText().endsWith("接收: \r\n01 83 02 C0 F1\r\n"));

    // Too short for the value bytes.
    w->Command8->click();
    Reply(Hex("01 03 40 21"));
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_TRUE(w->MonitorText().endsWith("接收: \r\n01 03 40 21\r\n"));
}

TEST_F(FrmMainTest, ReadWithThePortClosedShowsAMessageAndSendsNothing) {
    Load();
    w->Command8->click();
    auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "串口未打开!");
    EXPECT_EQ(shown[0].icon, toolkit::MsgIcon::Information);
    EXPECT_EQ(shown[0].title, toolkit::kAppTitle);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(w->MonitorText(), kMonitorStart);
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_EQ(w->RequestKind, 2);
}

TEST_F(FrmMainTest, StaleBytesAreDroppedBeforeANewRequest) {
    LoadAndOpen();
    // Half a frame gathered and never taken (nobody asked for it).
    port->QueueRead(1, Hex("AA BB CC"));
    time.Advance(60);
    ASSERT_GT(w->oComm->DataLen(), 0);
    w->Command8->click();
    Reply(Hex("01 03 02 00 FA 38 07"));
    EXPECT_EQ(w->CH1->text(), "25");
}

TEST_F(FrmMainTest, FailedWriteIsReportedNotLogged) {
    LoadAndOpen();
    port->fail["sio_write"] = serial::SIO_WRITEFAIL;
    port->failure = {serial::PortError::Gone, "Input/output error"};
    w->Command8->click();
    auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "发送失败: 串口无法写入!\n串口设备已不存在 (已拔出?)。");
    EXPECT_EQ(w->MonitorText(), kMonitorStart);
}

TEST_F(FrmMainTest, InvalidStationAddressSendsNothing) {
    LoadAndOpen();
    for (const char* text :
         {"", "abc", "256", "-1", "300", "255.5", "2147483648", "1e12", "&HZZ"}) {
        SCOPED_TRACE(text);
        w->Slaveaddr->setText(text);
        w->Command8->click();
        auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "站地址无效!");
    }
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(w->MonitorText(), kMonitorStart);
}

TEST_F(FrmMainTest, ClearLeavesOneBlankThatTheNextLineFollows) {
    LoadAndOpen();
    w->Command23->click();
    EXPECT_EQ(w->MonitorText(), " ");
    w->Command8->click();
    EXPECT_EQ(w->MonitorText(), " 发送: \r\n01 03 00 00 00 01 84 0A\r\n");
}

TEST_F(FrmMainTest, MonitorKeepsTheLastLinesWithinItsLimit) {
    Load();
    const int lines = frmMain::kMonitorLimit / 10 + 5000;  // "line 12345" and a break
    for (int i = 0; i < lines; ++i)
        w->AppendMonitor(QStringLiteral("line %1").arg(i, 5, 10, QLatin1Char('0')));
    const QString text = w->txtMonitor->toPlainText();
    EXPECT_LE(text.size(), frmMain::kMonitorLimit);
    EXPECT_GT(text.size(), frmMain::kMonitorLimit - 20);
    // Trimmed by whole lines from the top; the newest line is last.
    EXPECT_TRUE(text.startsWith("line "));
    EXPECT_TRUE(w->MonitorText().endsWith(
        QStringLiteral("line %1\r\n").arg(lines - 1, 5, 10, QLatin1Char('0'))));
    EXPECT_FALSE(w->txtMonitor->document()->isUndoAvailable());
}
