// The service's parts on their own: its config and the refusals of a bad one, the spool that
// keeps what the broker has not acknowledged, the publisher's topics, order and reconnection
// (on a fake link), watch --publish on a fake bus, and the rotating log.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "BrokerUrl.h"
#include "Cli.h"
#include "Context.h"
#include "FakeBus.h"
#include "FakeMqtt.h"
#include "Parsing.h"
#include "Publisher.h"
#include "Registers.h"
#include "RotatingLog.h"
#include "ServeConfig.h"
#include "Spool.h"
#include "TimeOracle.h"

namespace {

std::string Write(const QTemporaryDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

TEST(ServeConfig, ALineTakesItsOwnKeysOverTheServicesAndWatchsForms) {
    QTemporaryDir dir;
    const std::string path = Write(dir, "plant.conf",
                                   "\xEF\xBB\xBF# two lines\n"
                                   "[service]\n"
                                   "broker = mqtts://velta@127.0.0.1/plant/east\n"
                                   "password_file = /etc/velta/pw\n"
                                   "ca_file = /etc/velta/ca.pem\n"
                                   "ha_discovery = yes\n"
                                   "interval = 5\n"
                                   "spool = /var/lib/velta/spool\n"
                                   "spool_max = 64M\n"
                                   "\n"
                                   "[line hall1]\n"
                                   "port = COM3\n"
                                   "baud = 19200\n"
                                   "parity = EVEN\n"
                                   "stations = 1-3,7\n"
                                   "keys = temperature, humidity\n"
                                   "csv = /var/log/velta/hall1.csv\n"
                                   "csv_rotate = daily\n"
                                   "csv_sync = row\n"
                                   "[line hall-2]\n"
                                   "port = rfc2217://127.0.0.1:4001\n"
                                   "stations = 5\n"
                                   "interval = 0.5\n"
                                   "broker = none\n");
    const cli::ServeConfig c = cli::ReadServeConfig(path);
    ASSERT_EQ(c.lines.size(), 2u);
    const cli::LineConfig& a = c.lines[0];
    EXPECT_EQ(a.name, "hall1");
    EXPECT_EQ(a.port, "COM3");
    EXPECT_EQ(a.line.baud, 19200);
    EXPECT_EQ(a.line.parity, 2);
    EXPECT_EQ(a.stations, (std::vector<int>{1, 2, 3, 7}));
    EXPECT_EQ(a.keys, (std::vector<std::string>{"temperature", "humidity"}));
    EXPECT_EQ(a.intervalS, 5);
    EXPECT_EQ(a.rotate.by, records::Rotation::By::Day);
    EXPECT_FALSE(a.csvSync);
    ASSERT_TRUE(a.publish);
    EXPECT_TRUE(a.mqtt.broker.tls);
    EXPECT_EQ(a.mqtt.broker.port, 8883);
    EXPECT_EQ(a.mqtt.broker.user, "velta");
    EXPECT_EQ(a.mqtt.broker.prefix, "plant/east");
    EXPECT_EQ(a.mqtt.spoolDir, "/var/lib/velta/spool/hall1");
    EXPECT_EQ(a.mqtt.spoolMax, 64 * 1024 * 1024);
    EXPECT_TRUE(a.mqtt.haDiscovery);
    const cli::LineConfig& b = c.lines[1];
    EXPECT_EQ(b.intervalS, 0.5);
    EXPECT_EQ(b.keys, (std::vector<std::string>{"temperature"}));
    EXPECT_EQ(b.csvSync, std::chrono::seconds(1));
    EXPECT_FALSE(b.publish);
}

TEST(ServeConfig, ABadFileIsRefusedWithItsLineAndReason) {
    const std::string line = "[line a]\nport = /dev/ttyUSB0\nstations = 1\n";
    struct Case {
        std::string text, message;  // message after "PATH:"
    } cases[] = {
        {"[line a]\nport = /dev/ttyUSB0\nstations = 1\nbaud = 9601\n",
         "4: baud = 9601: not a rate this console opens"},
        {"[line a]\nport = /dev/ttyUSB0\nstations = 1-300\n",
         "3: stations = 1-300: '1-300' is not a station or range n-m of 1..247"},
        {line + "stations = 2\n", "4: stations is given twice in this section"},
        {line + "colour = red\n", "4: unknown key 'colour'"},
        {line + "[line a]\nport = COM2\nstations = 1\n", "4: line a is given twice (first at"},
        {line + "[line b]\nport = /dev/ttyUSB0\nstations = 1\n",
         "5: line b names the port of line a (/dev/ttyUSB0): one line per port"},
        {"[line a]\nstations = 1\n", "1: line a names no port (port = ...)"},
        {"[line a]\nport = /dev/ttyUSB0\n", "1: line a names no stations (stations = 1-10)"},
        {"[line a]\nport = ttyUSB0\nstations = 1\n",
         "2: port = ttyUSB0: not COM<n>, a device path or a remote port"},
        {"[line a]\nport = tcp://127.0.0.1\nstations = 1\n",
         "2: port = tcp://127.0.0.1: give HOST:PORT, PORT 1 to 65535, an IPv6 host in brackets"},
        {line + "keys = temperature colour\n",
         "4: keys = temperature colour: 'colour' is not a key that reads (velta help keys)"},
        {line + "broker = http://127.0.0.1/x\n",
         "4: broker = http://127.0.0.1/x: not mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://..."},
        {line + "broker = mqtt://127.0.0.1/\n",
         "4: broker = mqtt://127.0.0.1/: no topic prefix: mqtt://HOST/PREFIX"},
        {line + "broker = mqtt://127.0.0.1/a/#\n", "4: broker = mqtt://127.0.0.1/a/#: the prefix"},
        {line + "broker = mqtt://127.0.0.1/p\npassword_file = /pw\n",
         "5: password_file = /pw: the broker's address names no user"},
        {line + "broker = mqtt://127.0.0.1/p\nca_file = /ca\n",
         "5: ca_file = /ca: the broker is not mqtts://"},
        {line + "broker = mqtt://127.0.0.1/p\nmqtt_version = 4\n",
         "5: mqtt_version = 4: 3.1.1 or 5"},
        {line + "password_file = /pw\n", "4: password_file = /pw: line a publishes to no broker"},
        {line + "csv_rotate = daily\n", "4: csv_rotate = daily: line a writes no CSV"},
        {line + "csv = a.csv\ncsv_rotate = 10\n", "5: csv_rotate = 10: daily, never, or a size"},
        {line + "csv = a.csv\ncsv_sync = 1h\n", "5: csv_sync = 1h: row, or seconds from 0 to 3600"},
        {line + "csv = a.csv\ncsv_sync = 3601\n", "5: csv_sync = 3601: row, or seconds"},
        {line + "csv_sync = 1\n", "4: csv_sync = 1: line a writes no CSV"},
        {"[service]\nport = COM1\n", "2: port belongs to a line, not to [service]"},
        {"[service]\ngateway = 1502\n", "2: gateway belongs to a line, not to [service]"},
        {line + "gateway_read_only = yes\n",
         "4: gateway_read_only = yes: line a has no gateway (gateway = ADDRESS:PORT)"},
        {line + "gateway = plant.example:502\n", "4: gateway = plant.example:502: "},
        {"port = COM1\n", "1: a key before any section"},
        {"[lines a]\n", "1: a section is [service] or [line NAME]: [lines a]"},
        {"[line a b]\n", "1: a line's name is letters, digits, _ and -: a b"},
        {"# nothing\n", " no line to serve"},
        {line + "interval = \x01\n", "4: holds control bytes: not a text file"},
        {std::string(70 * 1024, '#'), " is larger than 64 KiB"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const std::string path = Write(dir, "bad.conf", c.text);
        std::string message;
        try {
            cli::ReadServeConfig(path);
        } catch (const cli::UsageError& e) {
            message = e.text;
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(dir.path().toStdString() + "/bad.conf"), std::string::npos)
            << message;
    }
}

TEST(ServeCheck, SaysWhatItServesAndOpensNothing) {
    QTemporaryDir dir;
    const std::string path = Write(dir, "a.conf",
                                   "[line a]\nport = /dev/nonexistent-velta\nstations = 1-2\n"
                                   "broker = mqtt://127.0.0.1:1/p\n");
    std::ostringstream out, err;
    std::istringstream in;
    const int code = cli::Run({"serve", "--check", path}, cli::Io{out, err, in});
    EXPECT_EQ(code, 0) << err.str();
    EXPECT_NE(out.str().find("line a: /dev/nonexistent-velta at 9600 8N1, stations 1,2, keys "
                             "temperature, every 1 s, MQTT mqtt://127.0.0.1:1 topics p/a/..."),
              std::string::npos)
        << out.str();
    EXPECT_EQ(err.str(), "");
    // serve takes none of the options of a port.
    EXPECT_EQ(cli::Run({"serve", path, "--port", "COM1"}, cli::Io{out, err, in}), 1);
}

// The intervals the service says are the text its builds on Qt said (QString::number).
TEST(ServeCheck, SecondsReadAsBefore) {
    for (double s : {1.0, 0.2, 0.05, 2.5, 1e-6, 0.000123, 0.1 + 0.2, 60.0, 3600.25, 86400.0,
                     100000.0, 1234567.0, 1e6})
        EXPECT_EQ(cli::SecondsText(s), QString::number(s).toStdString()) << s;
}

TEST(BrokerUrl, FormsAndNames) {
    std::string why;
    auto b = cli::ParseBrokerUrl("mqtt://127.0.0.1/plant", &why);
    ASSERT_TRUE(b);
    EXPECT_EQ(cli::HostPort(*b), "127.0.0.1:1883");
    b = cli::ParseBrokerUrl("mqtts://me@[::1]:9/a/b", &why);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->user, "me");
    EXPECT_EQ(cli::HostPort(*b), "[::1]:9");
    EXPECT_FALSE(cli::ParseBrokerUrl("mqtt://me:secret@host/p", &why));
    EXPECT_FALSE(cli::ParseBrokerUrl("mqtt://host:0/p", &why));
    EXPECT_EQ(cli::LineName("/dev/ttyUSB0"), "_dev_ttyUSB0");
    EXPECT_EQ(cli::ParseSize("16M"), 16 * 1024 * 1024);
    EXPECT_FALSE(cli::ParseSize("16MB"));
}

// The spool's default folder stays where the builds before it put theirs (Qt's home path and
// state folder), so that a new build finds what an old one left unsent.
TEST(BrokerUrl, TheDefaultSpoolIsInTheUsersStateFolder) {
    struct Case {
        const char* home;   // nullptr: not set
        const char* state;  // XDG_STATE_HOME; nullptr: not set
        const char* folder;
    };
    const Case cases[] = {
        {"/home/u", nullptr, "/home/u/.local/state"},
        {"/home//u/", nullptr, "/home/u/.local/state"},
        {"/home/u", "/var/state", "/var/state"},
        {"/home/u", "", "/home/u/.local/state"},
        {"/home/u", "relative/state", "/home/u/.local/state"},
        {nullptr, nullptr, "//.local/state"},
        {"", nullptr, "//.local/state"},
    };
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string oldState = state ? state : "";
    std::string why;
    const auto b = cli::ParseBrokerUrl("mqtt://127.0.0.1:1884/plant/hall1", &why);
    ASSERT_TRUE(b);
    for (const Case& c : cases) {
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        c.state ? setenv("XDG_STATE_HOME", c.state, 1) : unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(cli::DefaultSpoolDir(*b, "/dev/ttyUSB0"),
                  std::string(c.folder) + "/velta/spool/127_0_0_1_1884_plant_hall1__dev_ttyUSB0")
            << (c.home ? c.home : "(no HOME)") << " " << (c.state ? c.state : "(no state)");
    }
    setenv("HOME", home.c_str(), 1);
    state ? setenv("XDG_STATE_HOME", oldState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
}

class SpoolTest : public testing::Test {
protected:
    std::string Dir() const { return dir.path().toStdString() + "/spool"; }
    void Open(cli::Spool& s, std::int64_t max = 1 << 20) {
        std::string error;
        ASSERT_TRUE(s.Open(Dir(), max, &error)) << error;
    }
    std::uint64_t Append(cli::Spool& s, const std::string& payload) {
        std::uint64_t dropped = 0;
        std::string error;
        EXPECT_TRUE(s.Append("t", payload, &dropped, &error)) << error;
        return dropped;
    }
    QTemporaryDir dir;
};

TEST_F(SpoolTest, KeepsWhatIsNotAcknowledgedAcrossARunThatEnded) {
    {
        cli::Spool s;
        Open(s);
        EXPECT_EQ(s.NextSeq(3), 1u);
        EXPECT_EQ(s.NextSeq(3), 2u);
        for (const char* p : {"a", "b", "c", "d"}) Append(s, p);
        auto m = s.Take(10);
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m[0].topic, "t");
        EXPECT_EQ(m[0].payload, "a");
        // Acknowledged out of order: the first still waits, so all but one wait.
        s.Acknowledge(m[1].id);
        EXPECT_EQ(s.Pending(), 4u);
        s.Acknowledge(m[0].id);
        EXPECT_EQ(s.Pending(), 2u);
        // A second run on the same folder is refused while this one holds it.
        cli::Spool other;
        std::string error;
        EXPECT_FALSE(other.Open(Dir(), 1 << 20, &error));
        EXPECT_NE(error.find("in use by another run"), std::string::npos) << error;
    }
    // Killed or ended: the next run starts with what was not acknowledged, numbers go on.
    cli::Spool s;
    Open(s);
    EXPECT_EQ(s.Pending(), 2u);
    EXPECT_EQ(s.NextSeq(3), 3u);
    EXPECT_EQ(s.NextSeq(4), 1u);
    auto m = s.Take(10);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].payload, "c");
    EXPECT_EQ(m[1].payload, "d");
    // After a reconnection everything not acknowledged goes again, in order.
    s.Acknowledge(m[1].id);
    s.Rewind();
    m = s.Take(10);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].payload, "c");
}

TEST_F(SpoolTest, SegmentsAcknowledgedAsTheyAreSentLeaveTheRestInOrder) {
    cli::Spool s;
    Open(s, cli::Spool::kMinBytes);  // segments of 512 bytes: four of these lines each
    const std::string payload(100, 'x');
    for (int i = 0; i < 30; ++i) Append(s, payload + std::to_string(i));
    // Sent and acknowledged a segment at a time: each goes while the cursor is at its end.
    std::vector<std::string> sent;
    for (auto m = s.Take(4); !m.empty(); m = s.Take(4))
        for (const auto& one : m) {
            sent.push_back(one.payload.substr(100));
            s.Acknowledge(one.id);
        }
    ASSERT_EQ(sent.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(sent[static_cast<std::size_t>(i)], std::to_string(i));
    EXPECT_EQ(s.Pending(), 0u);
}

TEST_F(SpoolTest, ALineCutByAPowerLossIsNoMessage) {
    {
        cli::Spool s;
        Open(s);
        Append(s, "whole");
    }
    QDir d(QString::fromStdString(Dir()));
    const QStringList segs = d.entryList({"*.seg"});
    ASSERT_EQ(segs.size(), 1);
    {
        QFile f(d.filePath(segs[0]));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("t\thalf");
    }
    cli::Spool s;
    Open(s);
    EXPECT_EQ(s.Pending(), 1u);
    Append(s, "next");
    auto m = s.Take(10);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].payload, "whole");
    EXPECT_EQ(m[1].payload, "next");
}

TEST_F(SpoolTest, AFullSpoolDropsTheOldestAndCountsThem) {
    cli::Spool s;
    Open(s, cli::Spool::kMinBytes);
    const std::string payload(100, 'x');  // 102 bytes a line: five to a segment of 512
    std::uint64_t dropped = 0;
    for (int i = 0; i < 60; ++i) dropped += Append(s, payload + std::to_string(i));
    EXPECT_GT(dropped, 0u);
    EXPECT_LE(s.Bytes(), cli::Spool::kMinBytes);
    EXPECT_EQ(s.DroppedUnsaid(), dropped);
    EXPECT_EQ(s.Pending() + dropped, 60u);
    // What is left is the newest, in order.
    auto m = s.Take(100);
    ASSERT_EQ(m.size(), s.Pending());
    EXPECT_EQ(m.back().payload, payload + "59");
    EXPECT_EQ(m.front().payload, payload + std::to_string(dropped));
    s.DroppedSaid(dropped);
    EXPECT_EQ(s.DroppedUnsaid(), 0u);
}

// The documents brokers and Home Assistant have been taking, byte for byte: a change of a key,
// an escape or a number's form would break a subscriber's parsing or a sensor's identity.
// clang-format off
const char kDiscovery[] = R"x({"availability_topic":"plant/hall1/status","device":{"identifiers":["velta_0BCD"],"manufacturer":"VELTA","model":"temperature transmitter module","name":"VELTA 0BCD (hall1 station 7)"},"device_class":"humidity","name":"Humidity","object_id":"velta_0BCD_humidity","payload_available":"online","payload_not_available":"offline","state_class":"measurement","state_topic":"plant/hall1/7/state","unique_id":"velta_0BCD_humidity","unit_of_measurement":"%RH","value_template":"{{ value_json['values']['humidity']['value'] if 'humidity' in value_json['values'] else None }}"})x";
const char kState[] = R"({"time":"2026-12-31T09:30:00.125Z","station":7,"seq":18446744073709551615,"status":"temperature: \"no answer\"\\\t\u0001 é�","values":{"temperature":{"value":-12.5,"unit":"°C"},"humidity":{"value":null,"unit":"%RH"},"alarm":{"value":"on"}},"random_id":3021})";
const char kEmptyState[] = R"({"time":"2026-12-31T09:30:00.125Z","station":7,"seq":1,"status":"","values":{}})";
// clang-format on

TEST(PublishedDocuments, AreTheBytesTheyHaveBeen) {
    cli::PublishSettings s;
    s.line = "hall1";
    EXPECT_EQ(cli::DiscoveryPayload(s, "plant/hall1/7/state", "plant/hall1/status", 7, 0x0BCD,
                                    "humidity"),
              kDiscovery);
    EXPECT_EQ(cli::DiscoveryPayload(s, "plant/hall1/7/state", "plant/hall1/status", 7, 0x0BCD,
                                    "humidity_raw"),
              "");
    cli::StationReading r;
    r.timeUtc = "2026-12-31T09:30:00.125Z";
    r.station = 7;
    // Quotes, a backslash, control bytes, UTF-8 and a byte that is not UTF-8.
    r.status = "temperature: \"no answer\"\\\t\x01 \xC3\xA9\xFF";
    r.values = {
        {"temperature", "-12.5", "°C"}, {"humidity", "null", "%RH"}, {"alarm", "\"on\"", ""}};
    r.randomId = 0x0BCD;
    EXPECT_EQ(cli::StatePayload(r, 18446744073709551615u), kState);
    r.status.clear();
    r.values.clear();
    r.randomId.reset();
    EXPECT_EQ(cli::StatePayload(r, 1), kEmptyState);
}

class PublisherTest : public testing::Test {
protected:
    PublisherTest() {
        settings.broker = *cli::ParseBrokerUrl("mqtt://velta@127.0.0.1/plant", &why);
        settings.line = "hall1";
        settings.spoolDir = dir.path().toStdString() + "/spool";
        settings.haDiscovery = true;
        settings.passwordFile = Write(dir, "pw", "secret\n");
    }
    std::unique_ptr<cli::Publisher> Make() {
        auto p = std::make_unique<cli::Publisher>(
            settings, std::make_unique<FakeMqtt>(&broker),
            [this](cli::Level, const std::string& text) { events.push_back(text); },
            [this] { return now; });
        EXPECT_TRUE(p->Open(&why)) << why;
        return p;
    }
    static cli::StationReading Reading(int station, double t) {
        cli::StationReading r;
        r.timeUtc = "2026-12-31T09:30:00.000Z";
        r.station = station;
        r.values = {{"temperature", QString::number(t).toStdString(), "°C"}};
        r.randomId = 0xABCD;
        return r;
    }
    std::vector<std::string> States() const {
        std::vector<std::string> out;
        for (const auto& m : broker.published)
            if (m.topic.ends_with("/state"))
                out.push_back(m.topic + " " + std::to_string(Json(m.payload)["seq"].toInt()));
        return out;
    }
    bool Said(const std::string& part) const {
        for (const auto& e : events)
            if (e.find(part) != std::string::npos)
                return true;
        return false;
    }

    QTemporaryDir dir;
    std::string why;
    cli::PublishSettings settings;
    FakeMqtt::Shared broker;
    std::vector<std::string> events;
    std::int64_t now = 0;
};

TEST_F(PublisherTest, ConnectsWithItsWillThenSaysOnlineAndPublishesEachReading) {
    auto p = Make();
    p->Take(Reading(1, 21.5));  // kept, then sent as the connection comes up
    p->Poll(0);
    ASSERT_EQ(broker.connects.size(), 1u);
    const auto& c = broker.connects[0];
    EXPECT_EQ(c.user, "velta");
    EXPECT_EQ(c.password, "secret");
    EXPECT_EQ(c.willTopic, "plant/hall1/status");
    EXPECT_EQ(c.willPayload, "offline");
    ASSERT_GE(broker.published.size(), 4u);
    EXPECT_EQ(broker.published[0].topic, "plant/hall1/status");
    EXPECT_EQ(broker.published[0].payload, "online");
    EXPECT_TRUE(broker.published[0].retain);
    // Discovery: one retained document per measured key of the station.
    const auto& d = broker.published[1];
    EXPECT_EQ(d.topic, "homeassistant/sensor/velta_ABCD/temperature/config");
    EXPECT_TRUE(d.retain);
    const QJsonObject doc = Json(d.payload);
    EXPECT_EQ(doc["unit_of_measurement"].toString(), "°C");
    EXPECT_EQ(doc["device_class"].toString(), "temperature");
    EXPECT_EQ(doc["state_class"].toString(), "measurement");
    EXPECT_EQ(doc["unique_id"].toString(), "velta_ABCD_temperature");
    EXPECT_EQ(doc["state_topic"].toString(), "plant/hall1/1/state");
    EXPECT_EQ(doc["availability_topic"].toString(), "plant/hall1/status");
    EXPECT_EQ(Json(broker.published[2].payload)["unit_of_measurement"].toString(), "%RH");
    const auto& s = broker.published[3];
    EXPECT_EQ(s.topic, "plant/hall1/1/state");
    EXPECT_FALSE(s.retain);
    const QJsonObject state = Json(s.payload);
    EXPECT_EQ(state["time"].toString(), "2026-12-31T09:30:00.000Z");
    EXPECT_EQ(state["station"].toInt(), 1);
    EXPECT_EQ(state["seq"].toInt(), 1);
    EXPECT_EQ(state["status"].toString(), "");
    EXPECT_EQ(state["values"]["temperature"]["value"].toDouble(), 21.5);
    EXPECT_EQ(state["values"]["temperature"]["unit"].toString(), "°C");
    EXPECT_EQ(state["random_id"].toInt(), 0xABCD);
    EXPECT_EQ(p->Pending(), 0u);
}

TEST_F(PublisherTest, ABrokerThatGoesAwayGetsTheSpoolInOrderThenTheLiveReadings) {
    auto p = Make();
    p->Poll(0);
    p->Take(Reading(1, 20));
    p->Poll(0);
    broker.autoAck = false;
    p->Take(Reading(1, 21));  // sent, never acknowledged
    broker.link->Drop("connection lost");
    EXPECT_TRUE(Said("broker mqtt://127.0.0.1:1883 down: connection lost"));
    for (int i = 0; i < 3; ++i) p->Take(Reading(2, 30 + i));
    EXPECT_EQ(p->Pending(), 4u);
    EXPECT_TRUE(Said("readings wait in the spool"));
    p->Poll(0);
    // Tried again after the back-off, not before.
    p->Poll(0);
    EXPECT_EQ(broker.connects.size(), 1u);
    now += 600'000;
    broker.autoAck = true;
    p->Poll(0);
    ASSERT_EQ(broker.connects.size(), 2u);
    p->Poll(0);
    p->Take(Reading(1, 22));
    p->Poll(0);
    EXPECT_EQ(States(), (std::vector<std::string>{"plant/hall1/1/state 1", "plant/hall1/1/state 2",
                                                  // again, as QoS 1 allows: the same seq
                                                  "plant/hall1/1/state 2", "plant/hall1/2/state 1",
                                                  "plant/hall1/2/state 2", "plant/hall1/2/state 3",
                                                  "plant/hall1/1/state 3"}));
    EXPECT_EQ(p->Pending(), 0u);
    EXPECT_TRUE(Said("spool empty"));
}

TEST_F(PublisherTest, AReadingTheBrokerRefusesIsDroppedAndSaidOnceUntilItsTopicTakesOneAgain) {
    broker.refuseTopics = {"plant/hall1/2/state"};
    auto p = Make();
    p->Poll(0);
    const auto refusals = [&] {
        int n = 0;
        for (const auto& e : events) n += e.find("refused a reading") != std::string::npos;
        return n;
    };
    for (int i = 0; i < 3; ++i) {
        p->Take(Reading(1, 20 + i));
        p->Take(Reading(2, 30 + i));
        p->Poll(0);
    }
    EXPECT_EQ(refusals(), 1);
    EXPECT_TRUE(Said("refused a reading on plant/hall1/2/state (Not authorized): dropped"));
    // Neither kept nor sent again: station 1 goes on behind it.
    EXPECT_EQ(p->Pending(), 0u);
    EXPECT_EQ(States(),
              (std::vector<std::string>{"plant/hall1/1/state 1", "plant/hall1/2/state 1",
                                        "plant/hall1/1/state 2", "plant/hall1/2/state 2",
                                        "plant/hall1/1/state 3", "plant/hall1/2/state 3"}));
    // Taken once more, then refused again: said again.
    broker.refuseTopics.clear();
    p->Take(Reading(2, 40));
    p->Poll(0);
    broker.refuseTopics = {"plant/hall1/2/state"};
    p->Take(Reading(2, 41));
    p->Poll(0);
    EXPECT_EQ(refusals(), 2);
}

TEST_F(PublisherTest, ARefusedPasswordIsSaidOnceAndTheReadingsWait) {
    broker.refuse = "the broker refused the connection: not authorised.";
    auto p = Make();
    p->Take(Reading(1, 20));
    for (int i = 0; i < 5; ++i) {
        now += 10'000'000;
        p->Poll(0);
        p->Poll(0);
    }
    EXPECT_GE(broker.connects.size(), 3u);
    int said = 0;
    for (const auto& e : events) said += e.find("not authorised") != std::string::npos;
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(Said("check the user in the broker's address and the password file"));
    EXPECT_EQ(p->Pending(), 1u);
    // A password file that cannot be read is said as well, and nothing connects.
    settings.passwordFile = dir.path().toStdString() + "/none";
    p.reset();
    broker.refuse.clear();
    auto q = Make();
    const auto before = broker.connects.size();
    q->Poll(0);
    EXPECT_EQ(broker.connects.size(), before);
    EXPECT_TRUE(Said("cannot read the password file"));
}

TEST_F(PublisherTest, ReadingsDroppedForRoomAreSaidInTheNextOneSent) {
    settings.spoolMax = cli::Spool::kMinBytes;
    settings.haDiscovery = false;
    broker.refuse = "away";
    auto p = Make();
    for (int i = 0; i < 100; ++i) p->Take(Reading(1, i));
    EXPECT_TRUE(Said("is full"));
    broker.refuse.clear();
    now += 1'000'000;
    p->Poll(0);
    p->Poll(0);
    const auto first = std::find_if(broker.published.begin(), broker.published.end(),
                                    [](const auto& m) { return m.topic.ends_with("/state"); });
    ASSERT_NE(first, broker.published.end());
    const QJsonObject doc = Json(first->payload);
    const int dropped = doc["dropped"].toInt();
    EXPECT_GT(dropped, 0);
    // The first reading sent is the one after the dropped ones, and only it says so.
    EXPECT_EQ(doc["seq"].toInt(), dropped + 1);
    EXPECT_FALSE(Json(std::next(first)->payload).contains("dropped"));
    EXPECT_EQ(p->Pending(), 0u);
}

TEST(WatchPublish, EachReadingOfTheBusGoesToTheBrokerWithItsSequence) {
    auto bus = std::make_shared<FakeBus>();
    for (int station : {1, 2}) {
        FakeBus::Module m;
        m.registers[Registers::Temperature] = static_cast<std::uint16_t>(200 + station);
        m.registers[Registers::RandomId] = static_cast<std::uint16_t>(0x100 + station);
        bus->modules[station] = m;
    }
    QTemporaryDir dir;
    FakeMqtt::Shared broker;
    const BusRun run =
        RunOnBus(bus,
                 {"watch", "--stations", "1-3", "--count", "2", "--publish", "mqtt://127.0.0.1/p",
                  "--spool", dir.path().toStdString(), "--ha-discovery"},
                 [&](cli::Environment& env) {
                     env.mqtt = [&] { return std::make_unique<FakeMqtt>(&broker); };
                 });
    EXPECT_EQ(run.code, 2);  // station 3 never answered
    std::vector<std::string> states;
    for (const auto& m : broker.published) {
        if (!m.topic.ends_with("/state"))
            continue;
        const QJsonObject d = Json(m.payload);
        states.push_back(m.topic + " " + std::to_string(d["seq"].toInt()) + " " +
                         d["status"].toString().toStdString() + " " +
                         std::to_string(d["random_id"].toInt()));
    }
    // The line is named after the port as given: COM1 here, the only port.
    EXPECT_EQ(states,
              (std::vector<std::string>{"p/COM1/1/state 1  257", "p/COM1/2/state 1  258",
                                        "p/COM1/3/state 1 no answer 0", "p/COM1/1/state 2  257",
                                        "p/COM1/2/state 2  258", "p/COM1/3/state 2 no answer 0"}))
        << run.err;
    EXPECT_EQ(broker.published.back().topic, "p/COM1/status");
    EXPECT_EQ(broker.published.back().payload, "offline");
    // Its options go with --publish only.
    EXPECT_EQ(RunOnBus(bus, {"watch", "--spool", "x"}).code, 1);
}

// Each row synced as it is written, and synced behind the writer as the service does.
class RotatingLogTest : public testing::TestWithParam<std::optional<std::chrono::microseconds>> {
protected:
    QTemporaryDir dir;
    std::string path = dir.path().toStdString() + "/hall1.csv";
    std::string error, note;
    const std::int64_t day1 = QDateTime(QDate(2026, 12, 30), QTime(23, 59, 0)).toMSecsSinceEpoch();
    const std::int64_t day2 = QDateTime(QDate(2026, 12, 31), QTime(0, 0, 1)).toMSecsSinceEpoch();
};

TEST_P(RotatingLogTest, ByDayTheOldFileIsNamedAfterItsRows) {
    records::RotatingLog log(path, "time,station,status", {records::Rotation::By::Day, 0},
                             GetParam());
    ASSERT_TRUE(log.Open(&error)) << error;
    ASSERT_TRUE(log.Append("a,1,", day1, &error, &note)) << error;
    ASSERT_TRUE(log.Append("b,1,", day1, &error, &note)) << error;
    ASSERT_TRUE(log.Append("c,1,", day2, &error, &note)) << error;
    EXPECT_EQ(note, "");
    EXPECT_EQ(Lines(dir.path().toStdString() + "/hall1-2026-12-30.csv"),
              (std::vector<std::string>{"time,station,status", "a,1,", "b,1,"}));
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"time,station,status", "c,1,"}));
}

TEST_P(RotatingLogTest, AServiceStartedAgainDatesTheRowsThereByTheirLocalDay) {
    // Half past midnight in Berlin is still yesterday in UTC: the rows are of today all the
    // same, and only the next local day rotates them.
    const ScopedTz zone("Europe/Berlin");
    const auto at = [](int day, int h, int m) {
        return QDateTime(QDate(2026, 12, day), QTime(h, m)).toMSecsSinceEpoch();
    };
    std::ofstream(path) << "time,station,status\na,1,\n";
    const timespec written[2] = {{0, UTIME_OMIT}, {at(31, 0, 30) / 1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), written, 0), 0);
    records::RotatingLog log(path, "time,station,status", {records::Rotation::By::Day, 0},
                             GetParam());
    ASSERT_TRUE(log.Open(&error)) << error;
    ASSERT_TRUE(log.Append("b,1,", at(31, 23, 59), &error, &note)) << error;
    ASSERT_TRUE(log.Append("c,1,", at(31, 23, 59) + 120'000, &error, &note)) << error;
    log.Close();
    EXPECT_EQ(Lines(dir.path().toStdString() + "/hall1-2026-12-31.csv"),
              (std::vector<std::string>{"time,station,status", "a,1,", "b,1,"}));
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"time,station,status", "c,1,"}));
}

TEST_P(RotatingLogTest, BySizeNoFilePassesItsBoundAndAMovedFileIsBegunAgain) {
    records::RotatingLog log(path, "h", {records::Rotation::By::Size, 20}, GetParam());
    ASSERT_TRUE(log.Open(&error)) << error;
    for (const char* row : {"row-1111", "row-2222", "row-3333"})
        ASSERT_TRUE(log.Append(row, day1, &error, &note)) << error;
    // h + two rows is 20 bytes: the third row went to a new file.
    EXPECT_EQ(Lines(dir.path().toStdString() + "/hall1-2026-12-30T235900.csv"),
              (std::vector<std::string>{"h", "row-1111", "row-2222"}));
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"h", "row-3333"}));
    // logrotate moved it away: the next row begins a new file under the path.
    ASSERT_TRUE(QFile::rename(QString::fromStdString(path), QString::fromStdString(path + ".1")));
    ASSERT_TRUE(log.Append("row-4444", day1, &error, &note)) << error;
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"h", "row-4444"}));
    EXPECT_EQ(Lines(path + ".1"), (std::vector<std::string>{"h", "row-3333"}));
}

INSTANTIATE_TEST_SUITE_P(Sync, RotatingLogTest,
                         testing::Values(std::nullopt, std::chrono::microseconds(0),
                                         std::chrono::seconds(1)),
                         [](const auto& info) {
                             return !info.param                ? std::string("EachRow")
                                    : info.param->count() == 0 ? std::string("Behind")
                                                               : std::string("BehindASecond");
                         });

}  // namespace
