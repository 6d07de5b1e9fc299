// The window's port scan in real time: a silent pseudo-terminal on COM1, nothing on COM2 and
// the simulated module at 9600 on COM3. The reply must be credited to COM3 at 9600, the rate
// whose short wait runs out before the port object signals the end of the reply. Run with the
// module silent at wrong rates, and answering them with garbage as a real line would.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "Module1.h"
#include "PComm.h"
#include "Pty.h"
#include "Settings.h"
#include "SimModule.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

QString Start(int port, int rate) {
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}
QString End(int port, int rate, bool ok) {
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

}  // namespace

class ScanE2E : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(silent.Ok());
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        module.SetNoiseOnMismatch(GetParam());

        testenv::ClearSettings();
        const QString app = toolkit::ExeName();
        toolkit::SaveSetting(app, "Ports", "Detect", "0");
        toolkit::SaveSetting(app, "Ports", "COM1", QString::fromStdString(silent.SlavePath()));
        toolkit::SaveSetting(app, "Ports", "COM3", QString::fromStdString(module.SlavePath()));
        w = std::make_unique<frmMain>();
        w->Show();
        ASSERT_EQ(w->ComboPort->count(), 2);
    }

    void TearDown() override {
        for (const auto& m : msgs.messages)
            ADD_FAILURE() << "unexpected message: " << m.text.toStdString();
        w.reset();
    }

    static sim::SimConfig Config() {
        sim::SimConfig c;
        c.baudRate = 9600;
        c.temperature = 234;
        return c;
    }

    MessageRecorder msgs;
    Pty silent;
    sim::SimModule module{Config()};
    std::unique_ptr<frmMain> w;
};

TEST_P(ScanE2E, FindsTheModuleAtItsOwnPortAndRateAndTheNextReadShowsItsTemperature) {
    const QString before = w->MonitorText();  // what the window shows from its load
    QElapsedTimer took;
    took.start();
    w->Command1_Click();
    ASSERT_TRUE(WaitUntil(
        [&] { return !w->oAC && w->MonitorText().contains(QStringLiteral("检测完成!")); }, 20000))
        << w->MonitorText().toStdString();
    std::cout << "scan took " << took.elapsed() << " ms\n";

    // The probe at station 0 reads registers 0 to 4; the module answers it as its own.
    QString registers;
    for (std::uint16_t reg = 0; reg < 5; ++reg) {
        const auto value = module.Register(reg);
        ASSERT_TRUE(value.has_value()) << reg;
        registers += QStringLiteral(" %1 %2")
                         .arg(*value >> 8, 2, 16, QLatin1Char('0'))
                         .arg(*value & 0xFF, 2, 16, QLatin1Char('0'))
                         .toUpper();
    }
    const auto reply = Module1::BuildFrame(("00 03 0A" + registers).toStdString());
    ASSERT_TRUE(reply.has_value());

    QStringList expected;
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000})
        expected << Start(1, rate) << End(1, rate, false);
    expected << Start(2, 300) << End(2, 300, false);
    // Garbage at the wrong rates is no answer, but it leaves its trace as every reply does.
    const QString kNoise = QStringLiteral("    <noise>");
    const QString replyLine =
        QStringLiteral("    ") + QString::fromStdString(Module1::GetHEXString(*reply));
    for (int rate : {300, 600, 1200, 2400, 4800}) {
        expected << Start(3, rate);
        if (GetParam())
            expected << QStringLiteral("收到: ") << kNoise;
        expected << End(3, rate, false);
    }
    expected << Start(3, 9600) << QStringLiteral("收到: ") << replyLine << End(3, 9600, true)
             << QStringLiteral("检测完成!");
    const QString monitor = w->MonitorText();
    ASSERT_TRUE(monitor.startsWith(before));
    std::vector<std::string> lines;
    bool afterReceived = false;
    for (const QString& line : monitor.mid(before.size()).split(QStringLiteral("\r\n"))) {
        const bool noise =
            afterReceived && line != replyLine && line.startsWith(QStringLiteral("    "));
        lines.push_back((noise ? kNoise : line).toStdString());
        afterReceived = line == QStringLiteral("收到: ");
    }
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::vector<std::string> want;
    for (const QString& line : expected) want.push_back(line.toStdString());
    EXPECT_EQ(lines, want);

    EXPECT_EQ(w->ComboPort->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(w->Combt->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(w->RequestKind, -1);
    EXPECT_FALSE(w->oComm->PortOpen());
    EXPECT_TRUE(w->Command1->isEnabled());

    // The port panel now holds what was found: open it and read the temperature.
    w->cmdOpenPort->click();
    ASSERT_TRUE(w->oComm->PortOpen());
    w->Slaveaddr->setText(QStringLiteral("1"));
    w->Command8->click();
    ASSERT_TRUE(WaitUntil([&] { return w->CH1->text() == QStringLiteral("23.4"); }, 3000))
        << "CH1 shows \"" << w->CH1->text().toStdString() << "\"";
}

INSTANTIATE_TEST_SUITE_P(WrongRates, ScanE2E, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Noise" : "Silence"; });
