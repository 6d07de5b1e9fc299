// velta on mbtcp:// against pymodbus: through a pymodbus gateway in front of a simulated bus
// every command gives what it gives on the serial line; against a pymodbus server of its own
// registers, the values it holds; a silent station is the gateway's exception 0B.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "PyPeer.h"
#include "SimModule.h"
#include "VeltaProcess.h"

namespace {

using velta_test::Ran;
using velta_test::RunVelta;

sim::SimConfig Bus() {
    sim::SimConfig c;
    c.stations = {1, 2};
    c.temperature = -123;
    c.randomId = 0x4D2;
    c.instant = true;
    return c;
}

// The document without what names the port or the moment.
QJsonValue WithoutPlace(const QJsonValue& v) {
    static const QStringList kPlace = {"port", "device",   "line",         "line_set_by",
                                       "baud", "parity",   "stop_bits",    "elapsed_ms",
                                       "time", "sent_pdu", "received_pdu", "report"};
    if (v.isArray()) {
        QJsonArray a;
        for (const QJsonValue& e : v.toArray()) a.append(WithoutPlace(e));
        return a;
    }
    if (!v.isObject())
        return v;
    QJsonObject o;
    const QJsonObject in = v.toObject();
    for (auto it = in.begin(); it != in.end(); ++it)
        if (!kPlace.contains(it.key()))
            o[it.key()] = WithoutPlace(it.value());
    return o;
}

QJsonValue Doc(const Ran& r) {
    return WithoutPlace(QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object());
}

class ThroughPymodbus : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(line.Start(&error)) << error;
        ASSERT_TRUE(behind.Start(&error)) << error;
        gateway = std::make_unique<PyPeer>(
            std::vector<std::string>{"serve", "--forward", behind.SlavePath()});
        ASSERT_GT(gateway->Port(), 0) << "pymodbus did not start";
    }

    // The same command on the serial line and through the gateway: the same result. The
    // gateway's own wait for a silent station is 2 s: velta waits longer.
    void Same(std::vector<std::string> args, int code, std::vector<std::string> onTcp = {}) {
        std::vector<std::string> serial = args, tcp = args;
        serial.insert(serial.end(), {"--port", line.SlavePath(), "--json"});
        tcp.insert(tcp.end(), {"--port", gateway->Entry(), "--json", "--timeout", "4000"});
        if (!onTcp.empty())
            tcp = onTcp;
        const Ran a = RunVelta(serial), b = RunVelta(tcp);
        EXPECT_EQ(a.code, code) << args[0] << ": " << a.err;
        EXPECT_EQ(b.code, code) << args[0] << ": " << b.err;
        EXPECT_EQ(Doc(a), Doc(b)) << a.out << "\n---\n" << b.out;
    }

    sim::SimModule line{Bus()};
    sim::SimModule behind{Bus()};
    std::unique_ptr<PyPeer> gateway;
};

TEST_F(ThroughPymodbus, EveryCommandGivesWhatItGivesOnTheLine) {
    Same({"read"}, 0);
    Same({"read", "temperature", "random_id", "--stations", "1,2"}, 0);
    Same({"set", "temperature_offset=-1.5", "update_time=3"}, 0);
    Same({"raw", "02 03 00 21 00 01"}, 0);
    // The module's own refusal stays the module's: exception 02 from the module, passed on.
    Same({"raw", "01 03 01 00 00 01"}, 3);
    Same({"scan", "--stations", "1-3", "--bauds", "9600"}, 0);
    Same({"watch", "temperature", "--stations", "1,2", "--count", "2", "--interval", "0"}, 0);
    // A change of station with the restart: the module is checked again at its new one.
    Same({"set", "station=7", "--restart", "--station", "2"}, 0);
    Same({"read", "station", "random_id", "--station", "7"}, 0);

    QTemporaryDir dir;
    const std::string plan = dir.filePath("plan.ini").toStdString();
    std::ofstream(plan) << "station_from = 20\nupdate_time = 5\n";
    // Each its own report: the two modules have the same ID.
    const auto report = [&](const char* name) { return dir.filePath(name).toStdString(); };
    Same({"provision", plan, "--report", report("a.csv"), "--once"}, 0,
         {"provision", plan, "--report", report("b.csv"), "--once", "--port", gateway->Entry(),
          "--json", "--timeout", "4000"});
}

TEST_F(ThroughPymodbus, ASilentStationIsTheGatewaysExceptionNotARefusal) {
    Ran r = RunVelta(
        {"read", "temperature", "--station", "9", "--port", gateway->Entry(), "--timeout", "4000"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("the station did not respond to the gateway (exception 0B)"),
              std::string::npos)
        << r.out;
    r = RunVelta(
        {"read", "--station", "9", "--port", gateway->Entry(), "--json", "--timeout", "4000"});
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(doc["line_set_by"].toString(), "server");
    // One request told the station is not there; the other keys were not asked.
    EXPECT_EQ(doc["values"].toArray()[0].toObject()["status"].toString(), "no_answer") << r.out;
}

TEST(ServerSetLine, ALineChangeWithRestartIsRefusedBeforeAnythingIsSent) {
    // Nobody listens on port 1: a usage error (exit 1), not a port error, says nothing was
    // tried.
    for (const char* port : {"mbtcp://127.0.0.1:1", "tcp://127.0.0.1:1"}) {
        const Ran r = RunVelta({"set", "baud=19200", "--restart", "--port", port});
        EXPECT_EQ(r.code, 1) << port << ": " << r.err;
        EXPECT_NE(r.err.find("cannot be verified through it"), std::string::npos) << r.err;
    }
    // Without --restart, or a key that keeps the line, it goes to the port.
    EXPECT_EQ(RunVelta({"set", "baud=19200", "--port", "mbtcp://127.0.0.1:1"}).code, 4);
    EXPECT_EQ(RunVelta({"set", "update_time=5", "--restart", "--port", "mbtcp://127.0.0.1:1"}).code,
              4);
}

TEST(PlainPymodbus, ReadsAndWritesTheRegistersItHolds) {
    PyPeer server({"serve", "--registers"});
    ASSERT_GT(server.Port(), 0);
    Ran r = RunVelta({"read", "temperature", "random_id", "--port", server.Entry(), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray values =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["values"].toArray();
    EXPECT_EQ(values[0].toObject()["value"].toDouble(), 21.5) << r.out;
    EXPECT_EQ(values[1].toObject()["value"].toInt(), 0x5A5A) << r.out;

    r = RunVelta({"set", "temperature_offset=-0.7", "--port", server.Entry()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    r = RunVelta({"read", "temperature_offset", "--port", server.Entry()});
    EXPECT_NE(r.out.find("-0.7"), std::string::npos) << r.out;
    // Beyond its registers pymodbus refuses: the server's exception 02, a refusal.
    r = RunVelta({"raw", "01 03 02 00 00 01", "--port", server.Entry()});
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_NE(r.out.find("illegal data address"), std::string::npos) << r.out;
}

}  // namespace
