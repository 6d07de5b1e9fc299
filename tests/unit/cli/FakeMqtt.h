#pragma once
// An MQTT link that a test drives: it records what is published, and the test says when the
// broker takes the connection, acknowledges or goes away.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MqttLink.h"

class FakeMqtt : public cli::mqtt::MqttLink {
public:
    struct Message {
        int id;
        std::string topic, payload;
        bool retain;
    };
    struct Shared {
        std::vector<cli::mqtt::ConnectSettings> connects;
        std::vector<Message> published;
        bool connected = false;
        bool autoAck = true;  // acknowledge every publish at the next poll
        bool upOnConnect = true;
        std::string refuse;  // the broker's refusal of CONNECT, when set
        // Topics whose publishes are acknowledged with a refusal, as MQTT 5 says one.
        std::set<std::string> refuseTopics;
        int disconnects = 0;
        FakeMqtt* link = nullptr;
    };
    explicit FakeMqtt(Shared* s) : s_(s) { s_->link = this; }
    ~FakeMqtt() override { s_->link = nullptr; }

    bool Connect(const cli::mqtt::ConnectSettings& settings, std::string*) override {
        s_->connects.push_back(settings);
        pendingUp_ = true;
        return true;
    }
    int Publish(const std::string& topic, const std::string& payload, bool retain) override {
        if (!s_->connected)
            return -1;
        s_->published.push_back({++lastId_, topic, payload, retain});
        unacked_.push_back({lastId_, topic});
        return lastId_;
    }
    void Poll(int) override {
        if (pendingUp_) {
            pendingUp_ = false;
            if (!s_->refuse.empty()) {
                if (onDown)
                    onDown(s_->refuse);
            } else if (s_->upOnConnect) {
                s_->connected = true;
                if (onUp)
                    onUp();
            }
        }
        if (s_->autoAck)
            AckAll();
    }
    void Disconnect() override {
        ++s_->disconnects;
        s_->connected = false;
        unacked_.clear();
    }

    void AckAll() {
        const auto ids = unacked_;
        unacked_.clear();
        for (const auto& [id, topic] : ids) {
            const bool refused = s_->refuseTopics.count(topic) > 0;
            if (onAcked)
                onAcked(id, !refused, refused ? "Not authorized" : "");
        }
    }
    // The broker is gone: nothing in flight is acknowledged.
    void Drop(const std::string& reason) {
        s_->connected = false;
        unacked_.clear();
        if (onDown)
            onDown(reason);
    }

private:
    Shared* s_;
    bool pendingUp_ = false;
    int lastId_ = 0;
    std::vector<std::pair<int, std::string>> unacked_;
};
