// velta scan on a fake bus with its own clock: every station of a list that answers, each
// silent one given a wait learned from those that answered, a late answer asked again, and a
// reply that belongs to another line setting not taken for a module there.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>

#include "Cli.h"
#include "FakeBus.h"
#include "Registers.h"

namespace {

struct Result : BusRun {
    QJsonObject Json() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }
    // station -> ID of every module reported, with the line it was found at.
    std::map<int, std::pair<int, std::string>> Modules() const {
        std::map<int, std::pair<int, std::string>> m;
        for (const auto& v : Json()["modules"].toArray()) {
            const QJsonObject o = v.toObject();
            m[o["station"].toInt()] = {o["id"].toInt(), o["line"].toString().toStdString()};
        }
        return m;
    }
};

class ScanTest : public testing::Test {
protected:
    void Module(int station, std::int64_t turnaroundUs = 2000, int baud = 9600) {
        FakeBus::Module m;
        m.registers[Registers::Temperature] = static_cast<std::uint16_t>(200 + station);
        m.registers[Registers::StationAddress] = static_cast<std::uint16_t>(station);
        m.registers[Registers::RandomId] = static_cast<std::uint16_t>(1000 + station);
        m.turnaroundUs = turnaroundUs;
        m.baud = baud;
        bus->modules[station] = m;
    }

    Result Run(std::vector<std::string> args) {
        args.push_back("--json");
        return {RunOnBus(bus, args)};
    }

    // Stations asked, in order.
    std::vector<int> Asked() const {
        std::vector<int> s;
        for (const auto& w : bus->writes) s.push_back(w.bytes[0]);
        return s;
    }

    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
};

TEST_F(ScanTest, ReportsEveryStationOfTheListAndNeverAsksStationZero) {
    for (int s : {1, 5, 9}) Module(s);
    const Result r = Run({"scan", "--stations", "1-10", "--bauds", "19200,9600"});
    ASSERT_EQ(r.code, 0) << r.err;
    using M = std::map<int, std::pair<int, std::string>>;
    EXPECT_EQ(r.Modules(),
              (M{{1, {1001, "9600 8N1"}}, {5, {1005, "9600 8N1"}}, {9, {1009, "9600 8N1"}}}));
    const QJsonObject first = r.Json()["modules"].toArray()[0].toObject();
    EXPECT_EQ(first["temperature"].toObject()["value"].toDouble(), 20.1);
    EXPECT_EQ(first["port"].toString(), "COM1");
    const auto asked = Asked();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0), 0);
    // Ten stations at each rate, then the ID of each module found: its temperature came with
    // its address.
    EXPECT_EQ(asked.size(), 10u + 10u + 3u) << testing::PrintToString(asked);
}

// A module that refuses to read its temperature and its address in one request is still found,
// asked for each on its own; one that refuses its temperature alone shows none.
TEST_F(ScanTest, AModuleThatRefusesThePairIsAskedForItsAddressAlone) {
    Module(2);
    Module(4);
    bus->modules[4].strict = true;
    bus->modules[4].registers.erase(Registers::Temperature);
    Module(6);
    const Result r = Run({"scan", "--stations", "1-8", "--bauds", "9600"});
    ASSERT_EQ(r.code, 0) << r.err;
    using M = std::map<int, std::pair<int, std::string>>;
    EXPECT_EQ(r.Modules(),
              (M{{2, {1002, "9600 8N1"}}, {4, {1004, "9600 8N1"}}, {6, {1006, "9600 8N1"}}}))
        << r.out;
    std::map<int, QJsonValue> temperature;
    for (const auto& v : r.Json()["modules"].toArray())
        temperature[v.toObject()["station"].toInt()] = v.toObject()["temperature"];
    EXPECT_EQ(temperature[2].toObject()["value"].toDouble(), 20.2);
    EXPECT_TRUE(temperature[4].isNull()) << r.out;
    EXPECT_EQ(temperature[6].toObject()["value"].toDouble(), 20.6);

    // The station-0 probe of a module that refuses the pair.
    bus = std::make_shared<FakeBus>();
    Module(3);
    bus->modules[3].strict = true;
    bus->modules[3].registers.erase(Registers::Temperature);
    const Result probe = Run({"scan", "--bauds", "9600"});
    ASSERT_EQ(probe.code, 0) << probe.err;
    EXPECT_EQ(probe.Modules(), (M{{3, {1003, "9600 8N1"}}})) << probe.out;
}

TEST_F(ScanTest, SilentStationsWaitOnlyAsLongAsTheAnsweringModulesNeed) {
    // At 9600 a request and the first reply byte take 9.4 ms; before any module answered a
    // station is allowed 20 ms more, after it 2 ms turnaround, half again and 2 ms.
    struct Case {
        int baud;
        std::int64_t perSilentUs;
    };
    for (const Case c : {Case{9600, 15500}, Case{115200, 6500}}) {
        bus = std::make_shared<FakeBus>();
        Module(1, 2000, c.baud);
        const Result r = Run({"scan", "--stations", "1-247", "--bauds", std::to_string(c.baud)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.Modules().size(), 1u);
        const double ms = r.Json()["elapsed_ms"].toDouble();
        std::cout << c.baud << ": 1-247 in " << ms << " ms\n";
        // And after the last, one time-out for the replies still on their way.
        EXPECT_LE(ms, (246 * c.perSilentUs + 1000 * 20) / 1000.0 + 1000) << c.baud;
    }
}

// What the window waits for a probe's reply at each rate the scan tries, in ms from the moment
// the probe is handed to the port.
struct WindowWait {
    int baud, ms;
};
constexpr WindowWait kWindowWaits[] = {{115200, 100}, {57600, 100}, {38400, 100}, {19200, 100},
                                       {9600, 100},   {4800, 100},  {2400, 150},  {1200, 300}};

// After the last request of a line setting, replies are awaited as long as the window gives a
// candidate, not the whole time-out, unless one is given.
TEST_F(ScanTest, ASilentPortCostsTheWindowsWaitAtEachLineSetting) {
    const Result quick = Run({"scan", "--port", "COM1"});
    EXPECT_EQ(quick.code, 2);
    const double settings = quick.Json()["candidates"].toDouble();
    EXPECT_EQ(settings, std::size(kWindowWaits));
    int windowMs = 0;
    for (const WindowWait& w : kWindowWaits) windowMs += w.ms;
    EXPECT_LE(quick.Json()["elapsed_ms"].toDouble(), windowMs + settings) << quick.out;
    const Result given = Run({"scan", "--port", "COM1", "--timeout", "1000"});
    EXPECT_GE(given.Json()["elapsed_ms"].toDouble(), settings * 1000) << given.out;
}

// The slowest module the window finds at each rate (its reply's first byte in just before the
// window's wait ends) is found by the probe, at its own rate.
TEST_F(ScanTest, TheProbeFindsAtEveryRateTheSlowestModuleTheWindowFinds) {
    for (const WindowWait& w : kWindowWaits) {
        bus = std::make_shared<FakeBus>();
        const std::int64_t firstByteUs = FakeBus::LineUs(8 + 1, w.baud);
        Module(7, std::int64_t{w.ms} * 1000 - firstByteUs - 500, w.baud);
        const Result r = Run({"scan", "--port", "COM1"});
        using M = std::map<int, std::pair<int, std::string>>;
        EXPECT_EQ(r.Modules(), (M{{7, {1007, std::to_string(w.baud) + " 8N1"}}})) << w.baud;
    }
}

// On a line that loses frames a module can stay silent once: a second pass asks the silent
// ones again.
TEST_F(ScanTest, ASecondPassFindsAModuleWhoseRequestWasLost) {
    for (bool second : {false, true}) {
        bus = std::make_shared<FakeBus>();
        Module(2);
        Module(5);
        bus->modules[5].deaf = 1;
        std::vector<std::string> args = {"scan", "--stations", "1-8", "--bauds", "9600"};
        if (second)
            args.push_back("--second-pass");
        const Result r = Run(args);
        EXPECT_EQ(r.Modules().count(5), second ? 1u : 0u) << r.out;
        EXPECT_EQ(r.Modules().count(2), 1u);
    }
}

TEST_F(ScanTest, ALateAnswerIsAskedAgainWithTheFullTimeout) {
    Module(2);
    Module(6, 40000);  // slower than what module 2 taught
    const Result r = Run({"scan", "--stations", "1-8", "--bauds", "9600"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.Modules().size(), 2u);
    EXPECT_EQ(r.Modules().count(6), 1u) << r.out;

    // The probe on station 0: the late reply comes within the wait after the last request.
    bus = std::make_shared<FakeBus>();
    Module(3, 25000);
    const Result probe = Run({"scan", "--bauds", "19200,9600,4800"});
    ASSERT_EQ(probe.code, 0) << probe.err;
    using M = std::map<int, std::pair<int, std::string>>;
    EXPECT_EQ(probe.Modules(), (M{{3, {1003, "9600 8N1"}}}));
}

// A silent station waits to the microsecond what module 2 taught (its 2 ms turnaround, a
// quarter again and 0.5 ms): a module whose reply begins just inside that wait, or just after
// it, is found all the same.
TEST_F(ScanTest, AModuleAtTheEdgeOfTheLearnedWaitIsFound) {
    for (const int baud : {9600, 115200}) {
        for (const std::int64_t turnaroundUs : {2900, 3000, 3100, 3600, 4500}) {
            SCOPED_TRACE(std::to_string(baud) + " " + std::to_string(turnaroundUs));
            bus = std::make_shared<FakeBus>();
            Module(2, 2000, baud);
            Module(6, turnaroundUs, baud);
            const Result r = Run({"scan", "--stations", "1-8", "--bauds", std::to_string(baud)});
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.Modules().size(), 2u) << r.out;
        }
    }
}

TEST_F(ScanTest, EveryModuleThatAnswersWithinTheTimeoutIsFoundInStationOrder) {
    // 2 answers during the next station's wait; 5, the last, long after its short wait and
    // one more: both within the time-out, as on a loaded machine or behind a slow server.
    Module(2, 40000);
    Module(4);
    Module(5, 70000);
    const Result r = Run({"scan", "--stations", "1-5", "--bauds", "9600"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<int> stations;
    for (const auto& m : r.Json()["modules"].toArray())
        stations.push_back(m.toObject()["station"].toInt());
    EXPECT_EQ(stations, (std::vector<int>{2, 4, 5})) << r.out;
}

TEST_F(ScanTest, AReplyCarriedIntoTheNextLineSettingIsNotAModuleThere) {
    // Slower than the time-out, so that its reply to the probe at 9600 comes while 4800 is
    // asked: the probe there takes it, the ID read at 4800 gets nothing, and 4800 is not
    // reported.
    Module(3, 70000);
    const Result r = Run({"scan", "--bauds", "9600,4800", "--timeout", "50", "--verbose"});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_TRUE(r.Modules().empty()) << r.out;
    EXPECT_NE(r.err.find("COM1 4800 8N1: station 3 answered, but not its ID (no answer)"),
              std::string::npos)
        << r.err;
}

TEST_F(ScanTest, PortsThatDoNotOpenAreSkippedWithTheirReason) {
    bus->present = {1, 2};
    bus->refused[2] = {serial::PortError::Busy, ""};
    Module(1);
    Result r = Run({"scan", "--ports", "1-3", "--bauds", "9600", "--stations", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray skipped = r.Json()["skipped"].toArray();
    ASSERT_EQ(skipped.size(), 2);
    EXPECT_EQ(skipped[0].toObject()["port"].toString(), "COM3");
    EXPECT_EQ(skipped[0].toObject()["reason"].toString(), "no such port");
    EXPECT_EQ(skipped[1].toObject()["port"].toString(), "COM2");
    EXPECT_EQ(skipped[1].toObject()["reason"].toString(), "held by another program");

    // scan --port: that one port only.
    bus->writes.clear();
    r = Run({"scan", "--port", "COM1", "--bauds", "9600", "--stations", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.Modules().size(), 1u);
    EXPECT_TRUE(r.Json()["skipped"].toArray().isEmpty());

    // Every port failed: a port error.
    bus->refused[1] = {serial::PortError::Gone, ""};
    r = Run({"scan", "--ports", "1,2", "--bauds", "9600"});
    EXPECT_EQ(r.code, 4) << r.out;
}

}  // namespace
