/*
 * Turns station readings into JSON messages and moves them through a spool to an MQTT broker. Take
 * stores a reading, Pump publishes from the spool as far as the window allows, and OnAcked removes
 * what the broker has answered and calls Pump again. Poll drives the connection from Down through
 * Connecting to Up, and the link's callbacks report the result. inFlight_ ties the link's message
 * ids to spool entries; a connection made or lost empties it and rewinds the spool, so
 * unacknowledged readings go out again. Open comes before the first reading, and Stop closes the
 * spool at the end.
 */
#include "Publisher.h"

#include <algorithm>
#include <cstdio>

#include "Json.h"

namespace cli {
namespace {

// Messages sent and not yet acknowledged, at most: enough to fill a loopback's round trip,
// few enough that a reconnection sends little twice.
constexpr std::size_t kWindow = 32;
// The back-off of watch's port: doubled from the first to the last.
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 5000;
// In microseconds, the clock's unit. Poll's message spells this limit out as 10 s, so the two
// change together.
constexpr std::int64_t kConnectTimeoutUs = 10'000'000;
// A killed process keeps what it wrote; a power loss keeps what was synced. Synced as seldom as
// the system writes back on its own: a sync on a busy disk stalls the line's rounds.
constexpr std::int64_t kSyncEveryUs = 30'000'000;

std::string JsonString(const std::string& s) {
    return "\"" + JsonEscaped(s) + "\"";
}

std::string Hex4(std::uint16_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", n);
    return text;
}

struct Measure {
    const char* key;
    const char* deviceClass;
    const char* name;
};
// Discovery publishes one config for each row here. DiscoveryPayload gives %RH to every key but
// temperature, so a row with another unit needs its own case there.
constexpr Measure kMeasures[] = {
    {"temperature", "temperature", "Temperature"},
    {"humidity", "humidity", "Humidity"},
};

const Measure* MeasureOf(const std::string& key) {
    for (const Measure& m : kMeasures)
        if (key == m.key)
            return &m;
    return nullptr;
}

}  // namespace

std::string StatePayload(const StationReading& r, std::uint64_t seq) {
    std::string values;
    for (const auto& v : r.values) {
        if (!values.empty())
            values += ",";
        // The value goes in as it stands, so it must be valid JSON by itself: key humidity, json
        // 45.2 and unit %RH give "humidity":{"value":45.2,"unit":"%RH"}, while null stays a JSON
        // null.
        values += JsonString(v.key) + ":{\"value\":" + v.json;
        if (!v.unit.empty())
            values += ",\"unit\":" + JsonString(v.unit);
        values += "}";
    }
    std::string doc = "{\"time\":" + JsonString(r.timeUtc) +
                      ",\"station\":" + std::to_string(r.station) +
                      ",\"seq\":" + std::to_string(seq) + ",\"status\":" + JsonString(r.status) +
                      ",\"values\":{" + values + "}";
    if (r.randomId)
        doc += ",\"random_id\":" + std::to_string(*r.randomId);
    // The closing brace must stay the last character: Pump inserts the dropped count just before
    // it.
    return doc + "}";
}

std::string DiscoveryTopic(std::uint16_t randomId, const std::string& key) {
    return "homeassistant/sensor/velta_" + Hex4(randomId) + "/" + key + "/config";
}

std::string DiscoveryPayload(const PublishSettings& s, const std::string& stateTopic,
                             const std::string& statusTopic, int station, std::uint16_t randomId,
                             const std::string& key) {
    const Measure* m = MeasureOf(key);
    if (!m)
        return {};
    const std::string id = "velta_" + Hex4(randomId);
    Json device = Json::Object();
    device["identifiers"] = Json::Array({id});
    device["name"] =
        "VELTA " + Hex4(randomId) + " (" + s.line + " station " + std::to_string(station) + ")";
    device["manufacturer"] = "VELTA";
    device["model"] = "temperature transmitter module";
    Json doc = Json::Object();
    doc["name"] = m->name;
    doc["unique_id"] = id + "_" + key;
    doc["object_id"] = id + "_" + key;
    doc["state_topic"] = stateTopic;
    // A gap reading has no value: the sensor shows unknown rather than a template error.
    doc["value_template"] = "{{ value_json['values']['" + key + "']['value'] if '" + key +
                            "' in value_json['values'] else None }}";
    doc["device_class"] = m->deviceClass;
    doc["state_class"] = "measurement";
    doc["unit_of_measurement"] = key == "temperature" ? "°C" : "%RH";
    doc["availability_topic"] = statusTopic;
    doc["payload_available"] = "online";
    doc["payload_not_available"] = "offline";
    doc["device"] = device;
    return JsonText(doc, false);
}

// base_ and statusTopic_ read settings_, not the parameter, which has been moved from by then;
// this relies on settings_ being declared before them.
Publisher::Publisher(PublishSettings settings, std::unique_ptr<mqtt::MqttLink> link,
                     EventSink events, Clock clock)
    : settings_(std::move(settings)),
      link_(std::move(link)),
      events_(std::move(events)),
      clock_(std::move(clock)),
      base_(settings_.broker.prefix + "/" + settings_.line),
      statusTopic_(base_ + "/status") {
    link_->onUp = [this] { OnUp(); };
    link_->onDown = [this](const std::string& reason) { OnDown(reason); };
    link_->onAcked = [this](int id, bool accepted, const std::string& reason) {
        OnAcked(id, accepted, reason);
    };
}

Publisher::~Publisher() = default;

std::string Publisher::StateTopic(int station) const {
    return base_ + "/" + std::to_string(station) + "/state";
}

std::string Publisher::BrokerName() const {
    return (settings_.broker.tls ? "mqtts://" : "mqtt://") + HostPort(settings_.broker);
}

bool Publisher::Open(std::string* error) {
    if (!spool_.Open(settings_.spoolDir, settings_.spoolMax, error))
        return false;
    lastSyncUs_ = clock_();
    if (spool_.Pending() > 0) {
        events_(Level::Info, "spool " + spool_.Dir() + ": " + std::to_string(spool_.Pending()) +
                                 " readings from before wait for the broker");
        spoolSaid_ = true;
    }
    return true;
}

void Publisher::Take(const StationReading& r) {
    const std::uint64_t seq = spool_.NextSeq(r.station);
    const std::string topic = StateTopic(r.station);
    const std::string payload = StatePayload(r, seq);
    std::uint64_t dropped = 0;
    std::string error;
    if (!spool_.Append(topic, payload, &dropped, &error)) {
        // Not kept: at least sent, when the broker is there.
        events_(Level::Error, error + "; the reading of station " + std::to_string(r.station) +
                                  (Up() ? " is sent without it" : " is lost"));
        // This message gets no inFlight_ entry, so OnAcked ignores its acknowledgement and no
        // spool entry is touched.
        if (Up())
            link_->Publish(topic, payload, false);
    }
    if (dropped > 0)
        events_(Level::Warning, "spool " + spool_.Dir() + " is full (" +
                                    std::to_string(settings_.spoolMax) + " bytes): the " +
                                    std::to_string(dropped) +
                                    " oldest readings dropped; the next reading sent says so");
    if (r.randomId) {
        auto& known = randomIds_[r.station];
        known = *r.randomId;
        if (Up() && settings_.haDiscovery)
            Discovery(r.station, *r.randomId);
    }
    if (!Up() && !lastDown_.empty() && !spoolSaid_ && spool_.Pending() > 0) {
        events_(Level::Info, "readings wait in the spool " + spool_.Dir() + " for the broker");
        spoolSaid_ = true;
    }
    if (clock_() - lastSyncUs_ >= kSyncEveryUs) {
        spool_.Sync();
        lastSyncUs_ = clock_();
    }
    if (Up())
        Pump();
    // Acknowledgements are read as readings come, so a line polled back to back keeps its
    // window moving without waiting for a pause.
    Poll(0);
}

void Publisher::Discovery(int station, std::uint16_t randomId) {
    const auto it = discovered_.find(station);
    if (it != discovered_.end() && it->second == randomId)
        return;
    discovered_[station] = randomId;
    for (const Measure& m : kMeasures)
        link_->Publish(DiscoveryTopic(randomId, m.key),
                       DiscoveryPayload(settings_, StateTopic(station), statusTopic_, station,
                                        randomId, m.key),
                       true);
}

void Publisher::TryConnect() {
    mqtt::ConnectSettings c;
    c.host = settings_.broker.host;
    c.port = settings_.broker.port;
    c.tls = settings_.broker.tls;
    c.caFile = settings_.caFile;
    c.user = settings_.broker.user;
    c.version = settings_.mqttVersion;
    // The broker publishes this will itself when the connection breaks without a DISCONNECT, so
    // subscribers see offline even if the process dies.
    c.willTopic = statusTopic_;
    c.willPayload = "offline";
    std::string error;
    if (!settings_.passwordFile.empty()) {
        // Read at each connection, so a mended file counts without a restart.
        const auto password = ReadPasswordFile(settings_.passwordFile, &error);
        if (!password) {
            state_ = State::Connecting;
            OnDown(error);
            return;
        }
        c.password = *password;
    }
    state_ = State::Connecting;
    connectingSinceUs_ = clock_();
    if (!link_->Connect(c, &error))
        OnDown(error);
}

void Publisher::Poll(int ms) {
    const std::int64_t now = clock_();
    // At most one of these steps is taken per call: a new try once the back-off has passed, or
    // giving up on a CONNECT left unanswered. The link is polled afterwards in either case.
    if (state_ == State::Down && now >= nextTryUs_)
        TryConnect();
    else if (state_ == State::Connecting && now - connectingSinceUs_ >= kConnectTimeoutUs) {
        link_->Disconnect();
        OnDown("no answer to CONNECT within 10 s");
    }
    link_->Poll(ms);
    if (clock_() - lastSyncUs_ >= kSyncEveryUs) {
        spool_.Sync();
        lastSyncUs_ = clock_();
    }
}

void Publisher::OnUp() {
    // The state changes first because Pump sends only while Up. Clearing retryMs_ and lastDown_
    // makes the next failure start at the shortest back-off and be reported afresh.
    state_ = State::Up;
    retryMs_ = 0;
    lastDown_.clear();
    std::string text = "broker " + BrokerName() + " up";
    if (spoolSaid_ && spool_.Pending() > 0)
        text += ": sending " + std::to_string(spool_.Pending()) + " readings from the spool";
    events_(Level::Info, text);
    link_->Publish(statusTopic_, "online", true);
    discovered_.clear();
    if (settings_.haDiscovery)
        for (const auto& [station, id] : randomIds_) Discovery(station, id);
    // No entry from an earlier connection may match an id of this one; the rewind offers the
    // readings still pending to Pump again.
    inFlight_.clear();
    spool_.Rewind();
    Pump();
}

void Publisher::OnDown(const std::string& reason) {
    // Taken before the state changes: it picks between "down" and "not reached", and has the loss
    // of a working connection reported even for a repeated reason.
    const bool wasUp = state_ == State::Up;
    state_ = State::Down;
    inFlight_.clear();
    spool_.Rewind();
    // Repeated failures wait 500, 1000, 2000, 4000 and then 5000 ms, since 8000 is capped; the 0
    // that OnUp sets starts this again.
    retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kLongestRetryMs);
    nextTryUs_ = clock_() + std::int64_t{retryMs_} * 1000;
    // The next try is already scheduled at this point, so leaving early silences the message and
    // not the retry.
    if (!wasUp && reason == lastDown_)
        return;  // the same failure again: said once
    lastDown_ = reason;
    // The level rests on words in the reason text, so a change of wording where it is made can
    // turn an error into a warning.
    const bool refused = reason.find("refused the connection") != std::string::npos ||
                         reason.find("TLS") != std::string::npos ||
                         reason.find("password") != std::string::npos;
    const std::string refusal = "the broker refused the connection: ";
    std::string text = "broker " + BrokerName();
    if (reason.rfind(refusal, 0) == 0)
        text += " refused the connection: " + reason.substr(refusal.size());
    else
        text += (wasUp ? " down: " : " not reached: ") + reason;
    if (reason.find("not authori") != std::string::npos ||
        reason.find("bad user name or password") != std::string::npos)
        text += " (check the user in the broker's address and the password file)";
    text += "; readings are kept in the spool and it is tried again";
    events_(refused ? Level::Error : Level::Warning, text);
}

void Publisher::OnAcked(int id, bool accepted, const std::string& reason) {
    const auto it = inFlight_.find(id);
    if (it == inFlight_.end())
        return;  // status and discovery: not from the spool
    // A refusal (an ACL that denies the topic) would come again for every resend: the reading
    // is dropped, and said, so that the spool does not stall behind it.
    if (accepted)
        refused_.erase(it->second.topic);
    else if (refused_.insert(it->second.topic).second)
        events_(Level::Warning, "the broker refused a reading on " + it->second.topic + " (" +
                                    reason +
                                    "): dropped, not sent again; further refusals of this "
                                    "topic are not said until it takes one");
    spool_.Acknowledge(it->second.spoolId);
    // The count is settled only now, not when it was sent: if the connection breaks first, it
    // stays unsaid and travels with a later publish.
    if (it->second.droppedCarried > 0)
        spool_.DroppedSaid(it->second.droppedCarried);
    // Erased before Pump, which counts inFlight_ to find the free places; with a full window of 32
    // this lets one more reading out.
    inFlight_.erase(it);
    Pump();
    if (spoolSaid_ && spool_.Pending() == 0) {
        events_(Level::Info, "spool empty: every reading is with the broker");
        spoolSaid_ = false;
    }
}

void Publisher::Pump() {
    // With 30 messages in flight, 2 are taken. The loop ends when the spool has nothing more to
    // give, the window is full or the state is no longer Up.
    while (state_ == State::Up && inFlight_.size() < kWindow) {
        const auto messages = spool_.Take(kWindow - inFlight_.size());
        if (messages.empty())
            return;
        for (const auto& m : messages) {
            std::string payload = m.payload;
            std::uint64_t carried = 0;
            // Only the oldest pending message carries the count, put before the last brace: with 5
            // dropped, a payload ending in }} then ends in },"dropped":5}. The copy is changed and
            // the spool's text is not, so a resend works out the count anew.
            if (m.id == spool_.FirstPending() && spool_.DroppedUnsaid() > 0 &&
                payload.ends_with('}')) {
                carried = spool_.DroppedUnsaid();
                payload.insert(payload.size() - 1, ",\"dropped\":" + std::to_string(carried));
            }
            const int id = link_->Publish(m.topic, payload, false);
            if (id < 0) {
                // The link went away under us: all of it again at the next connection.
                spool_.Rewind();
                return;
            }
            inFlight_[id] = {m.id, carried, m.topic};
        }
    }
}

void Publisher::Stop(int ms) {
    // What waits gets the time given, when the broker is there (or being reached for the
    // first time, as by a short watch); a broker that is away is not waited for.
    const std::int64_t end = clock_() + std::int64_t{ms} * 1000;
    // Two limits apply: 1000 ms allows 50 turns of 20 ms, which ends the wait even if the clock
    // stands still, and the clock ends it when turns take longer. Under 20 ms there is no turn at
    // all.
    for (int i = 0; i < ms / 20 && clock_() < end && spool_.Pending() > 0; ++i) {
        // An empty lastDown_ here means no attempt has failed yet, so the first connection still
        // gets its chance.
        if (state_ == State::Down && !lastDown_.empty())
            break;
        Poll(20);
    }
    if (Up()) {
        // A regular DISCONNECT makes the broker discard the will, so offline has to be published
        // explicitly; the short poll gives the link time to send it before it disconnects.
        link_->Publish(statusTopic_, "offline", true);
        link_->Poll(50);
        link_->Disconnect();
    }
    state_ = State::Down;
    spool_.Sync();
    if (spool_.Pending() > 0)
        events_(Level::Info, "stopped: " + std::to_string(spool_.Pending()) +
                                 " readings stay in the spool " + spool_.Dir() +
                                 " for the next run");
    spool_.Close();
}

}  // namespace cli
