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

    int sio_write(int port, const std::uint8_t* buf, int len) override {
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
