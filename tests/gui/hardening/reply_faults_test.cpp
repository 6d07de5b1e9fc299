// Every way a reply can go wrong, under every Read button: a display is filled only from a
// frame that passes the checks, and the next Read after a fault works.

#include <functional>

#include "RequestCycle.h"
#include "WindowFixture.h"

namespace {

// What a display shows, in one comparable text.
std::string Shown(QWidget* display) {
    QString s = "?";
    if (auto* box = qobject_cast<QLineEdit*>(display))
        s = "text[" + box->text() + "]";
    if (auto* list = qobject_cast<toolkit::ComboBox*>(display))
        s = QStringLiteral("index[%1] text[%2]").arg(list->ListIndex()).arg(list->Text());
    if (auto* shape = qobject_cast<toolkit::Shape*>(display))
        s = "fill[" + shape->FillColor().name() + "]";
    return s.toStdString();
}

struct ReadButton {
    QPushButton* button;
    QWidget* display;
    std::uint8_t reg;
};

// Every Read button of the window with the display it fills and the register it asks for.
std::vector<ReadButton> ReadButtons(frmMain& m) {
    return {
        {m.Command8, m.CH1, 0x00},         {m.Command20, m.fhGPRSaddr, 0x01},
        {m.Command12, m.zhsj, 0x02},       {m.Command7, m.bt, 0x03},
        {m.Command2, m.just1, 0x04},       {m.Command19, m.RH_OFFSET, 0x05},
        {m.Command15, m.LEDEN, 0x06},      {m.Command11, m.LEDMS, 0x07},
        {m.Command65, m.usart_stop, 0x08}, {m.Command55, m.usart_PS, 0x09},
        {m.Command9, m.RH, 0x0B},          {m.Command30, m.autosenden, 0x0E},
        {m.Command26, m.SNEDTIME, 0x0F},   {m.Command28, m.protocol, 0x10},
        {m.Command29, m.random_ID, 0x21},
    };
}

// The value 1 is a valid entry of every list and differs from every cleared display.
const ByteArray kGood = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0x01});
// What the module sends on its own (auto-send): a read reply of the temperature.
const ByteArray kAutoSend = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA});

}  // namespace

class HardeningReplies : public FrmMainTest {
protected:
    void Queue(const ByteArray& bytes) { port->QueueRead(1, bytes); }
};

TEST_F(HardeningReplies, DisplaysAreFilledOnlyFromFramesThatPassTheChecks) {
    ByteArray noise{0x5A, 0xC3, 0x01, 0x03, 0x02, 0x00, 0x01, 0x7E};
    ASSERT_FALSE(Module1::CheckCRC(noise, static_cast<int>(noise.size())));
    ByteArray badCrc = kGood;
    badCrc.back() ^= 0xFF;
    const ByteArray head(kGood.begin(), kGood.begin() + 3), tail(kGood.begin() + 3, kGood.end());
    ByteArray trailing55 = kGood, trailing00 = kGood;
    trailing55.push_back(0x55);
    trailing00.push_back(0x00);

    // Said: cleared, and the monitor says what two modules at one station would give.
    enum Outcome { Cleared, ClearedLogged, Value, Said };
    struct Fault {
        const char* name;
        std::function<void()> deliver;
        Outcome outcome;
    } faults[] = {
        {"bad CRC",
         [&] {
             Queue(badCrc);
             time.Advance(600);
         },
         Said},
        {"no answer", [&] { time.Advance(2000); }, Cleared},
        {"exception",
         [&] {
             Queue(Module1::WithCRC({0x01, 0x83, 0x04}));
             time.Advance(600);
         },
         ClearedLogged},
        {"noise",
         [&] {
             Queue(noise);
             time.Advance(600);
         },
         Cleared},
        {"one byte",
         [&] {
             Queue({0x01});
             time.Advance(600);
         },
         Cleared},
        {"split, pieces 150 ms apart",
         [&] {
             Queue(head);
             time.Advance(150);
             Queue(tail);
             time.Advance(600);
         },
         Value},
        {"split, pieces 1 s apart",
         [&] {
             Queue(head);
             time.Advance(1000);
             Queue(tail);
             time.Advance(1000);
         },
         Cleared},
        {"delayed 250 ms",
         [&] {
             time.Advance(250);
             Queue(kGood);
             time.Advance(600);
         },
         Value},
        // Frames whose CRC is right but too short to hold a value: the bytes after the count
        // would be the checksum itself.
        {"short reply, one value byte",
         [&] {
             Queue(Module1::WithCRC({0x01, 0x03, 0x02, 0x00}));
             time.Advance(600);
         },
         ClearedLogged},
        {"short reply, no value byte",
         [&] {
             Queue(Module1::WithCRC({0x01, 0x03, 0x02}));
             time.Advance(600);
         },
         ClearedLogged},
        {"reply with a trailing byte",
         [&] {
             Queue(trailing55);
             time.Advance(600);
         },
         Cleared},
        // A zero byte behind a good frame keeps the CRC right (the register runs to zero
        // over a frame and its CRC); the value bytes are the module's own.
        {"reply with a trailing zero",
         [&] {
             Queue(trailing00);
             time.Advance(600);
         },
         Value},
        {"auto-send burst instead of the reply",
         [&] {
             for (int i = 0; i < 3; ++i) {
                 Queue(kAutoSend);
                 time.Advance(50);
             }
             time.Advance(600);
         },
         Cleared},
        {"auto-send frame close behind the reply",
         [&] {
             Queue(kGood);
             time.Advance(50);
             Queue(kAutoSend);
             time.Advance(600);
         },
         Said},
    };

    LoadAndOpen();
    for (const ReadButton& rb : ReadButtons(*w)) {
        QPushButton* button = rb.button;
        QWidget* display = rb.display;
        SCOPED_TRACE(rb.reg);

        button->click();
        ASSERT_EQ(port->writes.back().bytes,
                  Module1::WithCRC({0x01, 0x03, 0x00, rb.reg, 0x00, 0x01}));
        const std::string cleared = Shown(display);
        Queue(kGood);
        time.Advance(600);
        const std::string good = Shown(display);
        ASSERT_NE(good, cleared);

        for (const Fault& f : faults) {
            SCOPED_TRACE(f.name);
            button->click();
            ASSERT_EQ(Shown(display), cleared);
            const QString monitor = w->MonitorText();
            f.deliver();
            EXPECT_EQ(Shown(display), f.outcome == Value ? good : cleared);
            // Only frames that pass the checks reach the monitor.
            if (f.outcome == Cleared) {
                EXPECT_EQ(w->MonitorText(), monitor);
            } else if (f.outcome == Said) {
                EXPECT_EQ(w->MonitorText(), monitor + QStringLiteral("站号 1 可能有两个模块?\r\n"));
            } else {
                EXPECT_GT(w->MonitorText().size(), monitor.size());
            }
            EXPECT_EQ(w->oComm->DataLen(), 0);

            // The console works on: the next Read shows the module's value.
            button->click();
            Queue(kGood);
            time.Advance(600);
            EXPECT_EQ(Shown(display), good);
        }
        // Whether that answer was the fault's late one or the next Read's, one of them may
        // still come: a Read of another register waits until it would be too late.
        time.Advance(RequestCycle::kLateMs);
    }
}
