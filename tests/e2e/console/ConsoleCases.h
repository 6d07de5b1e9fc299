#pragma once
// Bodies of the window's end-to-end tests that Linux and Windows both run: on Linux against a
// module (and ser2net) started in the test process, under Wine against the ones that
// tests/windows/with-module.sh started beside it. What differs is given: the module's values,
// how its server stops and starts, a register read behind the window's back where the module
// is in this process.

#include <QProcess>
#include <functional>
#include <optional>

#include "ConsoleE2E.h"
#include "Registers.h"

class ConsoleCases : public ConsoleE2E {
public:
    // What the module behind COM1 holds.
    struct Module {
        QString temperature;
        QString humidity;
        QString id;
        QString updateTime = "1";
        QString autoSendInterval = "0";
    };
    using RegisterRead = std::function<std::optional<int>(std::uint16_t reg)>;

protected:
    // Every panel the window shows, and the hidden humidity, read through the open port.
    void ReadsEveryPanel(const Module& m) {
        struct Case {
            QPushButton* button;
            std::function<QString()> shown;
            QString expected;
        } cases[] = {
            {w->Command8, [&] { return w->CH1->text(); }, m.temperature},
            {w->Command20, [&] { return w->fhGPRSaddr->text(); }, "1"},
            {w->Command12, [&] { return w->zhsj->text(); }, m.updateTime},
            {w->Command7, [&] { return w->bt->Text(); }, "9600"},
            {w->Command65, [&] { return w->usart_stop->Text(); }, "1.0"},
            {w->Command55, [&] { return w->usart_PS->Text(); }, "NONE"},
            {w->Command2, [&] { return w->just1->text(); }, "0"},
            {w->Command26, [&] { return w->SNEDTIME->text(); }, m.autoSendInterval},
            {w->Command29, [&] { return w->random_ID->text(); }, m.id},
            {w->Command9, [&] { return w->RH->text(); }, m.humidity},  // hidden panel
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expected.toStdString());
            ASSERT_TRUE(Request(c.button));
            EXPECT_EQ(c.shown(), c.expected);
        }
    }

    // Settings that hold at once are written and read back, then put back as they were.
    void SettingsReadBack(const Module& m) {
        struct Setting {
            QLineEdit* box;
            QPushButton* write;
            QPushButton* read;
            QString value, before;
        } settings[] = {
            {w->zhsj, w->Command16, w->Command12, "30", m.updateTime},
            {w->just1, w->Command3, w->Command2, "1.5", "0"},
            {w->SNEDTIME, w->Command27, w->Command26, "20", m.autoSendInterval},
        };
        for (const Setting& s : settings) {
            s.box->setText(s.value);
            ASSERT_TRUE(Request(s.write));
        }
        for (const Setting& s : settings) {
            SCOPED_TRACE(s.value.toStdString());
            s.box->clear();
            ASSERT_TRUE(Request(s.read));
            EXPECT_EQ(s.box->text(), s.value);
        }
        for (const Setting& s : settings) {
            s.box->setText(s.before);
            ASSERT_TRUE(Request(s.write));
        }
    }

    // Through a remote port: the panels read, and values full of 0xFF travel both ways.
    void RemoteReadsAndWrites(const QString& entry, const RegisterRead& reg) {
        EXPECT_EQ(w->ComboPort->itemData(0, Qt::ToolTipRole).toString(), entry);
        Open("9600");
        struct Case {
            QPushButton* button;
            std::function<QString()> shown;
            QString expected;
        } reads[] = {
            {w->Command8, [&] { return w->CH1->text(); }, "-20.1"},
            {w->Command20, [&] { return w->fhGPRSaddr->text(); }, "1"},
            {w->Command7, [&] { return w->bt->Text(); }, "9600"},
            {w->Command65, [&] { return w->usart_stop->Text(); }, "1.0"},
            {w->Command55, [&] { return w->usart_PS->Text(); }, "NONE"},
            {w->Command29, [&] { return w->random_ID->text(); }, "65535"},
            {w->Command9, [&] { return w->RH->text(); }, "45.6"},
        };
        for (const Case& c : reads) {
            SCOPED_TRACE(c.expected.toStdString());
            ASSERT_TRUE(Request(c.button));
            EXPECT_EQ(c.shown(), c.expected);
        }

        // An offset of -0.1 is FF FF on the wire, both ways.
        w->just1->setText("-0.1");
        ASSERT_TRUE(Request(w->Command3));
        if (reg) {
            EXPECT_EQ(reg(Registers::TemperatureOffset), 0xFFFF);
        }
        w->just1->setText("");
        ASSERT_TRUE(Request(w->Command2));
        EXPECT_EQ(w->just1->text(), "-.1");  // how the window writes tenths
        w->just1->setText("0");
        ASSERT_TRUE(Request(w->Command3));
        w->zhsj->setText("30");
        ASSERT_TRUE(Request(w->Command16));
        ASSERT_TRUE(Request(w->Command12));
        EXPECT_EQ(w->zhsj->text(), "30");
        EXPECT_TRUE(w->MonitorText().contains("发送: \r\n01 06 00 04 FF FF"));
        w->zhsj->setText("1");
        ASSERT_TRUE(Request(w->Command16));
    }

    // The server goes away mid-session: the next request says the link is down, a new open
    // says it cannot connect, and once the server is back the port works again.
    void RemoteServerStoppedThenBack(const std::function<void()>& stop,
                                     const std::function<void()>& start,
                                     const std::function<void()>& whileStopped) {
        Open("9600");
        ASSERT_TRUE(Request(w->Command8));
        stop();
        if (whileStopped)
            whileStopped();

        w->Command8->click();
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_TRUE(msgs.messages[0].text.startsWith("发送失败: 串口无法写入!\n"))
            << msgs.messages[0].text.toStdString();
        EXPECT_TRUE(msgs.messages[0].text.contains("连接已断开"))
            << msgs.messages[0].text.toStdString();
        msgs.Clear();

        w->cmdClosePort->click();
        w->cmdOpenPort->click();
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_TRUE(
            msgs.messages[0].text.startsWith("串口打开失败: COM1\n无法连接远程串口 127.0.0.1:"))
            << msgs.messages[0].text.toStdString();
        msgs.Clear();

        start();
        Open("9600");
        ASSERT_TRUE(Request(w->Command8));
        EXPECT_EQ(w->CH1->text(), "-20.1");
    }
};

// Runs a second console (tests/e2e/hardening/second_console.cpp) up to its load, lets
// `between` run, then has it click "打开"; its output.
inline QString RunSecondConsole(const QString& program, const std::function<void()>& between,
                                int waitMs = 10000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {});
    if (!p.waitForStarted(waitMs))
        return "not started";
    QByteArray out;
    while (!out.contains("listed ") && p.waitForReadyRead(waitMs)) out += p.readAll();
    between();
    p.write("open\n");
    p.closeWriteChannel();
    p.waitForFinished(waitMs);
    out += p.readAll();
    return QString::fromUtf8(out);
}
