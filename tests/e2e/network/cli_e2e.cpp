// The command line on remote ports: velta --port rfc2217://... and tcp://... against ser2net
// on 127.0.0.1 in front of the simulated module.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "HostileServer.h"
#include "MbapServer.h"
#include "Module1.h"
#include "Ser2net.h"
#include "SimModule.h"

namespace {

struct Ran {
    int code = -1;
    QString out, err;
};

Ran Velta(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VELTA_PROGRAM), args);
    Ran r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "velta did not end in time";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

double Temperature(const Ran& r) {
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    return doc["values"].toArray()[0].toObject()["value"].toDouble(-1000);
}

}  // namespace

TEST(NetCli, ReadsThroughRemotePortsAndSetsTheRemoteRate) {
    sim::SimConfig c;
    c.temperature = -201;
    sim::SimModule module(c);
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    Ser2net telnet(module.SlavePath(), Ser2net::Kind::Rfc2217);
    ASSERT_TRUE(telnet.Start(&error)) << error;
    const QString entry = QString::fromStdString(telnet.Entry());

    Ran r = Velta({"read", "temperature", "--port", entry, "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Temperature(r), -20.1) << r.out.toStdString();

    // The rate reaches the remote line: at 19200 the module, at 9600, does not answer.
    r = Velta({"read", "temperature", "--port", entry, "--baud", "19200", "--timeout", "300"});
    EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();

    telnet.Stop();
    Ser2net raw(module.SlavePath(), Ser2net::Kind::Raw);
    ASSERT_TRUE(raw.Start(&error)) << error;
    r = Velta({"read", "temperature", "--port", QString::fromStdString(raw.Entry()), "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Temperature(r), -20.1) << r.out.toStdString();
    // socket:// is what other serial tools call raw TCP.
    const QString socket = QString::fromStdString(raw.Entry()).replace("tcp://", "socket://");
    r = Velta({"read", "temperature", "--port", socket, "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Temperature(r), -20.1) << r.out.toStdString();

    // Nobody there any more: a port error, with the address.
    raw.Stop();
    r = Velta({"read", "temperature", "--port", QString::fromStdString(raw.Entry())});
    EXPECT_EQ(r.code, 4) << r.out.toStdString();
    // In English, the address named once.
    EXPECT_EQ(r.err, QString("velta: cannot open %1: cannot connect to 127.0.0.1:%2: Connection "
                             "refused\n")
                         .arg(QString::fromStdString(raw.Entry()))
                         .arg(raw.Port()));
    // An address without its port is a usage error: nothing to connect to.
    r = Velta({"read", "temperature", "--port", "rfc2217://127.0.0.1"});
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("give HOST:PORT")) << r.err.toStdString();
}

// The request goes behind the line settings; a setting the server does not take still fails
// the read, though the module's reply came: no value, the server's answer said.
TEST(NetCli, ASettingTheServerDoesNotTakeShowsNoValue) {
    using Bytes = HostileServer::Bytes;
    HostileServer::Script script;
    script.answer = [](std::uint8_t code, const Bytes& value) -> std::optional<Bytes> {
        return code == 3 ? Bytes{1} : value;  // parity: none, whatever is asked
    };
    script.settingsLate = true;
    const ByteArray reply = *Module1::BuildFrame("01 03 02 00 EA");
    script.reply = [&](const Bytes&) { return Bytes(reply.begin(), reply.end()); };
    HostileServer server(script);
    const QString entry = QString("rfc2217://127.0.0.1:%1").arg(server.Port());
    for (const QStringList& how : {QStringList{}, QStringList{"--json"}}) {
        const Ran r =
            Velta(QStringList{"read", "temperature", "--port", entry, "--parity", "even"} + how);
        EXPECT_EQ(r.code, 4) << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("23.4")) << r.out.toStdString();
        EXPECT_TRUE((r.out + r.err)
                        .contains(QString("127.0.0.1:%1 does not take parity 3 (it answered 1)")
                                      .arg(server.Port())))
            << r.out.toStdString() << r.err.toStdString();
    }
}

TEST(NetCli, WatchRidesOutADeviceServerStoppedAndStartedAgain) {
    sim::SimModule module;
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    Ser2net server(module.SlavePath(), Ser2net::Kind::Rfc2217);
    ASSERT_TRUE(server.Start(&error)) << error;
    QTemporaryDir dir;
    const QString csv = dir.path() + "/log.csv";

    QProcess watching;
    watching.start(QStringLiteral(VELTA_PROGRAM),
                   {"watch", "--port", QString::fromStdString(server.Entry()), "--interval", "0.1",
                    "--timeout", "300", "--csv", csv});
    ASSERT_TRUE(watching.waitForStarted());
    QThread::msleep(700);
    server.Stop();
    QThread::msleep(1500);
    ASSERT_TRUE(server.Start(&error)) << error;
    QThread::msleep(2500);
    watching.terminate();  // SIGTERM ends it cleanly
    ASSERT_TRUE(watching.waitForFinished(5000));
    const std::string err = watching.readAllStandardError().toStdString();
    EXPECT_EQ(watching.exitCode(), 4) << err;

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "time,station,temperature,status");
    // Good rows, then gap rows with the reason, then good rows again. The SIGTERM may land
    // while a read waits: its row then says so, and it is the last.
    qsizetype end = lines.size();
    if (end > 1 && lines[end - 1].endsWith(",interrupted"))
        --end;
    QString kinds;
    for (qsizetype i = 1; i < end; ++i) {
        EXPECT_EQ(lines[i].count(','), 3) << lines[i].toStdString();
        const QChar kind = lines[i].endsWith(',') ? 'g' : 'x';
        if (kinds.isEmpty() || kinds.back() != kind)
            kinds += kind;
    }
    EXPECT_EQ(kinds, "gxg") << lines.join('\n').toStdString() << "\n" << err;
}

TEST(NetCli, WatchRidesOutAGatewayThatDropsTheConnection) {
    MbapServer gateway([](const MbapServer::Adu& request, int) {
        return MbapServer::Reply(request, {0x03, 0x02, 0x00, 0xEA});
    });
    gateway.DropAt(3);
    QTemporaryDir dir;
    const QString csv = dir.path() + "/log.csv";
    const Ran r = Velta({"watch", "--port", QString("mbtcp://127.0.0.1:%1").arg(gateway.Port()),
                         "--interval", "0.1", "--count", "8", "--timeout", "3000", "--csv", csv});
    // The drop is the run's port error, as through a device server.
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    // Said, with the gateway's address, and the connection made again at the next round.
    EXPECT_TRUE(r.err.contains(QString("127.0.0.1:%1").arg(gateway.Port()))) << r.err.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QString kinds;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QChar kind = lines[i].endsWith(',') ? 'g' : 'x';
        if (kinds.isEmpty() || kinds.back() != kind)
            kinds += kind;
    }
    // Good rows, the drop's gap row with its reason, good rows again.
    EXPECT_TRUE(kinds.startsWith('g') && kinds.contains('x') && kinds.endsWith('g'))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.join('\n').contains("closed the connection"))
        << lines.join('\n').toStdString();
}

TEST(NetCli, ScanBehindARawServerTriesOnlyTheStations) {
    sim::SimConfig c;
    c.stations = {2, 4};
    // Whole requests: a server that falls behind writes the requests it holds to the terminal
    // at once, which a module at line time takes for one frame of garbage.
    c.instant = true;
    sim::SimModule module(c);
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    Ser2net raw(module.SlavePath(), Ser2net::Kind::Raw);
    ASSERT_TRUE(raw.Start(&error)) << error;
    const Ran r = Velta(
        {"scan", "--port", QString::fromStdString(raw.Entry()), "--stations", "1-5", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray found = doc["modules"].toArray();
    ASSERT_EQ(found.size(), 2) << r.out.toStdString();
    for (int i = 0; i < 2; ++i) {
        const QJsonObject m = found[i].toObject();
        EXPECT_EQ(m["station"].toInt(), 2 + 2 * i);
        // The rate is the server's: never one the console did not set.
        EXPECT_TRUE(m["baud"].isNull()) << r.out.toStdString();
        EXPECT_TRUE(m["line"].isNull());
        EXPECT_EQ(m["line_set_by"].toString(), "server");
    }
    EXPECT_EQ(doc["candidates"].toInt(), 1);

    const Ran text =
        Velta({"scan", "--port", QString::fromStdString(raw.Entry()), "--stations", "4"});
    EXPECT_TRUE(text.err.contains("the line settings are the server's")) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("server's")) << text.out.toStdString();
    EXPECT_FALSE(text.out.contains("9600")) << text.out.toStdString();
}
