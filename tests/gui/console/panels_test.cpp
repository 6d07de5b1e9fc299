// The parameter panels: the frame of every Read and write, the decoding of every reply kind,
// the baud guard, and the messages of the write buttons.

#include <QPalette>
#include <functional>

#include "Parameters.h"
#include "ReplyDecoder.h"
#include "RequestCycle.h"

#include "WindowFixture.h"

namespace {
using Action = std::function<void(frmMain&)>;
}

// Each case clicks one Read button and compares the whole frame: station 01, function 03, register
// high byte first, a count of one register, then the CRC with its low byte first. Command29, for
// example, asks for register 0x0021.
TEST_F(FrmMainTest, EveryReadButtonSendsItsRegisterAndClearsItsDisplay) {
    LoadAndOpen();
    struct Case {
        // A pointer to member, not a button address, so the table can be built without touching
        // the window and is applied to it in the loop.
        QPushButton* frmMain::*button;
        int kind;
        const char* frame;
    } cases[] = {
        {&frmMain::Command20, 9, "01 03 00 01 00 01 D5 CA"},
        {&frmMain::Command12, 32, "01 03 00 02 00 01 25 CA"},
        {&frmMain::Command7, 10, "01 03 00 03 00 01 74 0A"},
        {&frmMain::Command2, 31, "01 03 00 04 00 01 C5 CB"},
        {&frmMain::Command19, 30, "01 03 00 05 00 01 94 0B"},
        {&frmMain::Command15, 33, "01 03 00 06 00 01 64 0B"},
        {&frmMain::Command11, 34, "01 03 00 07 00 01 35 CB"},
        {&frmMain::Command65, 50, "01 03 00 08 00 01 05 C8"},
        {&frmMain::Command55, 51, "01 03 00 09 00 01 54 08"},
        {&frmMain::Command9, 3, "01 03 00 0B 00 01 F5 C8"},
        {&frmMain::Command30, 35, "01 03 00 0E 00 01 E5 C9"},
        {&frmMain::Command26, 37, "01 03 00 0F 00 01 B4 09"},
        {&frmMain::Command28, 36, "01 03 00 10 00 01 85 CF"},
        {&frmMain::Command29, 8, "01 03 00 21 00 01 D4 00"},
    };
    // Fill every display first so that the clearing shows.
    for (QLineEdit* box :
         {w->fhGPRSaddr, w->zhsj, w->just1, w->RH_OFFSET, w->RH, w->SNEDTIME, w->random_ID})
        box->setText("9");
    // Index 1 exists even in the two-entry lists, and it differs from the -1 that the Read has to
    // leave.
    for (toolkit::ComboBox* list : {w->LEDMS, w->usart_stop, w->usart_PS, w->protocol})
        list->SetListIndex(1);
    // The baud list can't share the index 1 used above: the baud guard refuses that entry. Index 5
    // is 9600, which it accepts.
    w->bt->SetListIndex(5);
    // Red differs from the button face colour expected at the end, so an indicator that was not
    // cleared would fail the check.
    w->LEDEN->SetFillColor(Qt::red);
    w->autosenden->SetFillColor(Qt::red);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        (w.get()->*c.button)->click();
        // Checked before time moves on, so the frame must go out within the click itself.
        EXPECT_EQ(LastWrite(), c.frame);
        EXPECT_EQ(w->RequestKind, c.kind);
        // Unanswered: a read of another register waits until this one's answer is too late.
        time.Advance(RequestCycle::kLateMs);
    }
    // A Read leaves a single space in the box, not an empty string. The displays are checked only
    // after the whole loop, and no reply was given in between, so nothing but the clicks can have
    // changed them.
    for (QLineEdit* box :
         {w->fhGPRSaddr, w->zhsj, w->just1, w->RH_OFFSET, w->RH, w->SNEDTIME, w->random_ID})
        EXPECT_EQ(box->text(), " ");
    // -1 means that no entry is selected. Index 0 would be wrong here, because it is a real code
    // in these lists, such as 1.0 or NONE.
    for (toolkit::ComboBox* list : {w->bt, w->LEDMS, w->usart_stop, w->usart_PS, w->protocol})
        EXPECT_EQ(list->ListIndex(), -1);
    // LEDMS can also hold text typed by the user, so its text is checked besides its index.
    EXPECT_EQ(w->LEDMS->currentText(), "");
    // The cleared colour is taken from the window's palette rather than written as a constant,
    // since it depends on the style in use.
    const QColor face = w->palette().color(QPalette::Button);
    EXPECT_EQ(w->LEDEN->FillColor(), face);
    EXPECT_EQ(w->autosenden->FillColor(), face);
}

// Writes use function 06 with the register and one 16-bit value. Offsets are sent in tenths as
// two's complement: 1.5 becomes 15 (00 0F), -0.3 becomes -3 (FF FD) and -12.8 becomes -128 (FF
// 80). 0.25 is 2.5 tenths and goes out as 2. Station, time and interval are sent as plain
// integers, so 300 becomes 01 2C.
TEST_F(FrmMainTest, EveryWriteButtonSendsItsFrame) {
    LoadAndOpen();
    // The three helpers return actions that run later in the loop. They capture by value because
    // their parameters are gone by then; the text pointer stays valid because the cases pass
    // string literals.
    auto text = [](QLineEdit* frmMain::*box, const char* t, QPushButton* frmMain::*button) {
        return Action([=](frmMain& m) {
            (m.*box)->setText(QString::fromUtf8(t));
            (m.*button)->click();
        });
    };
    // The selected index is itself the value sent: EVEN is entry 2 and goes out as 00 02, 9600 is
    // entry 5 and goes out as 00 05.
    auto pick = [](toolkit::ComboBox* frmMain::*list, int index, QPushButton* frmMain::*button) {
        return Action([=](frmMain& m) {
            (m.*list)->SetListIndex(index);
            (m.*button)->click();
        });
    };
    // For buttons that take no input; the value is fixed by the button, such as 00 01 for LED on
    // and 00 00 for LED off.
    auto press = [](QPushButton* frmMain::*button) {
        return Action([=](frmMain& m) { (m.*button)->click(); });
    };
    using M = frmMain;
    struct Case {
        const char* name;
        Action act;
        const char* frame;
        // RequestKind expected after the click: 0 for the writes, except the reset, which has kind
        // 7 so that its echo can be confirmed with a message.
        int kind;
    } cases[] = {
        {"offset 1.5", text(&M::just1, "1.5", &M::Command3), "01 06 00 04 00 0F 88 0F", 0},
        {"offset -0.3", text(&M::just1, "-0.3", &M::Command3), "01 06 00 04 FF FD 48 7A", 0},
        {"offset 0.25", text(&M::just1, "0.25", &M::Command3), "01 06 00 04 00 02 49 CA", 0},
        {"offset -12.8", text(&M::just1, "-12.8", &M::Command3), "01 06 00 04 FF 80 88 5B", 0},
        {"humidity offset", text(&M::RH_OFFSET, "-0.3", &M::Command18), "01 06 00 05 FF FD 19 BA",
         0},
        {"station 247", text(&M::fhGPRSaddr, "247", &M::Command21), "01 06 00 01 00 F7 99 8C", 0},
        {"station 0", text(&M::fhGPRSaddr, "0", &M::Command21), "01 06 00 01 00 00 D8 0A", 0},
        {"update time 60", text(&M::zhsj, "60", &M::Command16), "01 06 00 02 00 3C 28 1B", 0},
        {"update time 300", text(&M::zhsj, "300", &M::Command16), "01 06 00 02 01 2C 28 47", 0},
        {"interval 300", text(&M::SNEDTIME, "300", &M::Command27), "01 06 00 0F 01 2C B9 84", 0},
        {"interval 32767", text(&M::SNEDTIME, "32767", &M::Command27), "01 06 00 0F 7F FF D9 B9",
         0},
        {"parity EVEN", pick(&M::usart_PS, 2, &M::Command60), "01 06 00 09 00 02 D8 09", 0},
        {"baud 9600", pick(&M::bt, 5, &M::Command6), "01 06 00 03 00 05 B9 C9", 0},
        {"stop 2.0", pick(&M::usart_stop, 1, &M::Command64), "01 06 00 08 00 01 C9 C8", 0},
        {"LED mode 2", pick(&M::LEDMS, 2, &M::Command10), "01 06 00 07 00 02 B9 CA", 0},
        {"protocol 2", pick(&M::protocol, 1, &M::Command25), "01 06 00 10 00 01 49 CF", 0},
        {"LED on", press(&M::Command13), "01 06 00 06 00 01 A8 0B", 0},
        {"LED off", press(&M::Command14), "01 06 00 06 00 00 69 CB", 0},
        {"auto-send on", press(&M::Command32), "01 06 00 0E 00 01 29 C9", 0},
        {"auto-send off", press(&M::Command31), "01 06 00 0E 00 00 E8 09", 0},
        {"restart", press(&M::Command38), "01 06 00 25 55 AA 27 2E", 0},
        {"reset", press(&M::Command61), "01 06 01 09 A5 5A A3 5F", 7},
    };
    // No write is answered and time stands still between cases, so a write must go out at once
    // even while the one before it is still open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 2 is neither of the expected kinds, so the check below can pass only if the click has
        // set the kind.
        w->RequestKind = 2;
        c.act(*w);
        EXPECT_EQ(LastWrite(), c.frame);
        EXPECT_EQ(w->RequestKind, c.kind);
    }
}

// Each case clicks a Read, answers it with two data bytes and compares what the panel then shows.
// Offsets are signed tenths, so FF F6 is -10 and shows as -1, and 00 05 shows as .5 without a
// leading zero. Numbers such as the interval are unsigned here: FF FF shows as 65535, although the
// same box accepts no more than 32767 for a write.
TEST_F(FrmMainTest, EveryReplyKindIsDecodedIntoItsPanel) {
    LoadAndOpen();
    using M = frmMain;
    // Returns a function rather than a text, because the box must be read after the reply has
    // arrived.
    auto box = [](QLineEdit* M::*b) {
        return std::function<QString(M&)>([=](M& m) { return (m.*b)->text(); });
    };
    // No selection gets a text of its own, so that a code outside the list can't be mistaken for
    // an entry with an empty caption.
    auto list = [](toolkit::ComboBox* M::*l) {
        return std::function<QString(M&)>([=](M& m) {
            return (m.*l)->ListIndex() < 0 ? QStringLiteral("<none>") : (m.*l)->currentText();
        });
    };
    struct Case {
        QPushButton* M::*read;
        // Bytes 3 and 4 of the reply, counted from 0. Numbers use both, so 01 2C is 1 * 256 + 44 =
        // 300; lists use only the low one, so FF 05 still selects entry 5, 9600.
        std::uint8_t hi, lo;
        std::function<QString(M&)> shown;
        const char* expected;
    } cases[] = {
        {&M::Command55, 0x00, 0x02, list(&M::usart_PS), "EVEN"},
        {&M::Command55, 0x00, 0x05, list(&M::usart_PS), "<none>"},
        {&M::Command55, 0x01, 0x02, list(&M::usart_PS), "EVEN"},  // byte 4 is the index
        {&M::Command7, 0xFF, 0x05, list(&M::bt), "9600"},
        {&M::Command11, 0x01, 0x03, list(&M::LEDMS), "<none>"},  // byte 3 does not help
        {&M::Command7, 0x00, 0x08, list(&M::bt), "43000"},       // the module's rate as it is
        {&M::Command7, 0x00, 0x0C, list(&M::bt), "<none>"},
        {&M::Command7, 0x00, 0x0B, list(&M::bt), "115200"},
        {&M::Command65, 0x00, 0x01, list(&M::usart_stop), "2.0"},
        {&M::Command11, 0x00, 0x02, list(&M::LEDMS), "模式2"},
        {&M::Command28, 0x00, 0x01, list(&M::protocol), "协议2"},
        {&M::Command2, 0xFF, 0xF6, box(&M::just1), "-1"},
        {&M::Command2, 0x00, 0x05, box(&M::just1), ".5"},
        {&M::Command19, 0xF8, 0x00, box(&M::RH_OFFSET), "-204.8"},
        {&M::Command9, 0x02, 0x1C, box(&M::RH), "54"},
        {&M::Command9, 0xF8, 0x00, box(&M::RH), "错误"},
        {&M::Command29, 0xAB, 0xCD, box(&M::random_ID), "43981"},
        {&M::Command20, 0x01, 0x2C, box(&M::fhGPRSaddr), "300"},
        {&M::Command12, 0x01, 0x2C, box(&M::zhsj), "300"},
        {&M::Command26, 0x00, 0x1E, box(&M::SNEDTIME), "30"},
        {&M::Command26, 0xFF, 0xFF, box(&M::SNEDTIME), "65535"},
    };
    // Every read is answered within its own pass, so no time has to go by before the next one,
    // unlike in the test of the unanswered reads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        (w.get()->*c.read)->click();
        // Station, function, a byte count of two and the data; WithCRC appends the checksum,
        // without which the frame would not count as an answer.
        const ByteArray reply = Module1::WithCRC({0x01, 0x03, 0x02, c.hi, c.lo});
        Reply(reply);
        EXPECT_EQ(c.shown(*w), QString::fromUtf8(c.expected));
        // The log shows the raw bytes of the reply whatever the decoding made of them, so this
        // holds for the cases that end in no selection or in 错误 too.
        EXPECT_TRUE(w->MonitorText().endsWith(
            "接收: \r\n" + QString::fromStdString(Module1::GetHEXString(reply)) + "\r\n"));
    }

    // A reply too short for the value leaves what the Read left.
    w->Command2->click();
    // The last two bytes are the correct CRC of 01 03, so the checksum can't be what stops this
    // reply. It has no byte count and no data, and must be dropped for its length.
    Reply(Hex("01 03 40 21"));
    EXPECT_EQ(w->just1->text(), " ");
}

// The colour is the value times 255, read as a number with red in the lowest byte and green in the
// next. 1 gives 255, pure red; 2 gives 510 = 0x01FE, so red 254 and green 1; 255 gives 65025 =
// 0xFE01, so red 1 and green 254.
TEST_F(FrmMainTest, IndicatorColourFollowsTheSwitchValue) {
    LoadAndOpen();
    struct Case {
        std::uint8_t value;
        QColor colour;
    } cases[] = {{0, QColor(0, 0, 0)},
                 {1, QColor(255, 0, 0)},
                 {2, QColor(254, 1, 0)},
                 {255, QColor(1, 254, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Both indicators go through the same values, one read after the other, since they must
        // share this mapping.
        w->Command15->click();
        Reply(Module1::WithCRC({0x01, 0x03, 0x02, 0x00, c.value}));
        EXPECT_EQ(w->LEDEN->FillColor(), c.colour);
        w->Command30->click();
        Reply(Module1::WithCRC({0x01, 0x03, 0x02, 0x00, c.value}));
        EXPECT_EQ(w->autosenden->FillColor(), c.colour);
    }
}

// Entries 0 and 1 are placeholders without a rate, and 43000 and 56000 are rates the console can't
// open. Choosing one of them must give one message and put the list back to 9600; 19200 and 115200
// must stay selected without a word.
TEST_F(FrmMainTest, BaudGuardRefusesRatesTheConsoleCannotOpen) {
    LoadAndOpen();
    struct Case {
        int code;
        const char* message;  // empty: accepted
    } cases[] = {{0, "不支持此波特率: 不支持"},
                 {1, "不支持此波特率: 不支持"},
                 {8, "不支持此波特率: 43000"},
                 {9, "不支持此波特率: 56000"},
                 {6, ""},
                 {11, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Set from code, as the user's choice, and on the focus leaving the list.
        for (int way = 0; way < 3; ++way) {
            // Starts from 1200, an accepted rate that is neither a tested code nor the 9600 of the
            // fallback, so both a kept choice and a fallback show as a change.
            w->bt->SetListIndex(2);
            // Way 0 goes through SetListIndex, which must run the guard by itself. The other two
            // use Qt's setCurrentIndex, which does not emit activated, so the signal under test is
            // emitted by hand.
            if (way == 0) {
                w->bt->SetListIndex(c.code);
            } else {
                w->bt->setCurrentIndex(c.code);
                if (way == 1)
                    emit w->bt->activated(c.code);
                else
                    emit w->bt->Validate();
            }
            const auto shown = TakeMessages();
            if (*c.message) {
                // Exactly one message: the fallback to 9600 changes the list again and must not
                // set off a second one.
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].text, QString::fromUtf8(c.message));
                EXPECT_EQ(w->bt->Text(), "9600");
            } else {
                EXPECT_TRUE(shown.empty());
                // An accepted choice must be left in place, not merely pass without a message.
                EXPECT_EQ(w->bt->ListIndex(), c.code);
            }
        }
    }

    // The module's own 43000 is shown; leaving the list says nothing, and 设置 refuses to
    // write a rate this console could not reach after the restart.
    w->Command7->click();
    // Code 8 comes from the module this time. The guard is for choices, so a reported rate is
    // displayed even though the same entry was refused above.
    Reply(Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0x08}));
    EXPECT_EQ(w->bt->Text(), "43000");
    emit w->bt->Validate();
    EXPECT_TRUE(TakeMessages().empty());
    // Counted before the click, because the Read above is already in the record; a refused write
    // must add nothing to it.
    const std::size_t writes = port->writes.size();
    w->Command6->click();
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "不支持此波特率: 43000");
    EXPECT_EQ(port->writes.size(), writes);
    // Here the list keeps the module's rate instead of falling back to 9600, since it still shows
    // what the module reported.
    EXPECT_EQ(w->bt->Text(), "43000");
}

// The lists have no selection after loading, and the port is open, so the missing choice is the
// only reason for these writes to be held back.
TEST_F(FrmMainTest, ListWriteWithoutSelectionAsksForOne) {
    LoadAndOpen();
    using M = frmMain;
    QPushButton* M::*buttons[] = {&M::Command6, &M::Command10, &M::Command64, &M::Command60,
                                  &M::Command25};
    // The typed text equals the caption of entry 1, yet it selects nothing, so Command10 must
    // still ask for a choice.
    w->LEDMS->setEditText("模式1");  // typed, not chosen
    for (auto button : buttons) {
        // A kind that none of these writes sets. It must survive the click, because a refused
        // write is no new request and must not change how a reply is read.
        w->RequestKind = 31;
        (w.get()->*button)->click();
        auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "请先选择\r\n");
        EXPECT_EQ(shown[0].icon, toolkit::MsgIcon::None);
        EXPECT_EQ(shown[0].title, toolkit::kAppTitle);
        EXPECT_EQ(w->RequestKind, 31);
    }
    // One check after the loop covers all five buttons.
    EXPECT_TRUE(port->writes.empty());
}

// A module confirms a write by sending the same frame back. The reset alone answers that echo with
// a message, and only if the value matches as well.
TEST_F(FrmMainTest, ResetConfirmsOnlyTheEchoOfItsCode) {
    LoadAndOpen();
    w->Command61->click();
    // A copy, since the record of writes grows with the later clicks.
    const ByteArray echo = port->writes.back().bytes;
    QString monitorAtMessage;
    // Takes the place of the fixture's sink to capture the monitor text at the moment of the
    // message. It still stores the message, so TakeMessages goes on working.
    toolkit::SetMessageSink([&](const toolkit::Message& m) {
        msgs.messages.push_back(m);
        monitorAtMessage = w->MonitorText();
    });
    Reply(echo);
    auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "复位成功");
    EXPECT_EQ(shown[0].icon, toolkit::MsgIcon::None);
    // The message comes first; the reply is logged once the user has closed it.
    EXPECT_FALSE(monitorAtMessage.contains("接收"));
    EXPECT_TRUE(w->MonitorText().endsWith("接收: \r\n01 06 01 09 A5 5A A3 5F\r\n"));

    // Refused: said as a refusal, never as success.
    w->Command61->click();
    // An exception reply: function 0x86 is 0x06 with the high bit set, followed by the exception
    // code 02 and the CRC.
    Reply(Hex("01 86 02 C3 A1"));
    shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "模块拒绝设置 (复位通信参数): 02 非法数据地址");
    EXPECT_TRUE(w->MonitorText().endsWith("接收: \r\n01 86 02 C3 A1\r\n"));
    w->Command61->click();
    // Right station, function and register, but the value is 0000 instead of A5 5A, so this is no
    // confirmation and nothing is said.
    Reply(Module1::WithCRC({0x01, 0x06, 0x01, 0x09, 0x00, 0x00}));
    EXPECT_TRUE(TakeMessages().empty());
    // The sink above refers to monitorAtMessage, a local of this test. It must be replaced before
    // the function returns, or a later message would write to a variable that no longer exists.
    toolkit::SetMessageSink([this](const toolkit::Message& m) { msgs.messages.push_back(m); });
}

// An echo carries a register value much as a read reply does, but it must not be decoded into a
// display.
TEST_F(FrmMainTest, WritesLeaveTheDisplaysAlone) {
    LoadAndOpen();
    w->CH1->setText("25");
    w->just1->setText("1.5");
    w->usart_PS->SetListIndex(2);
    // One button without input, one that sends a box and one that sends a list, so that each way
    // of building a write gets its echo.
    for (QPushButton* b : {w->Command38, w->Command3, w->Command60}) {
        b->click();
        Reply(port->writes.back().bytes);  // the module's echo
    }
    EXPECT_EQ(w->CH1->text(), "25");
    EXPECT_EQ(w->just1->text(), "1.5");
    EXPECT_EQ(w->usart_PS->Text(), "EVEN");
    EXPECT_EQ(w->RequestKind, 0);
}

// The accepted ranges follow from the word that is sent. Times must fit 0 to 32767. Offsets are
// counted in tenths, so 3276.8 would be 32768 and is one step too far. A station of 256 is
// refused, and 65537 must not slip through as 1 by being cut to 16 bits. The single space is what
// a Read leaves in the box, so a write straight after an unanswered Read is refused too.
TEST_F(FrmMainTest, InvalidValuesAreRefusedWithTheirMeaning) {
    LoadAndOpen();
    using M = frmMain;
    struct Case {
        QLineEdit* M::*box;
        const char* text;
        QPushButton* M::*button;
        // The name of the parameter as the message gives it in brackets, so the user knows which
        // box is meant.
        const char* meaning;
    } cases[] = {
        {&M::zhsj, "abc", &M::Command16, "温度更新时间"},
        {&M::zhsj, "65536", &M::Command16, "温度更新时间"},
        // The window's design takes a word as a signed 16-bit number.
        {&M::zhsj, "32768", &M::Command16, "温度更新时间"},
        {&M::SNEDTIME, "65535", &M::Command27, "自动发送时间间隔"},
        {&M::zhsj, "-1", &M::Command16, "温度更新时间"},
        {&M::SNEDTIME, "", &M::Command27, "自动发送时间间隔"},
        {&M::SNEDTIME, "-5", &M::Command27, "自动发送时间间隔"},
        {&M::SNEDTIME, "65535.5", &M::Command27, "自动发送时间间隔"},
        {&M::just1, "3276.8", &M::Command3, "温度偏移值"},
        {&M::just1, "1,5", &M::Command3, "温度偏移值"},
        {&M::RH_OFFSET, "1e9", &M::Command18, "湿度偏移值"},
        {&M::fhGPRSaddr, "2147483648", &M::Command21, "站地址"},
        {&M::fhGPRSaddr, "256", &M::Command21, "站地址"},
        {&M::fhGPRSaddr, "-1", &M::Command21, "站地址"},
        {&M::fhGPRSaddr, "65537", &M::Command21, "站地址"},
        {&M::fhGPRSaddr, " ", &M::Command21, "站地址"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        (w.get()->*c.box)->setText(c.text);
        (w.get()->*c.button)->click();
        // Taken inside the loop, so that a message is matched with the case that caused it.
        auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text,
                  QStringLiteral("请输入有效的数值! (%1)").arg(QString::fromUtf8(c.meaning)));
    }
    // Checked before the valid write below, which would otherwise be in the record.
    EXPECT_TRUE(port->writes.empty());
    // The edges of the accepted ranges still go out.
    w->just1->setText("-3276.8");
    w->Command3->click();
    // -3276.8 is -32768 tenths, the lowest signed word, 80 00. The first 17 characters are six
    // bytes with the spaces between them; the CRC is left out.
    EXPECT_EQ(LastWrite().substr(0, 17), "01 06 00 04 80 00");
}

// Command24 only puts 0 into the offset box, and Command17 sends nothing either; a value reaches
// the module through the write button alone.
TEST_F(FrmMainTest, OffsetResetButtonOnlySetsTheBox) {
    LoadAndOpen();
    w->just1->setText("3.3");
    w->Command24->click();
    EXPECT_EQ(w->just1->text(), "0");
    w->Command17->click();
    EXPECT_TRUE(port->writes.empty());
}

// Each case sends one write, gives it an answer or none, and lets two seconds pass. A refusal is
// reported with its code, and silence is reported after the wait, except where silence is to be
// expected: after a restart and after a broadcast.
TEST_F(FrmMainTest, ARefusedOrUnansweredSetIsSaid) {
    using M = frmMain;
    auto text = [](QLineEdit* M::*box, const char* t, QPushButton* M::*button) {
        return Action([=](M& m) {
            (m.*box)->setText(QString::fromUtf8(t));
            (m.*button)->click();
        });
    };
    auto press = [](QPushButton* M::*button) {
        return Action([=](M& m) { (m.*button)->click(); });
    };
    // Builds the module's refusal of a write; the request is ignored because an exception names
    // only the station, the function and the code.
    auto exception = [](std::uint8_t code) {
        return std::function<ByteArray(const ByteArray&)>([=](const ByteArray&) {
            return Module1::WithCRC({0x01, 0x86, code});
        });
    };
    const auto echo =
        std::function<ByteArray(const ByteArray&)>([](const ByteArray& sent) { return sent; });
    // An empty function, which the loop tests before calling it.
    const auto none = std::function<ByteArray(const ByteArray&)>();
    struct Case {
        const char* name;
        // The station the window is opened with. 0 is the Modbus broadcast address, which no
        // module answers, so the missing echo must not be reported.
        int address;
        Action act;
        std::function<ByteArray(const ByteArray&)> answer;  // empty: no answer
        // Time between the write and the queued answer. At 1500 ms the refusal of a restart still
        // counts.
        int answerAfterMs;
        const char* message;  // empty: nothing said
    } cases[] = {
        {"update time, illegal value", 1, text(&M::zhsj, "0", &M::Command16), exception(0x03), 0,
         "模块拒绝设置 (温度更新时间): 03 非法数据值"},
        {"station, illegal function", 1, text(&M::fhGPRSaddr, "9", &M::Command21), exception(0x01),
         0, "模块拒绝设置 (站地址): 01 非法功能"},
        {"restart, illegal address", 1, press(&M::Command38), exception(0x02), 0,
         "模块拒绝设置 (重启模块): 02 非法数据地址"},
        {"LED on, device failure", 1, press(&M::Command13), exception(0x04), 0,
         "模块拒绝设置 (LED灯打开): 04 从站设备故障"},
        {"offset, other code", 1, text(&M::just1, "1", &M::Command3), exception(0x0C), 0,
         "模块拒绝设置 (温度偏移值): 异常码 0C"},
        // A gateway in front of the line found no module: not the module's refusal.
        {"offset, through a gateway", 1, text(&M::just1, "1", &M::Command3), exception(0x0B), 0,
         "网关未能送达模块 (温度偏移值): 0B 网关的目标设备无应答"},
        {"interval, no echo", 1, text(&M::SNEDTIME, "5", &M::Command27), none, 0,
         "模块无应答 (自动发送时间间隔)"},
        {"reset, no echo", 1, press(&M::Command61), none, 0, "模块无应答 (复位通信参数)"},
        // A module may restart before its echo is out: silence is no fault, a refusal is.
        {"restart, no echo", 1, press(&M::Command38), none, 0, ""},
        {"restart, refused late", 1, press(&M::Command38), exception(0x03), 1500,
         "模块拒绝设置 (重启模块): 03 非法数据值"},
        {"echo of another station", 1, press(&M::Command14),
         [](const ByteArray& sent) {
             // The station is changed and the CRC is made anew over all but the two old CRC bytes,
             // so the frame is valid and only its sender is wrong.
             ByteArray other = sent;
             other[0] = 0x07;
             return Module1::WithCRC(ByteArray(other.begin(), other.end() - 2));
         },
         0, "模块无应答 (LED灯关闭)"},
        {"echo of another value", 1, text(&M::zhsj, "30", &M::Command16),
         [](const ByteArray& sent) {
             ByteArray other(sent.begin(), sent.end() - 2);
             // Byte 5 is the low byte of the value: 30 was sent and 31 comes back, so the write
             // does not count as confirmed.
             other[5] = 31;
             return Module1::WithCRC(other);
         },
         0, "模块无应答 (温度更新时间)"},
        {"echo", 1, text(&M::zhsj, "30", &M::Command16), echo, 0, ""},
        // Ended before the second was out: taken after it, and it counts.
        {"echo ending just in time", 1, press(&M::Command32), echo, 850, ""},
        {"broadcast, no echo", 0, text(&M::zhsj, "30", &M::Command16), none, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no open request or wait is carried over from the case
        // before.
        LoadAndOpen(c.address);
        // The port's record is not tied to one window, so the write is counted against what was
        // already there.
        const std::size_t before = port->writes.size();
        c.act(*w);
        // Has to hold before going on, because the answer below is built from the last frame
        // written.
        ASSERT_EQ(port->writes.size(), before + 1);
        time.Advance(c.answerAfterMs);
        if (c.answer)
            port->QueueRead(1, c.answer(port->writes.back().bytes));
        // Long enough both for an answer to be taken in and for the wait for a missing echo to run
        // out.
        time.Advance(2000);
        const auto shown = TakeMessages();
        if (*c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, QString::fromUtf8(c.message));
            EXPECT_EQ(shown[0].icon, toolkit::MsgIcon::Information);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        w.reset();
    }

    // A read that gets no answer or an exception stays a silent blank box; a new request ends
    // the wait of the write before it.
    LoadAndOpen();
    w->Command20->click();
    time.Advance(RequestCycle::kLateMs);
    w->Command20->click();
    // 0x83 is the read function 0x03 with the high bit set. Unlike a refused write, a refused read
    // brings up no message.
    Reply(Module1::WithCRC({0x01, 0x83, 0x02}));
    w->zhsj->setText("30");
    w->Command16->click();
    w->Command8->click();
    time.Advance(2000);
    // Nor is a set said to be unanswered once the user has closed the port.
    w->Command16->click();
    // Closing must end the wait of the write just sent, or the report would appear during the two
    // seconds that follow.
    w->cmdClosePort->click();
    time.Advance(2000);
    // Covers all the steps since LoadAndOpen at once: the silent read, the refused read, the write
    // that was replaced and the write cut off by closing.
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(w->fhGPRSaddr->text(), " ");
}

// Walks the catalogue itself, so a row added there without a panel, or wired to the wrong buttons,
// fails here without a new case in the tables above.
TEST_F(FrmMainTest, EveryCatalogueRowHasItsPanel) {
    LoadAndOpen();
    for (const Parameters::Row& row : Parameters::All()) {
        SCOPED_TRACE(std::string(row.key));
        const frmMain::Panel* panel = w->PanelOf(row);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->read, nullptr);

        // Its Read asks for its register and fills its display from the answer.
        panel->read->click();
        // The expected frame comes from the row for station 1, so the button is checked against
        // the catalogue and not against a copied text.
        EXPECT_EQ(port->writes.back().bytes, Requests::Frame(Requests::ReadOf(row, 1)));
        EXPECT_EQ(w->RequestKind, row.kind);
        // 1, or for a list the first entry after 0 that a user may set.
        std::uint8_t raw = 1;
        while (row.reading == Parameters::Reading::Code && !row.entries[raw].settable) ++raw;
        // The value goes into the low byte, and each kind of reading shows it in its own way: a
        // list selects the entry with that index, a switch turns 1 into red, a word shows 1 and
        // the remaining readings show tenths, .1.
        Reply(Module1::WithCRC({0x01, 0x03, 0x02, 0x00, raw}));
        using R = Parameters::Reading;
        switch (row.reading) {
            case R::Code:
                ASSERT_NE(panel->list, nullptr);
                EXPECT_EQ(panel->list->ListIndex(), raw);
                break;
            case R::Switch:
                ASSERT_NE(panel->shape, nullptr);
                EXPECT_EQ(panel->shape->FillColor(), QColor(255, 0, 0));
                break;
            case R::Word:
                ASSERT_NE(panel->box, nullptr);
                EXPECT_EQ(panel->box->text(), "1");
                break;
            default:
                ASSERT_NE(panel->box, nullptr);
                EXPECT_EQ(panel->box->text(), ".1");
                break;
        }

        // A write goes to its register; a read-only row has no Set button.
        if (row.write == Parameters::Write::None) {
            EXPECT_EQ(panel->set, nullptr);
            continue;
        }
        ASSERT_NE(panel->set, nullptr);
        // A box needs a valid number first. A list needs nothing, because the reply above has left
        // a settable entry selected.
        if (panel->box)
            panel->box->setText("1");
        const std::size_t writes = port->writes.size();
        panel->set->click();
        ASSERT_EQ(port->writes.size(), writes + 1);
        const ByteArray& sent = port->writes.back().bytes;
        EXPECT_EQ(sent[1], 0x06);
        // The register is sent high byte first, so 01 09 is 0x0109.
        EXPECT_EQ(sent[2] << 8 | sent[3], row.reg);
        // The echo completes the write, so nothing is left open when the next row is read.
        Reply(sent);
    }
    // The two commands have no value to read, so only their Set button is used, and the whole
    // frame is compared, including the fixed value.
    for (const Parameters::Row* command : {&Parameters::Restart(), &Parameters::Reset()}) {
        SCOPED_TRACE(std::string(command->key));
        const frmMain::Panel* panel = w->PanelOf(*command);
        ASSERT_NE(panel, nullptr);
        panel->set->click();
        EXPECT_EQ(port->writes.back().bytes, Requests::Frame(Requests::CommandOf(*command, 1)));
    }
}

// The lists are filled from the catalogue; their entries must stay the window's own texts.
TEST_F(FrmMainTest, ListsShowTheirCaptionsInCodeOrder) {
    LoadAndOpen();
    auto items = [](toolkit::ComboBox* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
        return out;
    };
    // The position is the code sent to the module, so the order matters as much as the texts: the
    // two 不支持 entries keep 1200 at 2 and 9600 at 5.
    EXPECT_EQ(items(w->bt), QStringList({"不支持", "不支持", "1200", "2400", "4800", "9600",
                                         "19200", "38400", "43000", "56000", "57600", "115200"}));
    EXPECT_EQ(items(w->usart_stop), QStringList({"1.0", "2.0"}));
    EXPECT_EQ(items(w->usart_PS), QStringList({"NONE", "ODD", "EVEN", "MASK", "SPACE"}));
    EXPECT_EQ(items(w->LEDMS), QStringList({"关闭", "模式1", "模式2"}));
    EXPECT_EQ(items(w->protocol), QStringList({"协议1", "协议2"}));
}
