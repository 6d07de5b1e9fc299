// velta watch --publish and velta serve against Debian's mosquitto on 127.0.0.1, the simulated
// module on pseudo-terminals, mosquitto_sub as the plant's subscriber: nothing lost when the
// broker goes away or velta is killed, a refused password and an unknown CA said, Home
// Assistant's documents retained, a pulled line's gap and return, two services on one broker.
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "Broker.h"
#include "SimModule.h"
#include "VeltaProcess.h"

namespace {

using mqtt_test::Broker;
using mqtt_test::Subscriber;
using namespace std::chrono_literals;

// Polls from the test's own thread every 50 ms until done() holds or the limit has passed, and
// returns the outcome so that the caller can assert on it. The predicate runs many times, so those
// used here take a fresh snapshot on each call.
template <class F>
bool Eventually(F done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last look after the deadline: a condition that came true during the final sleep still
    // counts, and a limit of zero still gets one check.
    return done();
}

// Text that does not parse gives an empty object instead of an error. Fields read from it come out
// as 0 or "", so a damaged message shows up as a failed comparison in the test.
QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The state messages a subscriber saw: per station, the seq of each in the order they came.
struct States {
    // A station that sent nothing has no key here. Tests that poll ask count() first, because at()
    // throws for a missing station.
    std::map<int, std::vector<int>> seqs;
    // All stations together in order of arrival, so back() is the newest message within the chosen
    // prefix.
    std::vector<QJsonObject> docs;
    // Each line is a topic, a space and the payload. The object is a snapshot of the lines given,
    // so a waiting test has to build a new one at every poll.
    explicit States(const std::vector<std::string>& lines, const std::string& prefix = "") {
        for (const auto& line : lines) {
            const auto space = line.find(' ');
            const std::string topic = line.substr(0, space);
            // rfind with position 0 is a starts-with test, and the empty prefix lets every topic
            // through. With "plant/a/", the topic plant/a/1/state is kept, while plant/a/status
            // and probe/sub fall out by their ending.
            if (!topic.ends_with("/state") || topic.rfind(prefix, 0) != 0)
                continue;
            const QJsonObject d = Json(line.substr(space + 1));
            docs.push_back(d);
            // A message without a seq is filed as 0, which makes Whole fail because the smallest
            // number is then not 1.
            seqs[d["station"].toInt()].push_back(d["seq"].toInt());
        }
    }
    // Every reading from 1 to the last, each at least once (a repeat only as QoS 1 allows it:
    // the same seq again), in order but for such repeats.
    static bool Whole(const std::vector<int>& seqs, int* last = nullptr) {
        // The set drops repeats, so its size can be compared with its largest member. {1,2,2,3}
        // gives size 3 and top 3, which is whole; {1,3} gives size 2 and top 3, a hole; {2,3}
        // fails because it does not begin at 1.
        std::set<int> seen(seqs.begin(), seqs.end());
        const int top = seen.empty() ? 0 : *seen.rbegin();
        // Set even when the answer is false, and 0 for an empty list, so a caller may use it
        // without looking at the result.
        if (last)
            *last = top;
        return !seen.empty() && *seen.begin() == 1 && static_cast<int>(seen.size()) == top;
    }
};

class MqttE2E : public testing::Test {
protected:
    // Everything a test writes lies in the fixture's own temporary directory, so names such as
    // "spool" or "bus" cannot clash between tests. Path("") is the directory itself with a
    // trailing slash, which the tests hand to the broker.
    std::string Path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }

    // Starts a simulated module whose terminal velta opens under the link path. The caller owns
    // it, and destroying it is how a test pulls the line. The start is checked with EXPECT because
    // gtest's ASSERT macros return without a value and so cannot be used in a function that
    // returns one.
    std::unique_ptr<sim::SimModule> Module(const std::string& link, std::vector<std::uint8_t> st,
                                           std::uint16_t id) {
        sim::SimConfig c;
        c.instant = true;
        c.stations = std::move(st);
        c.randomId = id;
        c.linkPath = link;
        auto m = std::make_unique<sim::SimModule>(c);
        std::string error;
        EXPECT_TRUE(m->Start(&error)) << error;
        return m;
    }

    // A subscriber that has surely subscribed: it has seen the retained probe.
    std::unique_ptr<Subscriber> Subscribe(Broker& b, const std::string& filter,
                                          const std::string& file, const std::string& id = "") {
        // The probe is published before the subscriber exists and is retained, so the broker hands
        // it over whenever the subscription is made. Without it a test could start velta too early
        // and miss the first readings.
        EXPECT_TRUE(mqtt_test::Run("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(b.Port()) +
                                   " -r -q 1 -t probe/" + file + " -m ready"));
        // The probe's topic lies outside filters like plant/#, so it needs a second -t of its own.
        // Its line stays in Lines(), where States passes over it.
        auto s = std::make_unique<Subscriber>(b, filter, Path(file), id,
                                              std::vector<std::string>{"-t", "probe/" + file});
        // Any line will do as proof, be it the probe or a retained message under the filter, since
        // neither can come before the subscription is in place.
        EXPECT_TRUE(Eventually([&] { return !s->Lines().empty(); }, 10s)) << file;
        return s;
    }

    // Removed with the fixture, which outlives the locals of the test body, so brokers, modules
    // and velta processes are gone before their files are.
    QTemporaryDir dir;
};

// Ten stations at three rounds make 30 messages. The run has ended before they are counted, so the
// number is exact and a duplicate counts as a failure.
TEST_F(MqttE2E, EveryReadingOfATenStationBusArrivesOnceInOrder) {
    Broker b(Path(""), {});
    ASSERT_TRUE(b.Start());
    auto bus = Module(Path("bus"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100);
    auto sub = Subscribe(b, "plant/#", "sub");
    const Ran r = RunVelta({"watch", "temperature", "humidity", "--port", Path("bus"), "--stations",
                            "1-10", "--count", "3", "--interval", "0", "--publish", b.Url("plant"),
                            "--line", "hall1", "--spool", Path("spool")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The wait stops at the thirtieth message, so it alone could not notice a thirty-first. The
    // pause after it gives a surplus message time to arrive before the exact count is taken.
    ASSERT_TRUE(Eventually([&] { return States(sub->Lines()).docs.size() >= 30; })) << r.err;
    std::this_thread::sleep_for(300ms);  // nothing more comes
    const States s(sub->Lines());
    ASSERT_EQ(s.docs.size(), 30u);
    for (int station = 1; station <= 10; ++station)
        EXPECT_EQ(s.seqs.at(station), (std::vector<int>{1, 2, 3})) << station;
    const QJsonObject d = s.docs.front();
    EXPECT_EQ(d["station"].toInt(), 1);
    // An empty status marks a good reading; a gap carries text there, as the pulled-line test
    // relies on.
    EXPECT_EQ(d["status"].toString(), "");
    EXPECT_EQ(d["values"]["temperature"]["value"].toDouble(), 25.0);
    EXPECT_EQ(d["values"]["temperature"]["unit"].toString(), "°C");
    EXPECT_EQ(d["values"]["humidity"]["unit"].toString(), "%RH");
    EXPECT_TRUE(d["time"].toString().endsWith("Z"));
    bool online = false;
    for (const auto& line : sub->Lines()) online = online || line == "plant/hall1/status online";
    EXPECT_TRUE(online);
}

// The broker is stopped in the middle of an endless watch and comes back 30 s later. Numbers that
// run from 1 without a hole prove that the spool bridged the outage.
TEST_F(MqttE2E, ABrokerAwayForThirtySecondsCostsNoReading) {
    Broker b(Path(""), {});
    ASSERT_TRUE(b.Start());
    auto bus = Module(Path("bus"), {1, 2, 3}, 200);
    auto sub = Subscribe(b, "plant/#", "sub", "plant-sub");
    Velta watch({"watch", "--port", Path("bus"), "--stations", "1-3", "--interval", "0.2",
                 "--publish", b.Url("plant"), "--line", "l", "--spool", Path("spool")});
    // Readings have to be flowing before the broker goes, so that the outage interrupts a working
    // connection and not the first attempt to connect.
    ASSERT_TRUE(Eventually([&] { return States(sub->Lines()).docs.size() >= 6; }));
    b.Stop();
    std::this_thread::sleep_for(30s);
    // Compared below as text, which orders correctly because ISO times in UTC with the same number
    // of digits sort like the moments they name. It is taken before the restart, so the broker
    // cannot have passed on anything live by then.
    const QString restarted = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    ASSERT_TRUE(b.Restart());
    // Done when each station's readings are whole from the first and one taken after the
    // restart has come: the spool goes first, so everything before it is through. The broker's
    // back-off after 30 s away is up to 5 s, and the subscriber reconnects on its own.
    ASSERT_TRUE(Eventually(
        [&] {
            const States s(sub->Lines());
            for (int st = 1; st <= 3; ++st) {
                // Whole alone is not enough: while the spool is still being sent, numbers 1 to 40
                // of 100 also look whole. Hence the second condition, a reading taken after the
                // restart.
                if (!s.seqs.count(st) || !States::Whole(s.seqs.at(st)))
                    return false;
                bool live = false;
                for (const auto& d : s.docs)
                    live = live || (d["station"].toInt() == st && d["time"].toString() > restarted);
                if (!live)
                    return false;
            }
            return true;
        },
        90s));
    // This watch has no --count, so it runs until it is interrupted; SIGINT is expected to end it
    // with code 0.
    watch.Signal(SIGINT);
    const Ran r = watch.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("down"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("up: sending"), std::string::npos) << r.err;
    // What was taken during the outage: about 30 s of rounds, all of them through.
    int last = 0;
    // Only the highest number is wanted here, since the wait above has already established that
    // the list is whole.
    States::Whole(States(sub->Lines()).seqs.at(1), &last);
    // At an interval of 0.2 s the outage has room for up to 150 rounds (30 / 0.2). Requiring more
    // than 30 leaves slack for a slow machine and still shows that readings went on meanwhile.
    EXPECT_GT(last, 30) << r.err;
}

TEST_F(MqttE2E, AKilledRunsSpoolIsSentByTheNextRun) {
    Broker b(Path(""), {});
    ASSERT_TRUE(b.Start());
    // Taken once and used by both runs, so the broker has to come back on the same port after
    // Restart.
    const std::string url = b.Url("plant");
    b.Stop();  // away while the first run takes its readings
    auto bus = Module(Path("bus"), {1, 2}, 300);
    Velta first({"watch", "--port", Path("bus"), "--stations", "1-2", "--interval", "0.1",
                 "--publish", url, "--line", "l", "--spool", Path("spool")});
    std::this_thread::sleep_for(1500ms);
    // SIGKILL cannot be caught, so nothing is written on the way out: the next run finds only what
    // was already in the spool while the first was running.
    first.Signal(SIGKILL);
    // The first process has to be gone before the second opens the same spool.
    first.Wait();
    ASSERT_TRUE(b.Restart());
    auto sub = Subscribe(b, "plant/#", "sub");
    // Another terminal: a killed run leaves its port's exclusive flag set.
    auto bus2 = Module(Path("bus2"), {1, 2}, 300);
    // The same line name and spool directory as the first run, which is what lets this one find
    // the readings left behind.
    const Ran second = RunVelta({"watch", "--port", Path("bus2"), "--stations", "1-2", "--count",
                                 "1", "--publish", url, "--line", "l", "--spool", Path("spool")});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.err.find("readings from before wait for the broker"), std::string::npos)
        << second.err;
    ASSERT_TRUE(Eventually([&] {
        const States s(sub->Lines());
        int last1 = 0, last2 = 0;
        // The second run takes a single reading per station, so a last number of 5 or more can
        // only be reached with the first run's readings. Its 1.5 s at 0.1 s leave room for about
        // 15.
        return s.seqs.count(1) && s.seqs.count(2) && States::Whole(s.seqs.at(1), &last1) &&
               States::Whole(s.seqs.at(2), &last2) && last1 >= 5 && last2 >= 5;
    })) << second.err;
}

// Three runs share one spool and one broker with a password, and two more share another spool and
// a TLS broker. The order matters: each later run is judged by what the earlier one left in its
// spool.
TEST_F(MqttE2E, AWrongPasswordOrAnUnknownCaIsSaidAndTheReadingsWait) {
    QTemporaryDir tlsDir;
    Broker b(Path(""), {"velta", "right", false, ""});
    ASSERT_TRUE(b.Start()) << b.Log();
    auto bus = Module(Path("bus"), {1}, 400);
    std::ofstream(Path("wrong")) << "wrong\n";
    std::ofstream(Path("right")) << "right\n";
    const std::vector<std::string> watch = {"watch",      "--port",    Path("bus"),
                                            "--count",    "3",         "--interval",
                                            "0.2",        "--publish", b.Url("plant", "velta"),
                                            "--line",     "l",         "--spool",
                                            Path("spool")};
    auto args = watch;
    args.insert(args.end(), {"--password-file", Path("wrong")});
    const Ran refused = RunVelta(args);
    // A broker that refuses is no failure of the run itself: the readings were taken and kept, so
    // the exit code stays 0.
    EXPECT_EQ(refused.code, 0) << refused.err;
    EXPECT_NE(refused.err.find("refused the connection: not authorised"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("readings are kept in the spool"), std::string::npos);
    EXPECT_NE(refused.err.find("3 readings stay in the spool"), std::string::npos) << refused.err;

    // TLS: a broker whose certificate another CA signed is not trusted.
    Broker tls(tlsDir.path().toStdString(), {"", "", true, ""});
    ASSERT_TRUE(tls.Start());
    // This run has a spool of its own; in the shared one the three readings from the refused run
    // would be counted too and the message would not say 1.
    const Ran untrusted = RunVelta({"watch", "--port", Path("bus"), "--count", "1", "--publish",
                                    tls.Url("plant"), "--line", "l", "--spool", Path("tls-spool"),
                                    "--ca-file", tlsDir.path().toStdString() + "/other-ca.crt"});
    EXPECT_NE(untrusted.err.find("certificate verify failed"), std::string::npos) << untrusted.err;
    EXPECT_NE(untrusted.err.find("1 readings stay in the spool"), std::string::npos)
        << untrusted.err;
    // With the right CA the reading kept is sent, and the new one.
    const Ran trusted = RunVelta({"watch", "--port", Path("bus"), "--count", "1", "--publish",
                                  tls.Url("plant"), "--line", "l", "--spool", Path("tls-spool"),
                                  "--ca-file", tlsDir.path().toStdString() + "/ca.crt"});
    // The line about readings left over is absent only if both went out, the one kept and the one
    // just taken.
    EXPECT_EQ(trusted.err.find("stay in the spool"), std::string::npos) << trusted.err;

    // The right password: the three kept go first, then the new one.
    args = watch;
    // The list is watch, --port, the path, --count and then its value, so index 4 is the value.
    // Copying the base list again above also drops the wrong password file.
    args[4] = "1";  // --count 1
    args.insert(args.end(), {"--password-file", Path("right")});
    const Ran accepted = RunVelta(args);
    EXPECT_EQ(accepted.code, 0) << accepted.err;
    EXPECT_EQ(accepted.err.find("stay in the spool"), std::string::npos) << accepted.err;
    EXPECT_NE(accepted.err.find("3 readings from before wait"), std::string::npos) << accepted.err;
    EXPECT_NE(accepted.err.find("spool empty"), std::string::npos) << accepted.err;
}

// Velta has exited before the subscriber is started, so whatever arrives can come only from the
// broker's retained messages.
TEST_F(MqttE2E, HomeAssistantFindsItsDocumentsRetained) {
    Broker b(Path(""), {});
    ASSERT_TRUE(b.Start());
    // The ids count up from this one along the stations: station 1 is expected as ABC0 and station
    // 2 as ABC1.
    auto bus = Module(Path("bus"), {1, 2}, 0xABC0);
    const Ran r = RunVelta({"watch", "temperature", "humidity", "--port", Path("bus"), "--stations",
                            "1-2", "--count", "1", "--publish", b.Url("plant"), "--line", "hall1",
                            "--spool", Path("spool"), "--ha-discovery"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A subscriber that comes after velta has gone gets them all: they are retained.
    Subscriber later(b, "homeassistant/#", Path("ha"), "", {"-C", "4", "-W", "10"});
    ASSERT_TRUE(Eventually([&] { return later.Lines().size() >= 4; }));
    std::map<std::string, QJsonObject> docs;
    // Split at the first space only, because the JSON after the topic may contain spaces itself.
    for (const auto& line : later.Lines())
        docs[line.substr(0, line.find(' '))] = Json(line.substr(line.find(' ') + 1));
    ASSERT_TRUE(docs.count("homeassistant/sensor/velta_ABC1/humidity/config"));
    // Indexing the map adds an empty object for a topic that did not come, so a missing document
    // fails the comparisons below instead of throwing.
    const QJsonObject t = docs["homeassistant/sensor/velta_ABC0/temperature/config"];
    EXPECT_EQ(t["unique_id"].toString(), "velta_ABC0_temperature");
    EXPECT_EQ(t["device_class"].toString(), "temperature");
    EXPECT_EQ(t["unit_of_measurement"].toString(), "°C");
    EXPECT_EQ(t["state_class"].toString(), "measurement");
    // The topic goes by station number, whereas unique_id goes by the module's own id: station 1
    // is module ABC0 here.
    EXPECT_EQ(t["state_topic"].toString(), "plant/hall1/1/state");
    EXPECT_EQ(t["availability_topic"].toString(), "plant/hall1/status");
    EXPECT_EQ(t["device"]["identifiers"][0].toString(), "velta_ABC0");
    const QJsonObject h = docs["homeassistant/sensor/velta_ABC1/humidity/config"];
    EXPECT_EQ(h["unit_of_measurement"].toString(), "%RH");
    EXPECT_EQ(h["state_topic"].toString(), "plant/hall1/2/state");
}

TEST_F(MqttE2E, APulledLineGivesGapsThenReadingsAgainAndAKilledServiceGoesOffline) {
    Broker b(Path(""), {});
    ASSERT_TRUE(b.Start());
    auto a = Module(Path("line-a"), {1, 2}, 500);
    auto c = Module(Path("line-b"), {7}, 600);
    // Broker, interval and spool stand under [service] here and under the line itself in b.conf,
    // so both places for them are exercised.
    std::ofstream(Path("a.conf")) << "[service]\nbroker = " << b.Url("plant")
                                  << "\ninterval = 0.2\nspool = " << Path("spools") << "\n"
                                  << "[line a]\nport = " << Path("line-a")
                                  << "\nstations = 1-2\ncsv = " << Path("a.csv") << "\n";
    std::ofstream(Path("b.conf")) << "[line b]\nport = " << Path("line-b")
                                  << "\nstations = 7\ninterval = 0.2\nbroker = " << b.Url("plant")
                                  << "\nspool = " << Path("spools") << "\n";
    auto sub = Subscribe(b, "plant/#", "sub");
    // Two services, as on two machines, and the one subscriber sees both.
    Velta one({"serve", Path("a.conf")});
    Velta two({"serve", Path("b.conf")});
    // Both services have to be publishing before the line is pulled, or the later waits could not
    // tell a gap from a slow start.
    ASSERT_TRUE(Eventually([&] {
        const States s(sub->Lines());
        return s.seqs.count(1) && s.seqs.count(2) && s.seqs.count(7);
    }));
    EXPECT_FALSE(States(sub->Lines(), "plant/a/").seqs.count(7));
    EXPECT_TRUE(States(sub->Lines(), "plant/b/").seqs.count(7));

    a.reset();  // the line is pulled: its readings are gaps
    // The newest message is examined, since good readings from before the pull are still in the
    // list.
    ASSERT_TRUE(Eventually([&] {
        const States s(sub->Lines(), "plant/a/");
        return !s.docs.empty() && !s.docs.back()["status"].toString().isEmpty();
    }));
    // The same link path and id as before, so the running service meets its module again at the
    // port it was configured with.
    a = Module(Path("line-a"), {1, 2}, 500);  // and back
    // An empty status alone would also be true of a message that did not parse; asking for a
    // temperature as well makes sure that a real reading is back.
    ASSERT_TRUE(Eventually([&] {
        const States s(sub->Lines(), "plant/a/");
        return !s.docs.empty() && s.docs.back()["status"].toString().isEmpty() &&
               s.docs.back()["values"].toObject().contains("temperature");
    }));
    // A service killed outright: the broker says offline for it, by its last will.
    two.Signal(SIGKILL);
    two.Wait();
    ASSERT_TRUE(Eventually([&] {
        for (const auto& line : sub->Lines())
            if (line == "plant/b/status offline")
                return true;
        return false;
    }));
    one.Signal(SIGTERM);
    const Ran r = one.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* event : {"velta: info: a: line up", "velta: warning: a: line down",
                              "velta: info: a: broker mqtt://127.0.0.1:", "velta: info: stopped"})
        EXPECT_NE(r.err.find(event), std::string::npos) << event << "\n" << r.err;
    // Its log holds whole rows: the header, readings and the gaps between.
    const auto rows = FileLines(Path("a.csv"));
    // The header and at least four rows.
    ASSERT_GT(rows.size(), 4u);
    EXPECT_EQ(rows[0], "time,station,temperature,status");
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 3) << rows[i];
}

// The watch and the service publish under different line names, plant/w/ and plant/s/, so that one
// subscriber can serve both checks without mixing their counts.
TEST_F(MqttE2E, AtMqttFiveReadingsArriveOnceInOrderAndTheLastWillSaysOffline) {
    Broker b(Path(""), {});
    ASSERT_TRUE(b.Start());
    auto bus = Module(Path("bus"), {1, 2, 3}, 800);
    auto serveBus = Module(Path("serve-bus"), {4}, 900);
    auto sub = Subscribe(b, "plant/#", "sub");
    const Ran r = RunVelta({"watch", "--port", Path("bus"), "--stations", "1-3", "--count", "3",
                            "--interval", "0", "--publish", b.Url("plant"), "--line", "w",
                            "--spool", Path("spool"), "--mqtt-version", "5"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(Eventually([&] { return States(sub->Lines(), "plant/w/").docs.size() >= 9; }));
    std::ofstream(Path("s.conf")) << "[line s]\nport = " << Path("serve-bus")
                                  << "\nstations = 4\ninterval = 0.2\nbroker = " << b.Url("plant")
                                  << "\nmqtt_version = 5\nspool = " << Path("spools") << "\n";
    Velta serve({"serve", Path("s.conf")});
    ASSERT_TRUE(Eventually([&] { return States(sub->Lines(), "plant/s/").docs.size() >= 2; }));
    serve.Signal(SIGKILL);
    serve.Wait();
    ASSERT_TRUE(Eventually([&] {
        const auto lines = sub->Lines();
        return std::find(lines.begin(), lines.end(), "plant/s/status offline") != lines.end();
    }));
    // Looked at only after the service has come and gone, which leaves plenty of time for a
    // duplicate from the watch to show up in the exact count of 9.
    const States w(sub->Lines(), "plant/w/");
    EXPECT_EQ(w.docs.size(), 9u);
    for (int station = 1; station <= 3; ++station)
        EXPECT_EQ(w.seqs.at(station), (std::vector<int>{1, 2, 3})) << station;
    // The kill makes the number of readings unpredictable, so only a run without holes from 1 is
    // asked for.
    EXPECT_TRUE(States::Whole(States(sub->Lines(), "plant/s/").seqs.at(4)));
    // Both spoke MQTT 5 (the broker logs the protocol as p5; 3.1.1 is p2).
    const std::string log = b.Log();
    std::size_t fives = 0;
    // Each search starts one past the last hit, so every occurrence is counted once.
    for (auto at = log.find("(p5,"); at != std::string::npos; at = log.find("(p5,", at + 1))
        ++fives;
    // One connection for the watch and one for the service. mosquitto_pub and mosquitto_sub speak
    // 3.1.1 unless told otherwise and do not add to the count, but a reconnect by velta would.
    EXPECT_EQ(fives, 2u) << log;
}

// A broker's ACL that denies one station's topic: at MQTT 5 its PUBACK says so (3.1.1 has no
// way to), the reading is dropped and said, and the other station's readings go on.
TEST_F(MqttE2E, AtMqttFiveAReadingTheBrokerRefusesIsSaidAndTheOthersGoOn) {
    // The rules allow writing to the status topic and to station 1 only, which leaves
    // plant/l/2/state denied. The probe topic must be open both ways because Subscribe publishes
    // and reads it on this same broker.
    Broker b(Path(""), {"", "", false,
                        "topic readwrite probe/#\ntopic read plant/#\n"
                        "topic write plant/l/status\ntopic write plant/l/1/state\n"});
    ASSERT_TRUE(b.Start()) << b.Log();
    auto bus = Module(Path("bus"), {1, 2}, 1000);
    auto sub = Subscribe(b, "plant/#", "sub");
    const Ran r = RunVelta({"watch", "--port", Path("bus"), "--stations", "1-2", "--count", "3",
                            "--interval", "0", "--publish", b.Url("plant"), "--line", "l",
                            "--spool", Path("spool"), "--mqtt-version", "5"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::size_t said = 0;
    for (auto at = r.err.find("refused a reading"); at != std::string::npos;
         at = r.err.find("refused a reading", at + 1))
        ++said;
    // Station 2 takes three readings that the broker denies, yet the message is expected once, not
    // once per reading.
    EXPECT_EQ(said, 1u) << r.err;
    // Cut off before the letter in which "authorised" and "authorized" differ, so either spelling
    // matches.
    EXPECT_NE(r.err.find("refused a reading on plant/l/2/state (Not authori"), std::string::npos)
        << r.err;
    // Refused is handled: nothing waits in the spool for a resend that would be refused again.
    EXPECT_EQ(r.err.find("stay in the spool"), std::string::npos) << r.err;
    ASSERT_TRUE(Eventually([&] { return States(sub->Lines()).docs.size() >= 3; }));
    // Gives a message from station 2 the chance to appear before its absence is checked.
    std::this_thread::sleep_for(300ms);
    const States s(sub->Lines());
    EXPECT_EQ(s.seqs.at(1), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(s.seqs.count(2));
}

// No broker is configured here, so the CSV files are the only evidence. The second port does not
// exist when the service starts.
TEST_F(MqttE2E, AnAdapterPluggedInAfterTheStartIsFoundAndTheOtherLineGoesOnMeanwhile) {
    auto here = Module(Path("here"), {1}, 1100);
    std::ofstream(Path("p.conf")) << "[service]\ninterval = 0.2\n[line here]\nport = "
                                  << Path("here") << "\nstations = 1\ncsv = " << Path("here.csv")
                                  << "\n[line later]\nport = " << Path("later")
                                  << "\nstations = 1\ncsv = " << Path("later.csv") << "\n";
    Velta serve({"serve", Path("p.conf")});
    // The header and three rows, written while the other line still has no port to open.
    ASSERT_TRUE(Eventually([&] { return FileLines(Path("here.csv")).size() > 3; }));
    auto later = Module(Path("later"), {1}, 1200);
    // Looked for again every 5 s.
    ASSERT_TRUE(Eventually([&] { return FileLines(Path("later.csv")).size() > 1; }, 30s));
    serve.Signal(SIGTERM);
    const Ran r = serve.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("later: line down: port " + Path("later")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("looked for again every 5 s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("later: line up"), std::string::npos) << r.err;
}

TEST_F(MqttE2E, AServiceLineIsServedToModbusTcpClientsBetweenItsReadings) {
    auto bus = Module(Path("bus"), {1, 2}, 700);
    // Chosen before the service starts, since the number has to go into its configuration.
    const int port = mqtt_test::FreePort();
    std::ofstream(Path("g.conf")) << "[line g]\nport = " << Path("bus")
                                  << "\nstations = 1-2\ninterval = 0.2\ncsv = " << Path("g.csv")
                                  << "\ngateway = 127.0.0.1:" << port
                                  << "\ngateway_read_only = yes\n";
    Velta serve({"serve", Path("g.conf")});
    ASSERT_TRUE(Eventually([&] { return mqtt_test::Listening(port); }));
    // mbpoll, an independent Modbus TCP client: station 2's address register, and a write
    // that the read-only gateway refuses.
    const std::string mbpoll = "mbpoll -m tcp -a 2 -r 1 -c 1 -1 -0 -p " + std::to_string(port) +
                               " 127.0.0.1 > '" + Path("mbpoll.out") + "' 2>&1";
    EXPECT_EQ(std::system(mbpoll.c_str()), 0) << FileText(Path("mbpoll.out"));
    EXPECT_NE(FileText(Path("mbpoll.out")).find("[1]: \t2"), std::string::npos)
        << FileText(Path("mbpoll.out"));
    // The -- ends the options, so that 5 is taken as the value to write to register 3.
    const std::string write = "mbpoll -m tcp -a 2 -r 3 -1 -0 -p " + std::to_string(port) +
                              " 127.0.0.1 -- 5 > '" + Path("write.out") + "' 2>&1";
    // mbpoll reports the refusal by a non-zero exit code; the service's own log, checked at the
    // end, names function 6, the write of a single register.
    EXPECT_NE(std::system(write.c_str()), 0) << FileText(Path("write.out"));
    // The readings go on meanwhile.
    ASSERT_TRUE(Eventually([&] { return FileLines(Path("g.csv")).size() > 6; }));
    serve.Signal(SIGTERM);
    const Ran r = serve.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("function 6 refused (read-only)"), std::string::npos) << r.err;
}

TEST_F(MqttE2E, AServiceKilledMidRoundLeavesWholeRowsAndTheNextRunGoesOnUnderThem) {
    auto bus = Module(Path("bus"), {1, 2, 3}, 800);
    std::ofstream(Path("k.conf")) << "[line k]\nport = " << Path("bus")
                                  << "\nstations = 1-3\ninterval = 0\nkeys = temperature humidity"
                                  << "\ncsv = " << Path("k.csv") << "\n";
    // Killed twice while rows come back to back: wherever a kill lands, no row is cut.
    for (int run = 0; run < 2; ++run) {
        const std::size_t before = FileLines(Path("k.csv")).size();
        Velta serve({"serve", Path("k.conf")});
        // Counted from what the file already held, so the second run has to add more than 200
        // lines of its own before it is killed.
        ASSERT_TRUE(Eventually([&] { return FileLines(Path("k.csv")).size() > before + 200; }));
        serve.Signal(SIGKILL);
        serve.Wait();
    }
    // Read as raw bytes because a list of lines would not show whether the last one ends in a
    // newline, which is the sign of a row written to its end.
    std::ifstream in(Path("k.csv"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto rows = FileLines(Path("k.csv"));
    // The first run leaves at least 201 lines and the second goes more than 200 beyond that, so
    // 400 is surely passed.
    ASSERT_GT(rows.size(), 400u);
    EXPECT_EQ(rows[0], "time,station,temperature,humidity,status");
    // Every row after the first must begin with a time, so a second header written by the second
    // run would be caught here too.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        // ASSERT and not EXPECT, because the lines below index past the first comma and need it to
        // exist.
        ASSERT_EQ(std::count(row.begin(), row.end(), ','), 4) << i << ": " << row;
        EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(row.substr(0, row.find(','))),
                                          Qt::ISODateWithMs)
                        .isValid())
            << i << ": " << row;
        // The character after the first comma is the whole station number, as stations 1 to 3 have
        // one digit; an empty cell would give a comma there and fail.
        EXPECT_NE(std::string("123").find(row[row.find(',') + 1]), std::string::npos) << row;
    }
}

}  // namespace
