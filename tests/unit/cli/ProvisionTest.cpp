// provision and set --restart against simulated modules on one fake line: which station a
// module gets, when a module counts as seen before, and what the report holds at each ending.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "Cli.h"
#include "FakePComm.h"
#include "Global.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"
#include "SimDevice.h"

namespace {

// Modules on one line, answering at once; the clock moves only by the waits.
class SimLine : public FakePComm {
public:
    std::int64_t nowUs = 0;
    std::vector<std::unique_ptr<sim::SimDevice>> modules;
    std::set<long> refusedRates;  // rates the port does not take
    // Sees every request before the modules do; false drops it unanswered.
    std::function<bool(const ByteArray&)> onRequest;
    // The adapter pulled out: writes fail as gone, and so do this many opens after it.
    bool unplugged = false;
    int opensWhileGone = 0;
    // The entry behind the port, when not the fake's device.
    std::string entry;

    std::string sio_portpath(int port) override {
        return entry.empty() ? FakePComm::sio_portpath(port) : entry;
    }

    SimLine() { open.clear(); }

    sim::SimDevice& Add(std::uint8_t station, std::uint16_t id) {
        sim::SimConfig c;
        c.station = station;
        c.randomId = id;
        modules.push_back(std::make_unique<sim::SimDevice>(c, [this] { return nowUs / 1000; }));
        return *modules.back();
    }

    int sio_ioctl(int port, int baud, int mode) override {
        const long rate = Global::GetBaudRate(baud);
        if (refusedRates.count(rate)) {
            failure = {serial::PortError::BadSetting, "rate refused"};
            return serial::SIO_BADPARM;
        }
        const int r = FakePComm::sio_ioctl(port, baud, mode);
        if (r == serial::SIO_OK)
            rate_ = rate;
        return r;
    }

    int sio_open(int port) override {
        if (unplugged && opensWhileGone-- > 0) {
            failure = {serial::PortError::Gone, "no such device"};
            return serial::SIO_OPENFAIL;
        }
        unplugged = false;
        return FakePComm::sio_open(port);
    }

    int sio_write(int port, const std::uint8_t* buf, int len) override {
        if (unplugged) {
            failure = {serial::PortError::Gone, "no such device"};
            return serial::SIO_GONE;
        }
        const int r = FakePComm::sio_write(port, buf, len);
        const ByteArray frame(buf, buf + len);
        if (r != len || (onRequest && !onRequest(frame)))
            return r;
        std::optional<ByteArray> line;
        for (auto& m : modules) {
            if (m->BaudRate() != rate_)
                continue;
            const auto reply = m->Handle(frame);
            if (!reply)
                continue;
            // Two modules answering at once: the line carries both, a frame of neither.
            if (line)
                for (std::size_t i = 0; i < line->size() && i < reply->size(); ++i)
                    (*line)[i] &= (*reply)[i];
            else
                line = reply;
        }
        if (line)
            QueueRead(port, *line);
        return r;
    }

    int sio_wait(int port, int timeoutMs) override {
        if (unplugged) {
            failure = {serial::PortError::Gone, "no such device"};
            return serial::SIO_GONE;
        }
        const int r = FakePComm::sio_wait(port, timeoutMs);
        if (r == 0)
            nowUs += static_cast<std::int64_t>(timeoutMs) * 1000;
        return r;
    }

private:
    long rate_ = 9600;
};

struct Result {
    int code;
    std::string out, err;
};

class Provision : public testing::Test {
protected:
    std::shared_ptr<SimLine> line = std::make_shared<SimLine>();
    QTemporaryDir dir;
    std::string report = dir.path().toStdString() + "/report.csv";

    std::string Plan(const std::string& text) {
        const std::string path = dir.path().toStdString() + "/plan.ini";
        std::ofstream(path) << text;
        return path;
    }

    Result Velta(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.end(), {"--port", "COM1"});
        std::ostringstream out, err;
        std::istringstream in(input);
        cli::Environment env;
        env.api = line;
        env.clock = [l = line] { return l->nowUs; };
        env.sleep = [](int) {};
        const int code = cli::Run(args, cli::Io{out, err, in}, env);
        return {code, out.str(), err.str()};
    }

    Result Provision1(const std::string& plan, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"provision", plan, "--report", report, "--once"};
        args.insert(args.end(), more.begin(), more.end());
        return Velta(args);
    }

    std::vector<std::string> Rows() const {
        std::ifstream in(report);
        std::vector<std::string> rows;
        for (std::string l; std::getline(in, l);) rows.push_back(l);
        if (!rows.empty())
            rows.erase(rows.begin());  // the header
        return rows;
    }

    // A row's fields after its time.
    static std::string Fields(const std::string& row) { return row.substr(row.find(',') + 1); }
};

TEST_F(Provision, NeverGivesAStationTwice) {
    const std::string plan = Plan("station_from = 246\n");
    line->Add(1, 0x0101);
    ASSERT_EQ(Provision1(plan).code, 0);
    line->modules.clear();
    line->Add(1, 0x0102);
    ASSERT_EQ(Provision1(plan).code, 0);
    EXPECT_EQ(line->modules[0]->Station(), 247);

    // The count has run out: a third module is left as it is.
    line->modules.clear();
    line->Add(1, 0x0103);
    const Result r = Provision1(plan);
    EXPECT_EQ(r.code, cli::kTaken) << r.out << r.err;
    EXPECT_EQ(line->modules[0]->Station(), 1);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Fields(rows[0]), "257,ok,1,246");
    EXPECT_EQ(Fields(rows[1]), "258,ok,1,247");
    EXPECT_EQ(Fields(rows[2]), "259,no station address is left to give,1,");
}

TEST_F(Provision, AStationCountsAsTakenOnceItsWriteWasEchoed) {
    const std::string plan = Plan("station_from = 10\nupdate_time = 5\n");
    // Rows of runs that ended after the station was written: not verified, killed before
    // the row was completed, and one whose station write was never echoed.
    std::ofstream(report) << "time,id,result,station_old,station_new,update_time_old,"
                             "update_time_new\n"
                             "t,4096,restart: no answer,1,10,1,5\n"
                             "t,4097,started,1,11,1,5\n"
                             "t,4098,set station: no answer,1,,1,5\n";
    line->Add(1, 0x2000);
    // The restart goes unanswered: the station is written, the module not verified.
    line->onRequest = [](const ByteArray& f) { return !(f[1] == 0x06 && f[3] == 0x25); };
    Result r = Provision1(plan);
    EXPECT_EQ(r.code, cli::kNoAnswer) << r.out << r.err;
    EXPECT_EQ(Fields(Rows().back()), "8192,restart: no answer,1,12,1,5");

    line->modules.clear();
    line->onRequest = nullptr;
    line->Add(1, 0x2001);
    r = Provision1(plan);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "module 1: ID 8193: ok (station 13, 9600 8N1)\n");
}

// A write of register reg that the module takes without its echo reaching velta.
std::function<bool(const ByteArray&)> EchoLost(SimLine& line, std::uint16_t reg) {
    return [&line, reg](const ByteArray& f) {
        if (f[1] != 0x06 || f[2] != reg >> 8 || f[3] != (reg & 0xFF))
            return true;
        line.modules[0]->Handle(f);
        return false;
    };
}

TEST_F(Provision, TheRowNamesEveryValueOnTheDiskBeforeTheFirstWrite) {
    line->Add(1, 0x1234);
    std::vector<std::string> atFirstWrite;
    line->onRequest = [&](const ByteArray& f) {
        if (f[1] == 0x06 && atFirstWrite.empty())
            atFirstWrite = Rows();
        return true;
    };
    ASSERT_EQ(Provision1(Plan("station_from = 10\nupdate_time = 5\n")).code, 0);
    ASSERT_EQ(atFirstWrite.size(), 1u);
    EXPECT_EQ(Fields(atFirstWrite[0]), "4660,unconfirmed,1,10,1,5");
    EXPECT_EQ(Fields(Rows()[0]), "4660,ok,1,10,1,5");
}

TEST_F(Provision, AWriteWithoutEchoMayHaveBeenWrittenAndItsStationIsTaken) {
    const std::string plan = Plan("station_from = 10\nupdate_time = 5\n");
    const struct {
        std::uint16_t reg;  // whose echo is lost
        std::string row;
        int station;  // the module's stored station after the run
    } cases[] = {
        {Registers::StationAddress, "4660,set station: no echo: may have been written,1,10,1,5",
         10},
        // The station's write never went out after it: the row names only what may be held.
        {Registers::UpdateTime, "4660,set update_time: no echo: may have been written,1,,1,5", 1},
    };
    for (const auto& c : cases) {
        std::remove(report.c_str());
        line->modules.clear();
        line->Add(1, 0x1234);
        line->onRequest = EchoLost(*line, c.reg);
        const Result r = Provision1(plan);
        EXPECT_EQ(r.code, cli::kNoAnswer) << r.err;
        EXPECT_EQ(Fields(Rows().back()), c.row);
        EXPECT_EQ(line->modules[0]->Read(Registers::StationAddress), c.station);

        // The next module never gets a station a row names.
        line->modules.clear();
        line->onRequest = nullptr;
        line->Add(1, 0x1235);
        ASSERT_EQ(Provision1(plan).code, 0);
        EXPECT_EQ(line->modules[0]->Station(), c.station == 10 ? 11 : 10);
    }
}

TEST_F(Provision, ARowCutShortIsShownAndItsModuleReadBack) {
    const std::string header =
        "time,id,result,station_old,station_new,update_time_old,update_time_new\n";
    const std::string plan = Plan("station_from = 10\nupdate_time = 5\n");
    const auto write = [](sim::SimDevice& m, int station, const char* key, std::uint16_t v) {
        m.Handle(Requests::Frame(
            Requests::WriteOf(*Parameters::Find(key), static_cast<std::uint8_t>(station), v)));
    };
    // Killed after both writes went out, before the restart: it answers at 1 and holds 10 for
    // its next start.
    write(line->Add(1, 0x1234), 1, "update_time", 5);
    write(*line->modules[0], 1, "station", 10);
    // Killed before its station's write went out.
    write(line->Add(2, 0x1235), 2, "update_time", 5);
    std::ofstream(report) << header << "t0,4660,unconfirmed,1,10,1,5\n"
                          << "t1,4661,unconfirmed,2,11,1,5\n";
    const std::string shown[] = {
        "velta: the row of module ID 4660 (t0) was cut short: the module may hold station 10 "
        "(was 1), update_time 5 (was 1); its station counts as taken\n",
        "velta: the row of module ID 4661 (t1) was cut short: the module may hold station 11 "
        "(was 2), update_time 5 (was 1); its station counts as taken\n"};

    // --once cannot ask: it shows the rows (the module at 1 is one of them: not set up again).
    Result r = Velta({"provision", plan, "--report", report, "--once"});
    for (const auto& s : shown) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    EXPECT_EQ(r.code, cli::kTaken) << r.err;

    r = Velta({"provision", plan, "--report", report}, "\n\nq\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "module ID 4660: read back after a cut: holds the plan (at station 1, 9600 8N1)\n"
              "module ID 4661: read back after a cut: holds part of the plan (at station 2, 9600 "
              "8N1)\n");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Fields(rows[0]),
              "4660,\"read back after a cut: holds the plan (at station 1, 9600 8N1)\",1,10,1,5");
    // Its station never landed: the row no longer names it.
    EXPECT_EQ(Fields(rows[1]),
              "4661,\"read back after a cut: holds part of the plan (at station 2, 9600 8N1)\",2,,"
              "1,5");
    // Complete now: not shown again.
    r = Velta({"provision", plan, "--report", report}, "q\n");
    EXPECT_EQ(r.err.find("cut short"), std::string::npos) << r.err;
}

TEST_F(Provision, ALineChangeThroughAPortWhoseServerSetsTheLineIsRefusedBeforeAnything) {
    line->Add(1, 0x1234);
    for (const std::string entry : {"tcp://127.0.0.1:9", "mbtcp://127.0.0.1"}) {
        line->entry = entry;
        const Result r = Provision1(Plan("update_time = 5\nbaud = 19200\n"));
        EXPECT_EQ(r.code, cli::kUsage) << entry << r.err;
        EXPECT_NE(r.err.find("COM1 is a port whose line its server sets (" + entry +
                             "): a plan that sets baud cannot be verified through it"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(line->writes.empty());
        EXPECT_FALSE(std::ifstream(report).good());  // nothing written, not even the report
    }
    // Through such a port, a plan that leaves the line alone runs.
    EXPECT_EQ(Provision1(Plan("update_time = 5\n")).code, 0);
}

TEST_F(Provision, WithoutOnceThePortIsOpenedAgainWhenTheAdapterComesBack) {
    const std::string plan = Plan("station_from = 10\nupdate_time = 5\n");
    line->Add(1, 0x1234);
    // Pulled out as the first write goes out, and not back at the first try.
    line->onRequest = [&](const ByteArray& f) {
        if (f[1] != 0x06)
            return true;
        line->modules[0]->Handle(f);
        line->unplugged = true;
        line->opensWhileGone = 1;
        line->onRequest = nullptr;
        return false;
    };
    // Enter for module 1; Enter after the failed open; y: the same module set up again.
    const Result r = Velta({"provision", plan, "--report", report}, "\n\n\ny\nq\n");
    EXPECT_EQ(r.code, cli::kPortError) << r.err;
    EXPECT_NE(r.err.find("; connect it and press Enter to try again"), std::string::npos) << r.err;
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << r.err;
    // The device's words are the platform's.
    const std::string gone = Fields(rows[0]);
    EXPECT_EQ(gone.substr(0, 24), "4660,set update_time: no") << gone;
    EXPECT_EQ(gone.substr(gone.size() - 30), ": may have been written,1,,1,5") << gone;
    EXPECT_EQ(Fields(rows[1]), "4660,ok,1,10,5,5");  // update_time took the first time
}

TEST_F(Provision, AModuleSeenBeforeIsSetUpAgainOnlyWhenAsked) {
    const std::string plan = Plan("station_from = 10\n");
    line->Add(1, 0x1234);
    ASSERT_EQ(Provision1(plan).code, 0);
    // The operator did not swap it: now at station 10, and asked there.
    Result r = Velta({"provision", plan, "--report", report, "--once", "--station", "10"});
    EXPECT_EQ(r.code, cli::kTaken);
    EXPECT_NE(r.err.find("module ID 4660 is already in the report (station 10)"), std::string::npos)
        << r.err;
    EXPECT_EQ(line->modules[0]->Station(), 10);
    EXPECT_EQ(Rows().size(), 1u);

    // At the question: Enter after connecting another module (the same one), then q; then y.
    r = Velta({"provision", plan, "--report", report, "--station", "0"}, "\n\nq\n");
    EXPECT_EQ(r.code, cli::kTaken) << r.err;
    EXPECT_EQ(Rows().size(), 1u);
    r = Velta({"provision", plan, "--report", report, "--station", "0"}, "\ny\nq\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "module 1: ID 4660: ok (station 11, 9600 8N1)\n");
    r = Provision1(plan, {"--station", "11", "--allow-repeat"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(line->modules[0]->Station(), 12);
}

TEST_F(Provision, ANewStationThatAnswersOnTheLineIsNotGiven) {
    line->Add(1, 0x1234);
    line->Add(10, 0x0077);  // a module the report does not know, on the same line
    Result r = Provision1(Plan("station = 10\n"));
    EXPECT_EQ(r.code, cli::kTaken) << r.err;
    EXPECT_EQ(line->modules[0]->Station(), 1);
    EXPECT_EQ(Fields(Rows().back()),
              "4660,station 10 answers on the line: another module holds it,1,");

    r = Provision1(Plan("station_from = 10\n"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(line->modules[0]->Station(), 11);
    EXPECT_NE(r.err.find("station 10 answers on the line"), std::string::npos) << r.err;
}

TEST_F(Provision, TheModuleAtTheNewStationMustBeThisOne) {
    // This module echoes the restart but does not come back; a module set up before, powered
    // on late, answers at its station with the very values of the plan.
    line->Add(1, 0x1234);
    bool restarted = false;
    line->onRequest = [&](const ByteArray& f) {
        if (f[1] != 0x06 || f[3] != 0x25 || restarted)
            return true;
        restarted = true;
        line->QueueRead(1, f);  // the restart's echo, and nothing else
        line->modules.clear();
        line->Add(10, 0x0077);
        return false;
    };
    const Result r = Provision1(Plan("station_from = 10\n"));
    EXPECT_EQ(r.code, cli::kMismatch) << r.out << r.err;
    EXPECT_EQ(Fields(Rows().back()),
              "4660,\"verify mismatch: station 10 answers with random_id 119, another module\","
              "1,10");
}

TEST_F(Provision, APortThatCannotTakeTheNewRateStillGetsItsRow) {
    line->Add(1, 0x1234);
    line->refusedRates = {19200};
    Result r = Provision1(Plan("baud = 19200\nupdate_time = 7\n"));
    EXPECT_EQ(r.code, cli::kPortError) << r.err;
    EXPECT_EQ(line->modules[0]->BaudRate(), 19200);
    const std::string row = Fields(Rows().back());
    EXPECT_EQ(row.substr(0, 5), "4660,");
    EXPECT_NE(row.find("restarted, not verified: cannot set COM1 to 19200 8N1"), std::string::npos)
        << row;
    EXPECT_EQ(row.substr(row.rfind("\",") + 2), "1,,9600,19200,1,7");

    // set says what it wrote and that the restart went out.
    line->modules.clear();
    line->Add(1, 0x1234);
    r = Velta({"set", "baud=19200", "update_time=7", "--restart"});
    EXPECT_EQ(r.code, cli::kPortError);
    EXPECT_EQ(r.out,
              "baud         set (takes effect at restart)\n"
              "update_time  set\n"
              "restart      done\n"
              "verify       not done: cannot set COM1 to 19200 8N1: the device does not take "
              "the line settings: rate refused\n");
    EXPECT_EQ(r.err,
              "velta: cannot set COM1 to 19200 8N1: the device does not take the line "
              "settings: rate refused\n");
}

}  // namespace
