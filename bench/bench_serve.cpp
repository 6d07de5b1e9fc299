// Publishing and the service, against Debian's mosquitto on 127.0.0.1 and simulated modules
// with line time at 9600 8N1:
//   - the cost of --publish: `velta watch --stations 1-10 --interval 0` with and without it,
//     rounds a second from the rows' arrival (the process start left out), the CPU each
//     published reading adds, and the time from a reading's timestamp to a subscriber's hands
//     (median, p99);
//   - against what a user would script today, `velta watch --json | mosquitto_pub -l`: CPU per
//     reading, and readings lost while the broker restarts (away 2 s), side by side;
//   - the spool's replay after a 10-minute outage of the 10-station bus (its readings put in
//     the spool as a run would have, then one run sends them): time to catch up;
//   - velta serve with 16 lines of 32 stations each, each bus a velta-sim process: each line's
//     round beside its floor (worst and median), the service's CPU and peak RSS.
// Usage: bench_serve [seconds]         (default 30: the scale run and the restart runs)
//        bench_serve scale [seconds]   the service only, and again with each suspected cost
//                                      of its rounds apart

#include <mosquitto.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "BenchCommon.h"
#include "Broker.h"
#include "SimModule.h"
#include "Spool.h"

namespace {

using namespace std::chrono_literals;

// A reading's time on the line at 9600 8N1: request 8 and reply 7 characters, the module's
// 3.5 characters before it takes the request, its 2 ms turnaround, 3.5 characters after.
constexpr double kCharMs = 10 * 1000.0 / 9600;
constexpr double kReadMs = 15 * kCharMs + 2 * 3.5 * kCharMs + 2.0;

double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double ChildCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// A subscriber in this process: every message's topic, payload and arrival (wall clock, ms).
class Listener {
public:
    struct Got {
        std::string topic, payload;
        double atMs;
    };
    Listener(int port, const std::string& filter) {
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(
            m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                auto* l = static_cast<Listener*>(self);
                const std::lock_guard<std::mutex> lock(l->mutex_);
                l->got_.push_back({msg->topic,
                                   std::string(static_cast<const char*>(msg->payload),
                                               static_cast<std::size_t>(msg->payloadlen)),
                                   WallMs()});
            });
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_subscribe(m_, nullptr, filter.c_str(), 1);
        mosquitto_loop_start(m_);
        std::this_thread::sleep_for(300ms);
    }
    ~Listener() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    std::vector<Got> Take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(got_, {});
    }
    std::size_t Count() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return got_.size();
    }

private:
    mosquitto* m_;
    std::mutex mutex_;
    std::vector<Got> got_;
};

std::unique_ptr<sim::SimModule> Bus(const std::string& link, int stations, int delayMs = 0) {
    sim::SimConfig c;
    c.baudRate = 9600;
    c.randomId = 0x1000;
    c.linkPath = link;
    for (int s = 1; s <= stations; ++s) c.stations.push_back(static_cast<std::uint8_t>(s));
    auto m = std::make_unique<sim::SimModule>(c);
    std::string error;
    if (!m->Start(&error))
        std::fprintf(stderr, "bench_serve: %s\n", error.c_str());
    if (delayMs > 0) {
        sim::FaultPlan late;
        late.delayMs = delayMs;
        m->SetFault(late);
    }
    return m;
}

// Rounds a second of a watch from its rows' arrival (one row a station).
double RoundsPerS(const bench::Ran& r, int stations) {
    if (r.lineMs.size() < static_cast<std::size_t>(2 * stations + 2))
        return NAN;
    const std::size_t first = 1 + stations;  // the first row of the second round
    return (r.lineMs.size() - first) / double(stations) * 1000.0 /
           (r.lineMs.back() - r.lineMs[first - 1]);
}

// Unique (station, seq) of the state messages, and the last seq of each station.
std::pair<std::size_t, std::map<int, int>> Readings(const std::vector<Listener::Got>& got) {
    std::set<std::pair<int, int>> seen;
    std::map<int, int> last;
    for (const auto& g : got) {
        if (!g.topic.ends_with("/state"))
            continue;
        const QJsonObject d =
            QJsonDocument::fromJson(QByteArray::fromStdString(g.payload)).object();
        const int st = d["station"].toInt(), seq = d["seq"].toInt();
        seen.insert({st, seq});
        last[st] = std::max(last[st], seq);
    }
    return {seen.size(), last};
}

// A velta serve run of 16 lines of 32 stations (simulated buses at line time, 9600 8N1,
// interval 0, each line to its CSV and, unless told otherwise, the broker).
struct ScaleSetup {
    bool busesApart = true;  // each bus a velta-sim process, as modules are not the service's
    std::string csvSync;     // the config's csv_sync; empty: its default
    bool publish = true;
    bool slowLine = false;  // the last line's modules answer 200 ms late
    // What differs from the service as it runs; empty for that.
    std::string Name() const {
        if (csvSync == "row")
            return "each CSV row synced before the next reading (csv_sync = row)";
        if (!busesApart)
            return "the buses in the benchmark's process";
        if (!publish)
            return "no broker";
        if (slowLine)
            return "line 16's modules answering 200 ms late";
        return "";
    }
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// CPU (user + system, ms) and peak RSS (kB) of a running process.
std::pair<double, long> ProcessFigures(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    const double ticks = f.size() > 12 ? std::stod(f[11]) + std::stod(f[12]) : NAN;
    long hwm = 0;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            hwm = std::atol(line.c_str() + 6);
    return {ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)), hwm};
}

// Each line's round from its CSV's timestamps: whole rounds after the first, from the first row
// of the second to the first of the last.
std::optional<double> RoundMs(const std::string& csv, int stations) {
    std::ifstream in(csv);
    std::vector<double> times;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        times.push_back(
            QDateTime::fromString(QString::fromStdString(line.substr(0, line.find(','))),
                                  Qt::ISODateWithMs)
                .toMSecsSinceEpoch());
    const std::size_t n = times.size() / static_cast<std::size_t>(stations);
    if (n < 3)
        return std::nullopt;
    return (times[(n - 1) * stations] - times[stations]) / double(n - 2);
}

void Scale(const ScaleSetup& setup, int seconds, const std::string& d, const std::string& url) {
    constexpr int kLines = 16, kStations = 32, kSlowMs = 200;
    std::filesystem::create_directories(d);
    std::vector<std::unique_ptr<sim::SimModule>> inProcess;
    std::vector<pid_t> apart;
    std::ofstream conf(d + "/plant.conf");
    conf << "[service]\ninterval = 0\n";
    if (setup.publish)
        conf << "broker = " << url << "\nspool = " << d << "/spools\n";
    if (!setup.csvSync.empty())
        conf << "csv_sync = " << setup.csvSync << "\n";
    for (int i = 1; i <= kLines; ++i) {
        const std::string link = d + "/line" + std::to_string(i);
        const bool slow = setup.slowLine && i == kLines;
        if (setup.busesApart) {
            std::vector<std::string> args = {
                VELTA_SIM_PROGRAM, "--stations", "1-32", "--id", "4096", "--link", link};
            if (slow)
                args.insert(args.end(), {"--delay", std::to_string(kSlowMs)});
            apart.push_back(mqtt_test::Spawn(args, "/dev/null"));
        } else {
            inProcess.push_back(Bus(link, kStations, slow ? kSlowMs : 0));
        }
        conf << "[line l" << i << "]\nport = " << link << "\nstations = 1-32\ncsv = " << d << "/l"
             << i << ".csv\n";
    }
    conf.close();
    for (int i = 1; i <= kLines; ++i)
        for (int tries = 0;
             tries < 200 && !std::filesystem::exists(d + "/line" + std::to_string(i)); ++tries)
            std::this_thread::sleep_for(10ms);
    const std::string loadBefore = LoadAverage();
    const double start = bench::NowMs();
    pid_t serve = mqtt_test::Spawn({VELTA_PROGRAM, "serve", d + "/plant.conf"}, d + "/serve.log");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto [cpuMs, hwm] = ProcessFigures(serve);
    const double wall = bench::NowMs() - start;
    mqtt_test::Kill(serve);
    for (pid_t& p : apart) mqtt_test::Kill(p);
    inProcess.clear();
    const double floor = kStations * kReadMs;
    std::vector<double> ratios;
    double slowRatio = NAN;
    for (int i = 1; i <= kLines; ++i) {
        const auto round = RoundMs(d + "/l" + std::to_string(i) + ".csv", kStations);
        const bool slow = setup.slowLine && i == kLines;
        if (slow) {
            slowRatio = round ? *round / (kStations * (kReadMs + kSlowMs)) : NAN;
            continue;
        }
        ratios.push_back(round ? *round / floor : NAN);
    }
    // A line without whole rounds fails the target rather than hiding behind the others.
    double worst = 0;
    for (double r : ratios) worst = std::isnan(r) || std::isnan(worst) ? NAN : std::max(worst, r);
    const double median = bench::Median(ratios);
    const double cpu = 100 * cpuMs / wall;
    const std::string name = setup.Name().empty() ? "" : ", " + setup.Name();
    std::printf(
        "serve 16 x 32%s, %d s, load %s-%s: floor %.1f ms a round; each line's round"
        " against it:",
        name.c_str(), seconds, loadBefore.c_str(), LoadAverage().c_str(), floor);
    for (double r : ratios) std::printf(" %.3f", r);
    if (setup.slowLine)
        std::printf("; line 16 %.3fx its own floor (%.0f ms)", slowRatio,
                    kStations * (kReadMs + kSlowMs));
    std::printf("; CPU %.1f%% of one core, peak RSS %ld kB\n", cpu, hwm);
    const std::string which = setup.slowLine ? "the 15 other lines'" : "each line's";
    bench::Row("serve, 16 lines of 32 stations" + name + ": " + which +
                   " round against the floor (" + bench::Fmt(floor, 1) + " ms), worst / median",
               bench::Fmt(worst, 3) + "x / " + bench::Fmt(median, 3) + "x", "<= 1.05x",
               !std::isnan(worst) && worst <= 1.05);
    bench::Row("serve, 16 lines of 32 stations" + name + ": CPU of one core / peak RSS",
               bench::Fmt(cpu, 1) + " % / " + std::to_string(hwm / 1024) + " MB", "-", true);
}

}  // namespace

int main(int argc, char** argv) {
    const bool scaleOnly = argc > 1 && std::string(argv[1]) == "scale";
    const int at = scaleOnly ? 2 : 1;
    const int seconds = argc > at ? std::max(10, std::atoi(argv[at])) : 30;
    bench::PrepareProcess();
    mosquitto_lib_init();
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    mqtt_test::Broker broker(d, {});
    if (!broker.Start()) {
        std::fprintf(stderr, "bench_serve: mosquitto did not start\n");
        return 1;
    }
    const std::string velta = VELTA_PROGRAM, url = broker.Url("bench");
    if (scaleOnly) {
        // The service as it runs, then each suspected cost of the round apart: the rows synced
        // in the line's thread, the buses in this process instead of their own, no broker,
        // and one line whose modules answer late beside the others.
        std::printf("velta serve, 16 lines of 32 stations, line time on, 9600 8N1\n");
        std::vector<ScaleSetup> setups(5);
        setups[1].csvSync = "row";
        setups[2].busesApart = false;
        setups[3].publish = false;
        setups[4].slowLine = true;
        for (std::size_t i = 0; i < setups.size(); ++i)
            Scale(setups[i], seconds, d + "/scale" + std::to_string(i), url);
        return 0;
    }
    auto bus = Bus(d + "/bus", 10);
    const std::string rounds = "40";
    std::printf("line time on, 9600 8N1; broker mosquitto on 127.0.0.1:%d\n", broker.Port());

    // 1. The cost of --publish.
    std::vector<std::string> watch = {velta,  "watch",      "--port", d + "/bus", "--stations",
                                      "1-10", "--interval", "0",      "--count",  rounds};
    double cpu0 = ChildCpuMs();
    const bench::Ran plain = bench::RunProcess(watch);
    const double plainCpu = ChildCpuMs() - cpu0;
    Listener sub(broker.Port(), "bench/#");
    auto published = watch;
    published.insert(published.end(), {"--publish", url, "--line", "bus", "--spool", d + "/spool"});
    cpu0 = ChildCpuMs();
    const bench::Ran pub = bench::RunProcess(published);
    const double pubCpu = ChildCpuMs() - cpu0;
    std::this_thread::sleep_for(500ms);
    const auto got = sub.Take();
    std::vector<double> latency;
    for (const auto& g : got) {
        if (!g.topic.ends_with("/state"))
            continue;
        const QJsonObject doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(g.payload)).object();
        const QDateTime t = QDateTime::fromString(doc["time"].toString(), Qt::ISODateWithMs);
        latency.push_back(g.atMs - t.toMSecsSinceEpoch());
    }
    const double plainRate = RoundsPerS(plain, 10), pubRate = RoundsPerS(pub, 10);
    const double readings = 10 * std::stod(rounds);
    const double cost = plainRate / pubRate;
    std::printf(
        "watch 10 stations: %.2f rounds/s plain, %.2f with --publish (%.3fx the time); "
        "%zu of %.0f readings at the subscriber\n",
        plainRate, pubRate, cost, latency.size(), readings);
    bench::Row("--publish: watch of 10 stations, time against the same watch without it",
               bench::Fmt(cost, 3) + "x", "<= 1.02x", cost <= 1.02);
    bench::Row("--publish: CPU added per published reading",
               bench::Fmt((pubCpu - plainCpu) / readings, 3) + " ms", "-", true);
    // The timestamp is when the reply came (the row's time).
    bench::Row("--publish: reading (its reply in) to subscriber on loopback, median / p99",
               bench::Fmt(bench::Median(latency), 1) + " / " +
                   bench::Fmt(bench::Percentile(latency, 99), 1) + " ms",
               "-", latency.size() == readings);

    // 2. Against watch --json | mosquitto_pub -l: CPU per reading.
    const std::string json = "'" + velta + "' watch --port '" + d + "/bus' --stations 1-10 " +
                             "--interval 0 --count " + rounds + " --json";
    const std::string pipe = json + " | mosquitto_pub -h 127.0.0.1 -p " +
                             std::to_string(broker.Port()) + " -q 1 -l -t bench/pipe";
    cpu0 = ChildCpuMs();
    bench::RunProcess({"/bin/sh", "-c", pipe});
    const double pipeCpu = ChildCpuMs() - cpu0;
    std::printf(
        "CPU per reading: velta --publish %.3f ms, watch --json | mosquitto_pub -l %.3f ms\n",
        pubCpu / readings, pipeCpu / readings);
    bench::Row("CPU per reading: velta watch --publish / watch --json | mosquitto_pub -l",
               bench::Fmt(pubCpu / readings, 3) + " / " + bench::Fmt(pipeCpu / readings, 3) + " ms",
               "-", true);

    // Readings lost while the broker restarts, each way: both run 8 s, the broker away 2 s.
    sub.Take();
    auto bus2 = Bus(d + "/bus2", 10);
    const auto lossRun = [&](bool ours) {
        std::vector<std::string> args;
        if (ours)
            args = {velta,    "watch",      "--port",  d + "/bus2",  "--stations",
                    "1-10",   "--interval", "0.2",     "--publish",  url,
                    "--line", "restart",    "--spool", d + "/spool2"};
        else
            args = {"/bin/sh", "-c",
                    "'" + velta + "' watch --port '" + d +
                        "/bus2' --stations 1-10 --interval 0.2 " + "--json | tee '" + d +
                        "/taken' | mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) +
                        " -q 1 -l -t bench/pipe"};
        const pid_t pid = mqtt_test::Spawn(args, d + "/loss.log");
        std::this_thread::sleep_for(2s);
        broker.Stop();
        std::this_thread::sleep_for(2s);
        broker.Restart();
        std::this_thread::sleep_for(4s);
        kill(-pid, SIGINT);
        waitpid(pid, nullptr, 0);
        std::this_thread::sleep_for(1s);
    };
    std::size_t oursLost = 0, pipeLost = 0, oursTaken = 0, pipeTaken = 0;
    {
        Listener s(broker.Port(), "bench/restart/#");
        lossRun(true);
        const auto [unique, last] = Readings(s.Take());
        for (const auto& [st, n] : last) oursTaken += static_cast<std::size_t>(n);
        oursLost = oursTaken - unique;
    }
    {
        Listener s(broker.Port(), "bench/pipe");
        lossRun(false);
        std::ifstream taken(d + "/taken");
        for (std::string line; std::getline(taken, line);) ++pipeTaken;
        pipeLost = pipeTaken - std::min(pipeTaken, s.Take().size());
    }
    std::printf("broker restart: --publish lost %zu of %zu, the pipe lost %zu of %zu\n", oursLost,
                oursTaken, pipeLost, pipeTaken);
    bench::Row("readings lost while the broker restarts: --publish / the pipe",
               std::to_string(oursLost) + " of " + std::to_string(oursTaken) + " / " +
                   std::to_string(pipeLost) + " of " + std::to_string(pipeTaken),
               "0 / -", oursLost == 0);

    // 3. The spool after a 10-minute outage of the 10-station bus: the readings it would hold.
    const std::size_t outage = static_cast<std::size_t>(pubRate * 10 * 600);
    {
        cli::Spool spool;
        std::string error;
        spool.Open(d + "/spool3", 1LL << 30, &error);
        const std::string payload = got.empty() ? "{}" : got.back().payload;
        for (std::size_t i = 0; i < outage; ++i) {
            std::uint64_t dropped = 0;
            spool.Append("bench/replay/" + std::to_string(i % 10 + 1) + "/state", payload, &dropped,
                         &error);
        }
    }
    {
        Listener s(broker.Port(), "bench/replay/#");
        const double start = bench::NowMs();
        const pid_t pid = mqtt_test::Spawn(
            {velta, "watch", "--port", d + "/bus", "--stations", "1-10", "--interval", "1",
             "--publish", url, "--line", "replay", "--spool", d + "/spool3"},
            d + "/replay.log");
        // Caught up when the broker has acknowledged the last of them: the subscriber here may
        // lose some itself (the broker drops past a slow subscriber's queue limit).
        double doneMs = NAN;
        while (bench::NowMs() - start < 600000) {
            std::ifstream log(d + "/replay.log");
            const std::string said((std::istreambuf_iterator<char>(log)),
                                   std::istreambuf_iterator<char>());
            if (said.find("spool empty") != std::string::npos) {
                doneMs = bench::NowMs() - start;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
        std::printf(
            "spool replay: %zu readings (10 min of the bus) acknowledged in %.1f s; %zu messages "
            "at the subscriber\n",
            outage, doneMs / 1000, s.Count());
        bench::Row("spool replay after a 10-minute outage of 10 stations (" +
                       std::to_string(outage) + " readings): time to catch up",
                   bench::Fmt(doneMs / 1000, 1) + " s", "-", !std::isnan(doneMs));
    }

    // 4. velta serve: 16 lines of 32 stations, each to its CSV and the broker.
    Scale(ScaleSetup{}, seconds, d + "/scale", url);
    return 0;
}
