// The velta program itself against the simulated module and the libmodbus peer on
// pseudo-terminals, in real time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ModbusPeer.h"
#include "Pty.h"
#include "Registers.h"
#include "SimModule.h"
#include "VeltaProcess.h"
#include "WaitUntil.h"

namespace {

// "2026-12-31T09:30:00.125+01:00": ISO 8601 local time with milliseconds and its offset.
bool IsLocalTimestamp(const std::string& t) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    if (t.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool ok = shape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(t[i])) != 0
                        : shape[i] == '+' ? (t[i] == '+' || t[i] == '-')
                                          : t[i] == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

// The line of a table that starts with first, split at its runs of blanks.
std::vector<std::string> Row(const std::string& table, const std::string& first) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        if (!row.empty() && row[0] == first)
            return row;
    }
    return {};
}

QJsonObject Json(const Ran& r) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
}

// The window's settings store, which velta reads its port map from.
void MapPorts(const std::vector<std::pair<int, std::string>>& ports) {
    const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velta-console";
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::ofstream ini(dir + "/velta-console.ini");
    ini << "[Ports]\nDetect=0\n";
    for (const auto& [n, path] : ports) ini << "COM" << n << "=" << path << "\n";
}

class CliSim : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    bool Start(sim::SimConfig c = {}) {
        // Whole frames at once: on a loaded machine the module's byte pacing can stretch a
        // gap inside a reply past the console's frame end; line time is for the benchmarks.
        c.instant = true;
        c.randomId = c.randomId.value_or(0x1234);
        return Launch(c);
    }
    bool Launch(sim::SimConfig c) {
        if (!c.clock)
            c.clock = [this] { return Ms() + shiftMs.load(); };
        module = std::make_unique<sim::SimModule>(c);
        std::string error;
        const bool ok = module->Start(&error);
        EXPECT_TRUE(ok) << error;
        path = module->SlavePath();
        return ok;
    }
    static std::uint64_t Ms() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    std::atomic<std::uint64_t> shiftMs{0};
    std::unique_ptr<sim::SimModule> module;
    std::string path;
    QTemporaryDir dir;
};

TEST_F(CliSim, ReadsEveryParameterAsTheWindowShowsThem) {
    const Ran r = RunVelta({"read", "--port", path});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line :
         {"temperature         25 °C\n", "humidity            50 %RH\n", "station             1\n",
          "baud                9600\n", "parity              none\n", "led                 on\n",
          "random_id           4660\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

    const Ran j = RunVelta({"read", "temperature", "baud", "--port", path, "--json"});
    ASSERT_EQ(j.code, 0) << j.err;
    const QJsonObject doc = Json(j);
    EXPECT_EQ(doc["command"].toString(), "read");
    const QJsonArray values = doc["values"].toArray();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].toObject()["value"].toDouble(), 25.0);
    EXPECT_EQ(values[0].toObject()["raw"].toInt(), 250);
    EXPECT_EQ(values[1].toObject()["value"].toString(), "9600");
    EXPECT_EQ(values[1].toObject()["status"].toString(), "ok");
}

TEST_F(CliSim, SetReadsBackAndRestartVerifiesAtTheNewLine) {
    const Ran r = RunVelta({"set", "update_time=30", "station=9", "baud=19200", "--restart",
                            "--port", path, "--verbose"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("update_time  set\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("baud         set (takes effect at restart)"), std::string::npos);
    EXPECT_NE(r.out.find("baud         verified at 19200 8N1, station 9"), std::string::npos);
    EXPECT_NE(r.err.find("sent:     01 06 00 02 00 1E"), std::string::npos) << r.err;
    EXPECT_EQ(module->Station(), 9);
    EXPECT_EQ(module->BaudRate(), 19200);

    const Ran back =
        RunVelta({"read", "update_time", "--port", path, "--baud", "19200", "--station", "9"});
    EXPECT_EQ(back.out, "update_time  30 s\n");
    // At the old settings the module is silent now.
    const Ran old = RunVelta({"read", "update_time", "--port", path, "--timeout", "100"});
    EXPECT_EQ(old.code, 2);
    EXPECT_EQ(old.out, "update_time  no answer\n");
}

TEST_F(CliSim, RefusedUnansweredAndGarbledAreSaid) {
    module->SetFault({sim::Fault::Exception});
    Ran r = RunVelta({"set", "led=off", "--port", path});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "led  refused: slave device failure\n");

    module->SetFault({sim::Fault::BadCrc});
    r = RunVelta({"read", "temperature", "--port", path, "--timeout", "150", "--retries", "1"});
    EXPECT_EQ(r.code, 2);
    // A whole reply with a bad CRC is what two modules at one station give on the line.
    EXPECT_EQ(r.out, "temperature  two modules at station 1? (a whole reply with a bad CRC)\n");

    module->SetFault({sim::Fault::NoAnswer});
    r = RunVelta({"restart", "--port", path, "--timeout", "100", "--json"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(Json(r)["status"].toString(), "no_answer");

    // A reply in pieces with gaps beyond the silence is still read whole: its length is
    // known.
    module->SetFault({sim::Fault::Split, -1, 0, 2, 50});
    r = RunVelta({"read", "temperature", "--port", path, "--timeout", "300"});
    EXPECT_EQ(r.code, 0) << r.out;

    module->SetFault({});
    r = RunVelta({"read", "temperature", "--port", path});
    EXPECT_EQ(r.code, 0) << r.err;
}

// A module whose every reply comes 1.2 s late: no reply is ever shown or logged as another
// key's value, in one run or in the next run on the same port. Humidity reads 50 (register
// 500), the ID 4660: neither may stand in the other's place.
TEST_F(CliSim, ALateReplyIsNeverAnotherKeysValue) {
    module->SetFault({sim::Fault::None, -1, 1200});
    Ran first = RunVelta({"read", "humidity", "--port", path, "--timeout", "1000"});
    EXPECT_EQ(first.code, 2) << first.out;
    // At once, while the humidity's reply is still on its way.
    Ran next = RunVelta({"read", "random_id", "--port", path, "--timeout", "1000"});
    EXPECT_EQ(next.out.find("500"), std::string::npos) << next.out;
    EXPECT_TRUE(next.code == 2 || next.out == "random_id  4660\n") << next.out;

    const std::string csv = dir.path().toStdString() + "/late.csv";
    const Ran watch = RunVelta({"watch", "humidity", "random_id", "--port", path, "--timeout",
                                "200", "--interval", "0", "--count", "6", "--csv", csv});
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time,station,humidity,random_id,status");
    int rows = 0;
    while (std::getline(in, line)) {
        ++rows;
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        cells.resize(5);
        EXPECT_TRUE(cells[2].empty() || cells[2] == "50") << line;
        EXPECT_TRUE(cells[3].empty() || cells[3] == "4660") << line;
    }
    EXPECT_EQ(rows, 6) << watch.err;
}

TEST_F(CliSim, CtrlCEndsAWaitForASilentModule) {
    module->SetFault({sim::Fault::NoAnswer});
    const auto t0 = std::chrono::steady_clock::now();
    Velta waiting({"read", "--port", path, "--timeout", "5000", "--retries", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    waiting.Signal(SIGINT);
    const Ran r = waiting.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out.rfind("temperature         interrupted\n", 0), 0u) << r.out;
}

TEST_F(CliSim, ResetWaitsUntilTheModuleIsPoweredUp) {
    ASSERT_EQ(RunVelta({"set", "station=5", "--restart", "--port", path}).code, 0);
    shiftMs = 10000;  // long after power-up: the module refuses a reset
    Ran r = RunVelta({"reset", "--port", path, "--timeout", "200"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.out.find("run 'velta reset --wait 10' and switch the module on"), std::string::npos)
        << r.out;
    // A wait was given and passed: the hint is to power the module up within it.
    r = RunVelta({"reset", "--port", path, "--timeout", "200", "--wait", "0.3"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.out.find("not powered up while velta waited"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("'velta reset --wait 10'"), std::string::npos) << r.out;

    Velta waiting({"reset", "--port", path, "--wait", "10"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    module->PowerCycle();
    r = waiting.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "reset: the module now runs at 9600 8N1, station 1\n");
    EXPECT_EQ(module->Station(), 1);
}

TEST_F(CliSim, RawShowsTheReplyAndItsChecks) {
    Ran r = RunVelta({"raw", "01 03 00 00 00 01", "--port", path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "sent      01 03 00 00 00 01 84 0A\n"
              "received  01 03 02 00 FA 38 07  (CRC ok, temperature = 25 °C)\n");
    r = RunVelta({"raw", "01", "03", "00", "0A", "00", "01", "--port", path});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.out.find("exception: illegal data address"), std::string::npos) << r.out;
}

TEST_F(CliSim, WatchWritesEveryReadingToTheTerminalAndTheCsv) {
    const std::string csv = dir.path().toStdString() + "/log.csv";
    const Ran r = RunVelta({"watch", "temperature", "humidity", "--port", path, "--count", "3",
                            "--interval", "0.05", "--csv", csv});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream in(csv);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time,station,temperature,humidity,status");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto comma = lines[i].find(',');
        EXPECT_TRUE(IsLocalTimestamp(lines[i].substr(0, comma))) << lines[i];
        EXPECT_EQ(lines[i].substr(comma == std::string::npos ? 0 : comma), ",1,25,50,");
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);

    // Other keys do not go into the same log: refused, the file as it was.
    const Ran other = RunVelta({"watch", "--port", path, "--count", "1", "--csv", csv});
    EXPECT_EQ(other.code, 1);
    EXPECT_NE(other.err.find("has other columns (time,station,temperature,humidity,status) than "
                             "this watch (time,station,temperature,status)"),
              std::string::npos)
        << other.err;
    std::ifstream again(csv);
    std::size_t count = 0;
    while (std::getline(again, line)) ++count;
    EXPECT_EQ(count, lines.size());

    // A FIFO is refused at once instead of waiting for a reader that never comes.
    const std::string fifo = dir.path().toStdString() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Ran piped = RunVelta({"watch", "--port", path, "--count", "1", "--csv", fifo});
    EXPECT_EQ(piped.code, 1);
    EXPECT_NE(piped.err.find(fifo + " is a FIFO, not a regular file"), std::string::npos)
        << piped.err;

    // Ctrl-C ends a watch without a count cleanly, its rows kept.
    Velta endless({"watch", "--port", path, "--interval", "0.05", "--csv", csv + ".2"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    endless.Signal(SIGINT);
    const Ran ended = endless.Wait();
    EXPECT_EQ(ended.code, 0) << ended.err;

    // Also when the Ctrl-C lands while a read waits for its reply: the cut read is no silence.
    module->SetFault({sim::Fault::None, -1, 2000});
    Velta cut({"watch", "--port", path, "--timeout", "5000", "--csv", csv + ".3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    cut.Signal(SIGINT);
    const Ran cutShort = cut.Wait();
    EXPECT_EQ(cutShort.code, 0) << cutShort.err;
}

TEST_F(CliSim, ProvisionGivesStationsInTurnAndVerifiesAtTheNewRate) {
    const std::string plan = dir.path().toStdString() + "/plan.ini";
    const std::string report = dir.path().toStdString() + "/report.csv";
    std::ofstream(plan) << "; bench 3\n[plan]\nstation_from = 10\nbaud = 19200\nupdate_time = 5\n";
    Ran r = RunVelta({"provision", plan, "--report", report, "--once", "--port", path});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "module 1: ID 4660: ok (station 10, 19200 8N1)\n");
    EXPECT_EQ(module->Station(), 10);
    EXPECT_EQ(module->BaudRate(), 19200);

    // Ctrl-C at the prompt for the next module ends the run with its own code; the rows so
    // far stay.
    module.reset();
    sim::SimConfig another;
    another.randomId = 0x0043;
    ASSERT_TRUE(Start(another));
    Velta interrupted({"provision", plan, "--report", report, "--port", path}, "\n", true);
    // Once the module's row is complete, the run waits at the prompt for the next one.
    const auto done = [&] { return FileText(report).find(",67,ok,") != std::string::npos; };
    for (int i = 0; i < 250 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    interrupted.Signal(SIGINT);
    r = interrupted.Wait();
    EXPECT_EQ(r.code, 8) << r.err;
    EXPECT_EQ(r.out, "module 1: ID 67: ok (station 11, 19200 8N1)\n");
    EXPECT_NE(r.err.find("Connect module 2"), std::string::npos) << r.err;

    // The next module, on the same port: the count carries on from the report.
    module.reset();
    sim::SimConfig c;
    c.randomId = 0x0042;
    ASSERT_TRUE(Start(c));
    r = RunVelta({"provision", plan, "--report", report, "--port", path}, "\nq\n");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(module->Station(), 12);
    EXPECT_NE(r.err.find("Connect module 1 and press Enter"), std::string::npos);

    std::ifstream in(report);
    std::string header, first, interruptedRow, second, extra;
    std::getline(in, header);
    std::getline(in, first);
    std::getline(in, interruptedRow);
    std::getline(in, second);
    EXPECT_FALSE(std::getline(in, extra));
    EXPECT_EQ(header,
              "time,id,result,station_old,station_new,baud_old,baud_new,update_time_old,"
              "update_time_new");
    EXPECT_NE(first.find(",4660,ok,1,10,9600,19200,1,5"), std::string::npos) << first;
    EXPECT_NE(interruptedRow.find(",67,ok,1,11,9600,19200,1,5"), std::string::npos)
        << interruptedRow;
    EXPECT_NE(second.find(",66,ok,1,12,9600,19200,1,5"), std::string::npos) << second;
}

TEST_F(CliSim, PortsAndScanUseTheWindowsPortMap) {
    Pty silent;
    ASSERT_TRUE(silent.Ok()) << silent.Error();
    module.reset();
    sim::SimConfig c;
    c.baudRate = 115200;
    c.station = 3;
    ASSERT_TRUE(Start(c));
    MapPorts({{1, silent.SlavePath()}, {2, path}, {4, "/dev/velta-no-such-device"}});

    const Ran ports = RunVelta({"ports"});
    EXPECT_EQ(ports.code, 0);
    EXPECT_EQ(Row(ports.out, "COM1"),
              (std::vector<std::string>{"COM1", silent.SlavePath(), "opens"}))
        << ports.out;
    EXPECT_EQ(Row(ports.out, "COM2"), (std::vector<std::string>{"COM2", path, "opens"}));
    // An entry that names no device is listed as unusable, with why.
    EXPECT_EQ(Row(ports.out, "COM4"),
              (std::vector<std::string>{"COM4", "/dev/velta-no-such-device", "unusable:", "not",
                                        "a", "character", "device"}))
        << ports.out;
    const Ran unusable = RunVelta({"read", "temperature", "--port", "COM4"});
    EXPECT_NE(unusable.code, 0);
    EXPECT_NE(unusable.err.find("--port COM4: the \"Ports\" entry COM4=/dev/velta-no-such-device "
                                "cannot be used: not a character device"),
              std::string::npos)
        << unusable.err;

    // Different devices are scanned at once; COM5, a link to COM2's terminal, only after COM2
    // (at once, one of the two would find the terminal held by the other).
    Pty silent3;
    ASSERT_TRUE(silent3.Ok()) << silent3.Error();
    const std::string link = dir.filePath("module-link").toStdString();
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    MapPorts({{1, silent.SlavePath()}, {2, path}, {3, silent3.SlavePath()}, {5, link}});
    // A turnaround allowance that a loaded test machine keeps to.
    const Ran scan = RunVelta({"scan", "--json", "--timeout", "200"});
    ASSERT_EQ(scan.code, 0) << scan.err;
    const QJsonArray found = Json(scan)["modules"].toArray();
    ASSERT_EQ(found.size(), 2) << scan.out;
    for (int i : {0, 1}) {
        const QJsonObject m = found[i].toObject();
        EXPECT_EQ(m["port"].toString(), i == 0 ? "COM2" : "COM5");
        EXPECT_EQ(m["baud"].toInt(), 115200);
        EXPECT_EQ(m["station"].toInt(), 3);
        EXPECT_EQ(m["id"].toInt(), 0x1234);
    }
    EXPECT_TRUE(Json(scan)["skipped"].toArray().isEmpty()) << scan.out;
    EXPECT_EQ(Json(scan)["candidates"].toInt(), 8 + 1 + 8 + 1) << scan.out;
    MapPorts({{1, silent.SlavePath()}, {2, path}, {4, "/dev/velta-no-such-device"}});

    // With --port COM2 velta takes the same map; without it, two ports are too many.
    EXPECT_EQ(
        RunVelta({"read", "station", "--port", "COM2", "--baud", "115200", "--station", "3"}).out,
        "station  3\n");
    EXPECT_EQ(RunVelta({"read"}).code, 1);
}

// A run killed while its port was exclusive leaves the flag on a terminal that the other end
// keeps open; with nobody holding the port's lock, the next velta says so and clears it.
TEST(CliPort, AnExclusiveFlagLeftByAKilledRunIsSaidAndCleared) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    {
        const int killed = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(killed, 0);
        ASSERT_EQ(ioctl(killed, TIOCEXCL), 0);
        close(killed);
    }
    const Ran r = RunVelta({"read", "--port", pty.SlavePath(), "--timeout", "50"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("left exclusive by a program that ended"), std::string::npos) << r.err;
    int exclusive = -1;
    ASSERT_EQ(ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

TEST(CliPeer, CommandsAgainstLibmodbus) {
    peers::ModbusPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.LastError();
    peer.SetRegister(Registers::Temperature, 0xFF38);
    peer.SetRegister(Registers::ParityCode, 2);
    const std::string p = peer.ConsolePath();
    Ran r = RunVelta({"read", "temperature", "parity", "--port", p});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "temperature  -20 °C\nparity       even\n");

    r = RunVelta({"set", "update_time=60", "temperature_offset=-0.3", "--port", p});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(peer.Register(Registers::UpdateTime), 60);
    EXPECT_EQ(peer.Register(Registers::TemperatureOffset), 0xFFFD);

    r = RunVelta({"restart", "--port", p});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(peer.Register(Registers::Restart), Registers::RestartCode);
    r = RunVelta({"reset", "--station", "1", "--port", p});
    EXPECT_EQ(r.code, 0) << r.err;
    r = RunVelta({"raw", "01 03 00 21 00 01", "--port", p});
    EXPECT_EQ(r.code, 0) << r.err;
    r = RunVelta({"watch", "--count", "2", "--interval", "0", "--port", p});
    EXPECT_EQ(r.code, 0) << r.err;

    // libmodbus keeps silent on station 0: the scan asks station 1 instead.
    MapPorts({{3, p}});
    EXPECT_EQ(RunVelta({"scan", "--bauds", "9600"}).code, 2);
    r = RunVelta({"scan", "--station", "1", "--bauds", "9600", "--json", "--timeout", "200"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray found = Json(r)["modules"].toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].toObject()["port"].toString(), "COM3");
    EXPECT_EQ(found[0].toObject()["baud"].toInt(), 9600);
    EXPECT_EQ(Row(RunVelta({"ports"}).out, "COM3"), (std::vector<std::string>{"COM3", p, "opens"}));

    // Provisioning without line changes: the peer does not restart into new settings.
    QTemporaryDir dir;
    const std::string plan = dir.path().toStdString() + "/plan.ini";
    const std::string report = dir.path().toStdString() + "/report.csv";
    std::ofstream(plan) << "update_time = 5\nled = on\n";
    r = RunVelta({"provision", plan, "--report", report, "--once", "--port", "COM3"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(peer.Register(Registers::UpdateTime), 5);
    EXPECT_EQ(peer.Register(Registers::LedSwitch), 1);
    EXPECT_GE(peer.RequestsServed(), 9);
}

}  // namespace

namespace {

// The rows of a watch log by kind: good ones (no status), gap ones (a status).
std::pair<int, int> GoodAndGaps(const std::vector<std::string>& lines) {
    int good = 0, gaps = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) ++(lines[i].back() == ',' ? good : gaps);
    return {good, gaps};
}

}  // namespace

TEST(CliLink, WatchRidesOutATerminalThatGoesAwayAndComesBackUnderItsPath) {
    QTemporaryDir dir;
    const std::string link = dir.path().toStdString() + "/ttyVELTA";
    const std::string csv = dir.path().toStdString() + "/log.csv";
    sim::SimConfig c;
    c.linkPath = link;
    auto module = std::make_unique<sim::SimModule>(c);
    std::string error;
    ASSERT_TRUE(module->Start(&error)) << error;

    Velta watching({"watch", "--port", link, "--interval", "0.1", "--csv", csv});
    // Each step waits for the rows it needs, with room for a loaded machine.
    const auto rows = [&] { return GoodAndGaps(FileLines(csv)); };
    EXPECT_TRUE(WaitUntil([&] { return rows().first >= 2; }, 15000));
    module.reset();  // the terminal and its link are gone
    EXPECT_TRUE(WaitUntil([&] { return rows().second >= 1; }, 15000));
    const auto duringGap = rows();
    module = std::make_unique<sim::SimModule>(c);
    ASSERT_TRUE(module->Start(&error)) << error;
    // Tries are at most 1 s apart this early in the drop.
    EXPECT_TRUE(WaitUntil([&] { return rows().first > duringGap.first; }, 15000));
    watching.Signal(SIGTERM);
    const Ran r = watching.Wait();
    EXPECT_EQ(r.code, 4) << r.err;  // a drop happened

    const auto lines = FileLines(csv);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "time,station,temperature,status");
    const auto [good, gaps] = GoodAndGaps(lines);
    EXPECT_GE(duringGap.first, 2) << r.err;
    EXPECT_GE(duringGap.second, 1) << r.err;
    EXPECT_GT(good, duringGap.first) << "no reading after the terminal came back\n" << r.err;
    EXPECT_GE(gaps, duringGap.second);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 3) << lines[i];
    EXPECT_NE(r.err.find("is back"), std::string::npos) << r.err;
}

// A bus of modules on one terminal, with line time.
class CliBus : public CliSim {
protected:
    void SetUp() override {}
    bool Start(std::vector<std::uint8_t> stations, int baud = 9600) {
        sim::SimConfig c;
        c.stations = std::move(stations);
        c.baudRate = baud;
        c.randomId = 0x0100;
        c.temperature = 200;
        return Launch(c);
    }
};

// Module 7 given station 3, which module 3 has already: their replies collide on the line.
// read, watch and scan say so, exit non-zero, and give neither module's value.
TEST_F(CliBus, TwoModulesAtOneStationAreSaidByReadWatchAndScan) {
    ASSERT_TRUE(Start({3, 7}, 19200));
    const std::vector<std::string> at = {"--port", path, "--baud", "19200", "--timeout", "300"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), at.begin(), at.end());
        return RunVelta(args);
    };
    with({"set", "station=3", "--station", "7", "--restart"});
    ASSERT_EQ(module->Stations(), (std::vector<std::uint8_t>{3, 3}));

    const Ran read = with({"read", "temperature", "--station", "3"});
    EXPECT_NE(read.code, 0);
    EXPECT_NE(read.out.find("two modules at station 3?"), std::string::npos) << read.out;
    const Ran watch =
        with({"watch", "temperature", "--station", "3", "--count", "2", "--interval", "0"});
    EXPECT_NE(watch.code, 0);
    EXPECT_NE(watch.out.find("two modules at station 3?"), std::string::npos) << watch.out;
    EXPECT_EQ(watch.out.find("°C"), std::string::npos) << watch.out;
    const Ran scan = RunVelta({"scan", "--port", path, "--stations", "1-5", "--bauds", "19200"});
    EXPECT_NE(scan.code, 0);
    EXPECT_NE(scan.err.find("two modules at station 3?"), std::string::npos) << scan.err;
}

TEST_F(CliBus, ScanFindsExactlyTheStationsPlayed) {
    struct Case {
        std::vector<std::uint8_t> played;
        int baud;
        const char* list;
    };
    // Absent stations at both ends and between; neighbours; the list's own ends.
    const Case cases[] = {
        {{3, 7, 8, 12}, 9600, "1-15"},
        {{1, 20}, 115200, "1-20"},
        {{5}, 19200, "2,5,9"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Start(c.played, c.baud));
        // Retries for the ID and temperature reads, whose bytes a loaded machine may pace
        // apart.
        const Ran r = RunVelta({"scan", "--port", path, "--stations", c.list, "--bauds",
                                "115200,19200,9600", "--json", "--retries", "2"});
        ASSERT_EQ(r.code, 0) << r.err;
        const QJsonArray found = Json(r)["modules"].toArray();
        std::vector<int> stations;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const QJsonObject m = found[i].toObject();
            stations.push_back(m["station"].toInt());
            EXPECT_EQ(m["baud"].toInt(), c.baud);
            EXPECT_EQ(m["port"].toString().toStdString(), path);
            // Module i of the bus: its own ID and temperature.
            EXPECT_EQ(m["id"].toInt(), 0x0100 + i) << r.out;
            EXPECT_EQ(m["temperature"].toObject()["value"].toDouble(), 20.0 + i) << r.out;
        }
        EXPECT_EQ(stations, std::vector<int>(c.played.begin(), c.played.end())) << c.list;
        std::cout << c.list << " at " << c.baud << ": " << Json(r)["elapsed_ms"].toDouble()
                  << " ms\n";
    }
    // In text: one row per module.
    const Ran text = RunVelta(
        {"scan", "--port", path, "--stations", "1-9", "--bauds", "19200", "--retries", "2"});
    EXPECT_EQ(Row(text.out, path),
              (std::vector<std::string>{path, path, "19200", "8N1", "5", "256", "20", "°C"}))
        << text.out;
}

TEST_F(CliBus, WatchOfThreeStations) {
    ASSERT_TRUE(Start({2, 5, 9}));
    QTemporaryDir dir;
    const std::string csv = dir.path().toStdString() + "/log.csv";
    const Ran r =
        RunVelta({"watch", "temperature", "station", "--port", path, "--stations", "2,5,9",
                  "--count", "2", "--interval", "0", "--csv", csv, "--retries", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> untimed;
    for (const auto& line : FileLines(csv)) untimed.push_back(line.substr(line.find(',') + 1));
    EXPECT_EQ(untimed,
              (std::vector<std::string>{"station,temperature,station,status", "2,20,2,", "5,21,5,",
                                        "9,22,9,", "2,20,2,", "5,21,5,", "9,22,9,"}));
}
