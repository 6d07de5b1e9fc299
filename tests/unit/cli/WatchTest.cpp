// read and watch of several stations on a fake bus with its own clock: a silent station costs
// one time-out, a port that drops out gives gap rows and is opened again, the log keeps its
// columns.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "Cli.h"
#include "FakeBus.h"
#include "Registers.h"
#include "WatchSchedule.h"

namespace {

class WatchTest : public testing::Test {
protected:
    WatchTest() {
        for (int station : {1, 2, 3}) {
            FakeBus::Module m;
            m.registers[Registers::Temperature] = static_cast<std::uint16_t>(200 + station * 10);
            m.registers[Registers::Humidity] = 500;
            bus->modules[station] = m;
        }
    }

    BusRun Run(const std::vector<std::string>& args) { return RunOnBus(bus, args); }

    std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The CSV lines without their time field.
    std::vector<std::string> Untimed(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& line : Lines(path)) out.push_back(line.substr(line.find(',') + 1));
        return out;
    }

    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
    QTemporaryDir dir;
    std::string csv = dir.path().toStdString() + "/log.csv";
};

TEST_F(WatchTest, ReadStopsAtTheFirstKeyOfASilentStationAndSaysWhereItAsked) {
    bus->modules.erase(1);
    BusRun r = Run({"read", "temperature", "humidity", "station", "random_id"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(bus->requests, 1);
    EXPECT_EQ(r.out, "temperature  no answer\n");
    EXPECT_EQ(r.err, "velta: no answer from station 1 at 9600 8N1 on COM1; try 'velta scan'\n");

    // Each station of a list in turn; the silent one in between costs one request.
    bus->requests = 0;
    r = Run({"read", "temperature", "humidity", "--stations", "1-3", "--baud", "9600"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(bus->requests, 5);
    EXPECT_EQ(r.out,
              "1  temperature  no answer\n"
              "2  temperature  22 °C\n"
              "2  humidity     50 %RH\n"
              "3  temperature  23 °C\n"
              "3  humidity     50 %RH\n");
    EXPECT_NE(r.err.find("no answer from station 1 at 9600 8N1 on COM1"), std::string::npos);
}

TEST_F(WatchTest, OneRowPerStationPerRound) {
    const BusRun r = Run(
        {"watch", "temperature", "humidity", "--stations", "1-3", "--count", "2", "--csv", csv});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Untimed(csv), (std::vector<std::string>{"station,temperature,humidity,status",
                                                      "1,21,50,", "2,22,50,", "3,23,50,",
                                                      "1,21,50,", "2,22,50,", "3,23,50,"}));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7) << r.out;

    const BusRun j = Run({"watch", "--stations", "2,3", "--count", "1", "--json"});
    EXPECT_NE(j.out.find("\"station\":2,\"status\":\"ok\""), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"station\":3,\"status\":\"ok\""), std::string::npos) << j.out;
}

// The document of each reading, byte for byte as scripts have been reading it: a value, a key
// the module refuses, a station that keeps silent.
TEST_F(WatchTest, EachReadingIsOneJsonLine) {
    bus->modules.erase(1);
    bus->modules[2].strict = true;
    bus->modules[2].registers.erase(Registers::Humidity);
    const BusRun r =
        Run({"watch", "temperature", "humidity", "--stations", "1-3", "--count", "1", "--json"});
    EXPECT_EQ(r.code, 3);
    // Each reading's time is the clock's: the same "T" for all of them (no <regex>: GCC 12
    // warns inside it under the sanitizers).
    std::string untimed = r.out;
    const std::string key = R"("time":")";
    for (std::size_t at = untimed.find(key); at != std::string::npos;
         at = untimed.find(key, at + key.size() + 2)) {
        const std::size_t end = untimed.find('"', at + key.size());
        untimed.replace(at + key.size(), end - at - key.size(), "T");
    }
    // clang-format off
    EXPECT_EQ(untimed,
        R"({"reason":"no answer","station":1,"status":"no_answer","time":"T","values":{"temperature":{"reason":"no answer","status":"no_answer"}}})" "\n"
        R"({"reason":"humidity: illegal data address","station":2,"status":"refused","time":"T","values":{"humidity":{"reason":"illegal data address","status":"refused"},"temperature":{"raw":220,"text":"22","unit":"°C","value":22}}})" "\n"
        R"({"station":3,"status":"ok","time":"T","values":{"humidity":{"raw":500,"text":"50","unit":"%RH","value":50},"temperature":{"raw":230,"text":"23","unit":"°C","value":23}}})" "\n"
        "{\n"
        "    \"command\": \"watch\",\n"
        "    \"error\": {\n"
        "        \"exit_code\": 3,\n"
        "        \"kind\": \"refused\",\n"
        "        \"message\": \"refused by the module\"\n"
        "    }\n"
        "}\n");
    // clang-format on
}

// One silent station of ten: after the round that finds it silent it is asked every few
// rounds, and then only for as long as the others need, so the rounds stay near those of the
// nine alone.
TEST_F(WatchTest, ASilentStationCostsTheOthersAtMostAShortWaitARound) {
    for (int station = 1; station <= 10; ++station) {
        FakeBus::Module m;
        m.registers[Registers::Temperature] = static_cast<std::uint16_t>(200 + station);
        bus->modules[station] = m;
    }
    bus->modules.erase(5);
    const std::int64_t start9 = bus->now;
    ASSERT_EQ(Run({"watch", "--stations", "1-4,6-10", "--count", "20", "--interval", "0"}).code, 0);
    const std::int64_t nine = bus->now - start9;
    bus->writes.clear();
    const std::int64_t start = bus->now;
    const BusRun r = Run({"watch", "--stations", "1-10", "--count", "20", "--interval", "0",
                          "--timeout", "1000", "--csv", csv});
    EXPECT_EQ(r.code, 2);
    // The first round waits the whole time-out for it; every later one costs little.
    const std::int64_t ten = bus->now - start - 1000000;
    EXPECT_LE(static_cast<double>(ten), 1.15 * static_cast<double>(nine)) << ten << " " << nine;
    const auto asked5 = std::count_if(bus->writes.begin(), bus->writes.end(),
                                      [](const auto& w) { return w.bytes[0] == 5; });
    EXPECT_EQ(asked5, 4);  // rounds 1, 6, 11 and 16
    const std::vector<std::string> lines = Untimed(csv);
    ASSERT_EQ(lines.size(), 201u);
    for (std::size_t i = 5; i < lines.size(); i += 10)
        EXPECT_EQ(lines[i].rfind("5,,no answer", 0), 0u) << lines[i];
}

TEST_F(WatchTest, ADropGivesGapRowsAndThePortIsOpenedAgainWithBackOff) {
    // Gone from 1.5 s to 20 s: the round at 2 s meets it going, those at 3, 4, 6, 10 and 15 s
    // find it gone, the one at 20 s opens it.
    bus->outages = {{1500000, 20000000}};
    const BusRun r = Run({"watch", "--stations", "1,3", "--count", "9", "--csv", csv});
    EXPECT_EQ(r.code, 4) << r.err;
    const std::vector<std::string> lines = Untimed(csv);
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[3], "1,21,");
    EXPECT_EQ(lines[5], "1,,port error: no such device");
    EXPECT_EQ(lines[6], "3,,port error: no such device");
    for (std::size_t i = 7; i < 17; ++i)
        EXPECT_NE(lines[i].find(",,cannot open COM1 (/dev/fake1): no such device"),
                  std::string::npos)
            << lines[i];
    EXPECT_EQ(lines[17], "1,21,");
    EXPECT_EQ(lines[18], "3,23,");
    // Tried at every round first, then less and less often, never more than 5 s apart.
    std::vector<std::int64_t> opens;
    for (auto t : bus->openedAt) opens.push_back(t / 100000);
    EXPECT_EQ(opens, (std::vector<std::int64_t>{0, 30, 40, 60, 100, 150, 200}));
    EXPECT_NE(r.err.find("COM1 is back"), std::string::npos) << r.err;
}

TEST_F(WatchTest, GivesUpAfterSoLongWithoutAReading) {
    bus->outages = {{500000, 1000000000}};
    const BusRun r = Run({"watch", "--give-up", "12", "--csv", csv});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("no reading for 12 s; giving up"), std::string::npos) << r.err;
    EXPECT_GE(bus->now, 12000000);
    EXPECT_LT(bus->now, 13000000);
    // Every row whole: the header, one good row, then gaps.
    const std::vector<std::string> lines = Lines(csv);
    ASSERT_GE(lines.size(), 4u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 3) << lines[i];
}

TEST_F(WatchTest, ALogWithOtherColumnsIsRefusedAndLeftAsItWas) {
    std::ofstream(csv) << "time,temperature\n2026-01-01T00:00:00.000+00:00,25\n";
    BusRun r = Run({"watch", "--count", "1", "--csv", csv});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("has other columns"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(csv),
              (std::vector<std::string>{"time,temperature", "2026-01-01T00:00:00.000+00:00,25"}));
    EXPECT_TRUE(bus->writes.empty());

    // The same columns append.
    std::remove(csv.c_str());
    ASSERT_EQ(Run({"watch", "--count", "1", "--csv", csv}).code, 0);
    ASSERT_EQ(Run({"watch", "--count", "2", "--csv", csv}).code, 0);
    EXPECT_EQ(Untimed(csv),
              (std::vector<std::string>{"station,temperature,status", "1,21,", "1,21,", "1,21,"}));
}

}  // namespace

namespace {

// An output as a publisher would be: it keeps what it is handed, and may end the watch.
struct Recorder : cli::WatchOutput {
    std::vector<cli::Reading> taken;
    std::size_t endAt = 0;  // ends the watch at this reading (1-based); 0 never
    std::optional<int> Take(const cli::Reading& r) override {
        taken.push_back(r);
        if (endAt != 0 && taken.size() == endAt)
            return cli::kNotRecorded;
        return std::nullopt;
    }
};

TEST_F(WatchTest, OneScheduleFeedsEveryOutputAndAnyOutputCanEndIt) {
    std::ostringstream out, err;
    std::istringstream in;
    cli::Context ctx{cli::Io{out, err, in}, {bus, bus->Clock(), bus->Sleep()}, {}, {}};
    ctx.opt.port = "COM1";
    ctx.opt.intervalS = 2;
    std::string error;
    auto session = cli::Session::Resolve(ctx, &error);
    ASSERT_TRUE(session && session->Open(ctx.opt.line, &error)) << error;
    const std::vector<const Parameters::Row*> rows = {Parameters::Find("temperature"),
                                                      Parameters::Find("humidity")};

    Recorder all, picky;
    picky.endAt = 5;
    cli::WatchSchedule schedule(ctx, *session, rows, {1, 2}, {&all, &picky});
    // Stepped by hand, as a service that keeps several lines does: one round, then its due time.
    const std::int64_t start = bus->now;
    ASSERT_TRUE(schedule.Round());
    EXPECT_EQ(schedule.DueUs(), start + 2'000'000);
    ASSERT_EQ(all.taken.size(), 2u);
    EXPECT_EQ(all.taken[1].station, 2);
    EXPECT_EQ(all.taken[1].raw, (std::vector<std::optional<std::uint16_t>>{220, 500}));
    EXPECT_EQ(all.taken[1].fields, (std::vector<std::string>{"22", "50"}));

    // Run goes on from there; the second output ends it at its fifth reading, at once.
    EXPECT_EQ(schedule.Run(), cli::kNotRecorded);
    EXPECT_EQ(all.taken.size(), 5u);
    EXPECT_EQ(picky.taken.size(), 5u);
    EXPECT_EQ(all.taken[4].station, 1);
}

}  // namespace
