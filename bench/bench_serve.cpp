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
//   - velta serve with 16 lines of 32 stations each: each line's round beside its floor, the
//     process's CPU and peak RSS.
// Usage: bench_serve [seconds]   (default 30: the scale run and the restart runs)

#include <mosquitto.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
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

std::unique_ptr<sim::SimModule> Bus(const std::string& link, int stations) {
    sim::SimConfig c;
    c.baudRate = 9600;
    c.randomId = 0x1000;
    c.linkPath = link;
    for (int s = 1; s <= stations; ++s) c.stations.push_back(static_cast<std::uint8_t>(s));
    auto m = std::make_unique<sim::SimModule>(c);
    std::string error;
    if (!m->Start(&error))
        std::fprintf(stderr, "bench_serve: %s\n", error.c_str());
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

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 30;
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
    // The timestamp is the request's start: the exchange's own line time comes out.
    for (double& l : latency) l -= kReadMs - 3.5 * kCharMs;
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
        double doneMs = NAN;
        while (bench::NowMs() - start < 600000) {
            if (s.Count() >= outage) {
                doneMs = bench::NowMs() - start;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
        std::printf("spool replay: %zu readings (10 min of the bus) sent in %.1f s\n", outage,
                    doneMs / 1000);
        bench::Row("spool replay after a 10-minute outage of 10 stations (" +
                       std::to_string(outage) + " readings): time to catch up",
                   bench::Fmt(doneMs / 1000, 1) + " s", "-", !std::isnan(doneMs));
    }

    // 4. velta serve: 16 lines of 32 stations, each to its CSV and the broker.
    std::vector<std::unique_ptr<sim::SimModule>> lines;
    std::ofstream conf(d + "/plant.conf");
    conf << "[service]\nbroker = " << url << "\ninterval = 0\nspool = " << d << "/spools\n";
    for (int i = 1; i <= 16; ++i) {
        const std::string link = d + "/line" + std::to_string(i);
        lines.push_back(Bus(link, 32));
        conf << "[line l" << i << "]\nport = " << link << "\nstations = 1-32\ncsv = " << d << "/l"
             << i << ".csv\n";
    }
    conf.close();
    cpu0 = ChildCpuMs();
    const double start = bench::NowMs();
    pid_t serve = mqtt_test::Spawn({velta, "serve", d + "/plant.conf"}, d + "/serve.log");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long hwm = 0;
    {
        std::ifstream status("/proc/" + std::to_string(serve) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                hwm = std::atol(line.c_str() + 6);
    }
    mqtt_test::Kill(serve);
    const double wall = bench::NowMs() - start;
    const double serveCpu = ChildCpuMs() - cpu0;
    const double floor = 32 * kReadMs;
    double worst = 0;
    for (int i = 1; i <= 16; ++i) {
        std::ifstream csv(d + "/l" + std::to_string(i) + ".csv");
        std::vector<double> times;
        std::string line;
        std::getline(csv, line);
        for (; std::getline(csv, line);)
            times.push_back(
                QDateTime::fromString(QString::fromStdString(line.substr(0, line.find(','))),
                                      Qt::ISODateWithMs)
                    .toMSecsSinceEpoch());
        // Whole rounds after the first, from the first row of the second to the first of the last.
        const std::size_t n = times.size() / 32;
        if (n < 3)
            continue;
        const double round = (times[(n - 1) * 32] - times[32]) / double(n - 2);
        worst = std::max(worst, round / floor);
    }
    std::printf(
        "serve 16 x 32: worst line %.3fx its round floor (%.0f ms), CPU %.1f%% of one "
        "core, peak RSS %ld kB\n",
        worst, floor, 100 * serveCpu / wall, hwm);
    bench::Row("serve, 16 lines of 32 stations: the slowest line's round against its floor",
               bench::Fmt(worst, 3) + "x", "<= 1.05x", worst > 0 && worst <= 1.05);
    bench::Row("serve, 16 lines of 32 stations: CPU of one core / peak RSS",
               bench::Fmt(100 * serveCpu / wall, 1) + " % / " + std::to_string(hwm / 1024) + " MB",
               "-", true);
    return 0;
}
