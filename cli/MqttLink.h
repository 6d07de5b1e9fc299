#pragma once
// The one face of an MQTT client that the publisher uses: connect, publish at QoS 1, poll the
// network, and four events. libmosquitto stands behind it in the program; tests put a fake
// there, or the real library against a real broker.

#include <functional>
#include <memory>
#include <string>

namespace cli::mqtt {

struct ConnectSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string caFile;  // TLS: the CA that signed the broker's certificate
    std::string user;    // empty: no authentication
    std::string password;
    int version = 4;  // 4: MQTT 3.1.1, 5: MQTT 5
    int keepAliveS = 30;
    // The last will, set at CONNECT: retained, QoS 1.
    std::string willTopic;
    std::string willPayload;
};

class MqttLink {
public:
    virtual ~MqttLink() = default;
    // Starts connecting; the outcome comes as onUp or onDown from Poll. false with the reason
    // when it cannot even start (a bad CA file, no such host).
    virtual bool Connect(const ConnectSettings& settings, std::string* error) = 0;
    // Queues a QoS 1 message; its id (> 0) comes back in onAcked. -1 when not connected.
    virtual int Publish(const std::string& topic, const std::string& payload, bool retain) = 0;
    // Does the network's work for up to timeoutMs (less when something happened), running the
    // events. Without a connection it only waits.
    virtual void Poll(int timeoutMs) = 0;
    // Ends the connection cleanly (no last will); nothing more is sent.
    virtual void Disconnect() = 0;

    // The broker took CONNECT.
    std::function<void()> onUp;
    // Connecting failed, or the connection ended; reason in plain words.
    std::function<void(const std::string& reason)> onDown;
    // The broker acknowledged message id; accepted is false when it refused it (MQTT 5).
    std::function<void(int id, bool accepted, const std::string& reason)> onAcked;
};

// Once per program, before any link is made.
void InitLibrary();
std::unique_ptr<MqttLink> MakeMosquittoLink();

}  // namespace cli::mqtt
