// The real window on remote ports: ser2net on 127.0.0.1 in front of the simulated module,
// reached as tcp:// (raw) and rfc2217:// entries of "Ports".

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "HostileServer.h"
#include "MbapServer.h"
#include "Module1.h"
#include "ProcStats.h"
#include "Registers.h"
#include "RemoteCases.h"
#include "Ser2net.h"
#include "SimModule.h"

class NetWindowE2E : public RemoteCases, public ::testing::WithParamInterface<Ser2net::Kind> {
protected:
    void SetUp() override {
        StartBehind([&] {
            server = std::make_unique<Ser2net>(module.SlavePath(), GetParam());
            std::string error;
            const bool started = server->Start(&error);
            EXPECT_TRUE(started) << error;
            return started ? server->Entry() : std::string();
        });
    }

    std::unique_ptr<Ser2net> server;
};

TEST_P(NetWindowE2E, EveryPanelReadsAndWrites) {
    ReadsAndWrites();
}

TEST_P(NetWindowE2E, ServerStoppedMidSessionThenBack) {
    RemoteServerStoppedThenBack([&] { server->Stop(); },
                                [&] {
                                    std::string error;
                                    ASSERT_TRUE(server->Start(&error)) << error;
                                },
                                [&] {
                                    // A dropped link costs nothing while nobody asks.
                                    WaitUntil([] { return false; }, 200);
                                    const double cpuBefore = hardening::CpuMs();
                                    QEventLoop idle;
                                    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
                                    idle.exec();
                                    EXPECT_LT(hardening::CpuMs() - cpuBefore, 20.0);
                                });
}

INSTANTIATE_TEST_SUITE_P(Ser2net, NetWindowE2E,
                         ::testing::Values(Ser2net::Kind::Raw, Ser2net::Kind::Rfc2217),
                         [](const auto& info) {
                             return std::string(info.param == Ser2net::Kind::Raw ? "raw"
                                                                                 : "rfc2217");
                         });

class Rfc2217WindowE2E : public NetWindowE2E {};

// The module answers only at its own rate: the console's choice must reach the remote line.
TEST_P(Rfc2217WindowE2E, TheConsolesRateReachesTheLine) {
    Open("19200");
    w->Command8->click();
    WaitUntil([] { return false; }, 800);
    EXPECT_EQ(Replies(), 0);
    Open("9600");
    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "-20.1");

    // The module moved to 19200 at its restart; the console follows it there.
    w->bt->SetListIndex(w->bt->findText("19200"));
    ASSERT_TRUE(Request(w->Command6));
    ASSERT_TRUE(Request(w->Command38));
    EXPECT_EQ(module.BaudRate(), 19200);
    const int before = Replies();
    w->Command8->click();
    WaitUntil([] { return false; }, 800);
    EXPECT_EQ(Replies(), before);
    Open("19200");
    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "-20.1");
}

// A scan reaches the remote port like a local one: each rate is set on the remote line.
TEST_P(Rfc2217WindowE2E, ScanFindsTheModuleAtItsRate) {
    w->Command1_Click();
    ASSERT_TRUE(WaitUntil(
        [&] { return !w->oAC && w->MonitorText().contains(QStringLiteral("检测完成!")); }, 20000))
        << w->MonitorText().toStdString();
    const QString monitor = w->MonitorText();
    for (int rate : {300, 600, 1200, 2400, 4800})
        EXPECT_TRUE(
            monitor.contains(QStringLiteral("完成检测: COM-1, 波特率 = %1, 通讯超时").arg(rate)));
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-1, 波特率 = 9600, 通讯正常")));
    EXPECT_EQ(w->Combt->currentText(), QStringLiteral("9600"));
    w->cmdOpenPort->click();
    ASSERT_TRUE(w->oComm->PortOpen());
    w->Slaveaddr->setText(QStringLiteral("1"));
    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "-20.1");
}

INSTANTIATE_TEST_SUITE_P(Ser2net, Rfc2217WindowE2E, ::testing::Values(Ser2net::Kind::Rfc2217),
                         [](const auto&) { return std::string("rfc2217"); });

TEST(NetWindowLoad, RemoteEntriesAreListedWithoutConnecting) {
    // Nothing listens: a probe that connected would fail and leave the entry out.
    const int port = Ser2net::FreePort();
    testenv::ClearSettings();
    const QString app = toolkit::ExeName();
    toolkit::SaveSetting(app, "Ports", "Detect", "0");
    toolkit::SaveSetting(app, "Ports", "COM3", QString("rfc2217://127.0.0.1:%1").arg(port));
    toolkit::SaveSetting(app, "Ports", "COM4", QString("tcp://localhost:%1").arg(port));
    toolkit::SaveSetting(app, "Ports", "COM5", "tcp://no-port-given");
    MessageRecorder msgs;
    frmMain w;
    w.Show();
    ASSERT_EQ(w.ComboPort->count(), 2);
    EXPECT_EQ(w.ComboPort->itemText(0), "COM3");
    EXPECT_EQ(w.ComboPort->itemText(1), "COM4");
    EXPECT_EQ(w.ComboPort->itemData(1, Qt::ToolTipRole).toString(),
              QString("tcp://localhost:%1").arg(port));
    EXPECT_TRUE(msgs.messages.empty());
}

// A hostile server through the window: garbage shows nothing, and a good reply wrapped in
// Telnet junk shows its value.
class HostileWindowE2E : public ConsoleE2E {};

TEST_F(HostileWindowE2E, GarbageShowsNothingAndJunkAroundAReplyIsDropped) {
    int requests = 0;
    HostileServer::Script script;
    script.reply = [&](const HostileServer::Bytes& request) {
        HostileServer::Bytes out;
        if (request[1] != 0x03)
            return out;
        if (++requests == 1) {
            std::uint32_t x = 7;
            for (int i = 0; i < 600; ++i) {
                x = x * 1103515245u + 12345u;
                out.push_back(static_cast<std::uint8_t>((x >> 16) % 4 == 0 ? 0xFF : x >> 8));
            }
            return out;
        }
        out = {255, 241, 255, 250, 44, 107, 0, 255, 240, 255, 251, 99};
        const ByteArray reply = *Module1::BuildFrame("01 03 02 FF 38");  // -20.0
        for (std::uint8_t b : reply) {
            out.push_back(b);
            if (b == 0xFF)
                out.push_back(0xFF);
        }
        out.insert(out.end(), {255, 250, 44, 101, 0});  // cut short
        return out;
    };
    HostileServer server(script);
    Load("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    Open("9600");
    w->Command8->click();
    WaitUntil([] { return false; }, 800);
    EXPECT_EQ(Replies(), 0);
    EXPECT_EQ(w->CH1->text().trimmed(), "");
    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "-20");
}

// A server that negotiates, then floods Telnet offers and never reads: the window's memory
// stays bounded and its event loop keeps running.
TEST_F(HostileWindowE2E, ATelnetStormNeitherGrowsMemoryNorStallsTheWindow) {
    HostileServer::Script script;
    script.storm = {255, 251, 5, 255, 253, 6};
    HostileServer server(script);
    Load("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    Open("9600");
    const long rssBefore = hardening::VmRssKiB();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer gauge;
    gauge.setTimerType(Qt::PreciseTimer);
    QObject::connect(&gauge, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    gauge.start(10);
    for (int click = 0; click < 2; ++click) {
        w->Command8->click();  // the first request sets the storm off
        WaitUntil([] { return false; }, 1500);
    }
    gauge.stop();

    EXPECT_LT(hardening::VmRssKiB() - rssBefore, 64 * 1024);
    EXPECT_LT(longestGap, 500);
    EXPECT_EQ(Replies(), 0);
    EXPECT_EQ(w->CH1->text().trimmed(), "");
}

// A gateway that finds no module at station 9: the window says so as the gateway's, never as
// the module refusing the setting.
TEST_F(ConsoleCases, AGatewaysNoAnswerIsNotTheModulesRefusal) {
    MbapServer server([](const MbapServer::Adu& request, int) {
        return MbapServer::Reply(request, {static_cast<std::uint8_t>(request.pdu[0] | 0x80), 0x0B});
    });
    Load("mbtcp://127.0.0.1:" + std::to_string(server.Port()));
    Open("9600", 0, 9);
    w->zhsj->setText("5");
    w->Command16->click();
    WaitUntil([&] { return !msgs.messages.empty(); }, 3000);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_TRUE(msgs.messages[0].text.startsWith("网关未能送达模块 ("))
        << msgs.messages[0].text.toStdString();
    EXPECT_TRUE(msgs.messages[0].text.contains("0B 网关的目标设备无应答"))
        << msgs.messages[0].text.toStdString();
    msgs.messages.clear();
}
