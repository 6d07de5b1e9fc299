#pragma once
// Readings to an MQTT broker, none lost: each reading goes to the spool first, is published at
// QoS 1 and leaves the spool when the broker acknowledges it. While the broker is away the
// spool fills; when it is back the spool is sent in order, then the live readings.
//
// Topics: PREFIX/LINE/STATION/state (a JSON object per reading), PREFIX/LINE/status (retained
// "online", and "offline" as the last will), and with Home Assistant discovery a retained
// config per station and measured key under homeassistant/sensor/.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BrokerUrl.h"
#include "MqttLink.h"
#include "Spool.h"

namespace cli {

// One station's reading as the publisher takes it.
struct StationReading {
    std::string timeUtc;  // ISO 8601 UTC, "2026-12-31T09:30:00.125Z"
    int station = 0;
    std::string status;  // empty for a good reading, else why values are missing
    struct Value {
        std::string key;
        std::string json;  // the value as JSON text: 23.4, null, "on"
        std::string unit;
    };
    std::vector<Value> values;
    std::optional<std::uint16_t> randomId;  // the module's, when known
};

// What the service says: a level and one line of text.
enum class Level { Error, Warning, Info };
using EventSink = std::function<void(Level, const std::string&)>;

struct PublishSettings {
    BrokerUrl broker;
    std::string line;          // the line's name in the topics
    std::string passwordFile;  // read at each connection; empty: none
    std::string caFile;        // mqtts://: the CA of the broker's certificate
    bool haDiscovery = false;
    int mqttVersion = 4;  // 4: 3.1.1, 5: MQTT 5
    std::string spoolDir;
    std::int64_t spoolMax = 16 * 1024 * 1024;
};

class Publisher {
public:
    using Clock = std::function<std::int64_t()>;  // microseconds, monotonic

    Publisher(PublishSettings settings, std::unique_ptr<mqtt::MqttLink> link, EventSink events,
              Clock clock);
    ~Publisher();

    // Opens the spool; false with the reason. What it still holds is sent first.
    bool Open(std::string* error);
    // A reading: numbered, kept in the spool, published when the broker is there.
    void Take(const StationReading& reading);
    // Does the network's work for up to ms: connecting, sending, acknowledgements.
    void Poll(int ms);
    // At the end: waits up to ms for what is in flight, says "offline" and disconnects. What
    // is not acknowledged stays in the spool for the next run.
    void Stop(int ms);

    bool Up() const { return state_ == State::Up; }
    std::uint64_t Pending() const { return spool_.Pending(); }
    const std::string& StatusTopic() const { return statusTopic_; }
    std::string StateTopic(int station) const;

private:
    enum class State { Down, Connecting, Up };
    void TryConnect();
    void OnUp();
    void OnDown(const std::string& reason);
    void OnAcked(int id, bool accepted, const std::string& reason);
    void Pump();
    void Discovery(int station, std::uint16_t randomId);
    std::string BrokerName() const;

    PublishSettings settings_;
    std::unique_ptr<mqtt::MqttLink> link_;
    EventSink events_;
    Clock clock_;
    Spool spool_;
    std::string base_;  // PREFIX/LINE
    std::string statusTopic_;
    State state_ = State::Down;
    std::int64_t nextTryUs_ = 0;
    std::int64_t connectingSinceUs_ = 0;
    int retryMs_ = 0;
    std::string lastDown_;  // said once until it changes or the broker is back
    // Spool messages in flight: the link's id to the spool's number, and the dropped count
    // a message carries.
    struct InFlight {
        std::uint64_t spoolId;
        std::uint64_t droppedCarried;
        std::string topic;
    };
    std::map<int, InFlight> inFlight_;
    std::map<int, std::uint16_t> randomIds_;   // per station, for discovery
    std::map<int, std::uint16_t> discovered_;  // published on this connection
    // Topics whose last reading the broker refused (MQTT 5): said once until one is taken.
    std::set<std::string> refused_;
    bool spoolSaid_ = false;
    std::int64_t lastSyncUs_ = 0;
};

// The JSON object of a reading: time, station, seq, status, values, random_id (and dropped).
std::string StatePayload(const StationReading& r, std::uint64_t seq);
// Home Assistant's discovery document of one measured key of a station; empty for a key that
// is not a measurement it knows (only temperature and humidity are).
std::string DiscoveryTopic(std::uint16_t randomId, const std::string& key);
std::string DiscoveryPayload(const PublishSettings& s, const std::string& stateTopic,
                             const std::string& statusTopic, int station, std::uint16_t randomId,
                             const std::string& key);

}  // namespace cli
