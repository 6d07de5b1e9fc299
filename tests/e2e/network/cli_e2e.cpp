// The command line on remote ports: velta --port rfc2217://... and tcp://... against ser2net
// on 127.0.0.1 in front of the simulated module.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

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

    // Nobody there any more: a port error, with the address.
    raw.Stop();
    r = Velta({"read", "temperature", "--port", QString::fromStdString(raw.Entry())});
    EXPECT_EQ(r.code, 4) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString("127.0.0.1:%1").arg(raw.Port()))) << r.err.toStdString();
    r = Velta({"read", "temperature", "--port", "rfc2217://127.0.0.1"});
    EXPECT_EQ(r.code, 4) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("远程串口地址无效")) << r.err.toStdString();
}
