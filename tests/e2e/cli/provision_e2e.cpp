// velta's rows at every ending, in real time: two benches on one report, a hang-up, a closed
// pipe, and a disk that fills up (a small filesystem of the test's own).
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "SimModule.h"
#include "VeltaProcess.h"

namespace {

std::unique_ptr<sim::SimModule> StartModule(std::uint16_t id, int delayMs = 0) {
    sim::SimConfig c;
    c.randomId = id;
    auto m = std::make_unique<sim::SimModule>(c);
    std::string error;
    EXPECT_TRUE(m->Start(&error)) << error;
    if (delayMs > 0) {
        sim::FaultPlan slow;
        slow.delayMs = delayMs;
        m->SetFault(slow);
    }
    return m;
}

class Endings : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string Path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
    std::string Plan(const std::string& text) const {
        std::ofstream(Path("plan.ini")) << text;
        return Path("plan.ini");
    }
    // Runs velta on a filesystem of `size` that exists only for this run, with `before` in
    // it as `file`; the file is copied out as `file` of the test's folder afterwards.
    Velta OnSmallDisk(const std::string& size, const std::string& file, const std::string& before,
                      std::vector<std::string> args) {
        std::ofstream(Path(file + ".before"), std::ios::binary) << before;
        std::string script = "mount -t tmpfs -o size=" + size +
                             " none \"$1\" && cp \"$2.before\" \"$1/" + file +
                             "\" && shift 2 && \"$@\"; rc=$?; cp \"" + Path("disk") + "/" + file +
                             "\" \"" + Path(file) + "\"; exit $rc";
        std::vector<std::string> all = {"-m", "/bin/sh",    "-c",       script,
                                        "sh", Path("disk"), Path(file), VELTA_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::system(("mkdir -p '" + Path("disk") + "'").c_str());
        return Velta(all, "", false, "/usr/bin/unshare");
    }
    static bool CanMount() {
        return std::system("unshare -m sh -c 'mount -t tmpfs -o size=4k none /mnt' 2>/dev/null") ==
               0;
    }
};

TEST_F(Endings, TwoBenchesOnOneReportNeverShareAStation) {
    const std::string plan = Plan("station_from = 10\n");
    auto a = StartModule(0x0001), b = StartModule(0x0002);
    Velta one(
        {"provision", plan, "--report", Path("report.csv"), "--once", "--port", a->SlavePath()});
    Velta two(
        {"provision", plan, "--report", Path("report.csv"), "--once", "--port", b->SlavePath()});
    const Ran r1 = one.Wait(), r2 = two.Wait();
    EXPECT_EQ(r1.code, 0) << r1.err;
    EXPECT_EQ(r2.code, 0) << r2.err;
    const std::set<int> stations = {a->Station(), b->Station()};
    EXPECT_EQ(stations, (std::set<int>{10, 11}));
    EXPECT_EQ(FileLines(Path("report.csv")).size(), 3u);
}

TEST_F(Endings, AHangUpCompletesTheRowAndReleasesThePort) {
    const std::string report = Path("report.csv");
    auto m = StartModule(0x1234, 150);
    Velta run({"provision", Plan("station_from = 10\nupdate_time = 5\nled = off\n"), "--report",
               report, "--once", "--timeout", "400", "--port", m->SlavePath()});
    // Hung up once the module is started, while its values are being written.
    for (int i = 0; i < 300 && FileText(report).find(",unconfirmed,") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.Signal(SIGHUP);
    const Ran r = run.Wait();
    EXPECT_EQ(r.code, 8) << "velta died of the signal, or did not say it was interrupted";
    const auto rows = FileLines(report);
    ASSERT_EQ(rows.size(), 2u) << r.err;
    EXPECT_EQ(rows[1].find(",unconfirmed,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("interrupted"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(",4660,"), std::string::npos) << rows[1];

    // The port is free again: another program opens it.
    const Ran after =
        Velta({"read", "random_id", "--station", "0", "--port", m->SlavePath()}).Wait();
    EXPECT_EQ(after.code, 0) << after.out << after.err;
}

TEST_F(Endings, AClosedPipeEndsAWatchLikeCtrlC) {
    auto m = StartModule(0x1234);
    Velta watch(
        {"watch", "--interval", "0.02", "--csv", Path("log.csv"), "--port", m->SlavePath()});
    EXPECT_EQ(watch.FirstLineThenClose().substr(0, 4), "TIME");
    const Ran r = watch.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = FileText(Path("log.csv"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(Endings, AFullDiskLeavesWholeRowsAndTheLostRowOnStandardError) {
    if (!CanMount())
        GTEST_SKIP() << "a tmpfs of the test's own needs root and mount namespaces";
    auto m = StartModule(0x1234);

    // watch: as many rows as fit, then the one that did not on standard error.
    Ran r = OnSmallDisk("4k", "log.csv", "",
                        {"watch", "--interval", "0", "--csv", Path("disk") + "/log.csv", "--port",
                         m->SlavePath()})
                .Wait();
    EXPECT_EQ(r.code, 6) << r.err;
    const std::string log = FileText(Path("log.csv"));
    ASSERT_GT(log.size(), 4000u);
    EXPECT_EQ(log.back(), '\n');
    const auto rows = FileLines(Path("log.csv"));
    const auto commas = [](const std::string& l) { return std::count(l.begin(), l.end(), ','); };
    for (const auto& line : rows) EXPECT_EQ(commas(line), commas(rows[0])) << line;
    const std::string said = "The row that is not in it:\n";
    const auto lost = r.err.find(said);
    ASSERT_NE(lost, std::string::npos) << r.err;
    const std::string row = r.err.substr(lost + said.size());
    EXPECT_EQ(commas(row), commas(rows[0])) << row;
    EXPECT_EQ(row.back(), '\n');

    // provision: a disk that cannot take the row naming what is about to be written: nothing
    // is written to the module.
    m = StartModule(0x1234);
    const std::string plan = Plan("station_from = 10\nupdate_time = 5\n");
    const std::string header =
        "time,id,result,station_old,station_new,update_time_old,update_time_new\n";
    const std::string full = header + std::string(4096 - header.size() - 8, 'x') + "\n";
    r = OnSmallDisk("4k", "report.csv", full,
                    {"provision", plan, "--report", Path("disk") + "/report.csv", "--once",
                     "--port", m->SlavePath()})
            .Wait();
    EXPECT_EQ(r.code, 6) << r.out << r.err;
    EXPECT_EQ(FileText(Path("report.csv")), full);
    EXPECT_EQ(r.err.substr(r.err.size() - 27), ",4660,unconfirmed,1,10,1,5\n") << r.err;
    EXPECT_EQ(m->Station(), 1);

    // A disk that takes that row, then fills: the row on the disk names what the module
    // holds, and the completed row is on standard error.
    m = StartModule(0x1234);
    r = OnSmallDisk("4k", "report.csv", header,
                    {"provision", plan, "--report", Path("disk") + "/report.csv", "--once",
                     "--port", m->SlavePath()})
            .Wait();
    EXPECT_EQ(r.code, 6) << r.out << r.err;
    const auto report = FileLines(Path("report.csv"));
    ASSERT_EQ(report.size(), 2u) << r.err;
    EXPECT_EQ(report[1].substr(29), ",4660,unconfirmed,1,10,1,5");
    EXPECT_EQ(r.err.substr(r.err.size() - 18), ",4660,ok,1,10,1,5\n") << r.err;
    EXPECT_EQ(m->Station(), 10);
}

}  // namespace
