// The MQTT link through libmosquitto, driven from the caller's own loop (no library thread).
// Each connection is a fresh client: what the library might still queue from an old one would
// be sent twice, and the publisher's spool already holds everything that is not acknowledged.

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "MqttLink.h"

namespace cli::mqtt {
namespace {

// One object serves many connections in turn: m_ is the current client, and up_ and reported_ say
// how far it has come. Library callbacks run inside mosquitto_loop, so they only set flags and
// pass events on; the client is destroyed later, from Poll, Connect or Disconnect.
class MosquittoLink final : public MqttLink {
public:
    ~MosquittoLink() override { Drop(); }

    // Everything the CONNECT packet carries (version, user, will) and the TLS setup must be in
    // place before mosquitto_connect_async. A failure on the way destroys the half-made client, so
    // a false return leaves m_ null.
    bool Connect(const ConnectSettings& s, std::string* error) override {
        Drop();
        version_ = s.version;
        reported_ = false;
        logError_.clear();
        // A null id makes the library invent one, which it permits only with a clean session. The
        // last argument comes back as obj in each callback.
        m_ = mosquitto_new(nullptr, true, this);
        if (!m_) {
            *error = "the MQTT library cannot make a client: " + std::string(std::strerror(errno));
            return false;
        }
        mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION,
                             s.version == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(m_, &MosquittoLink::OnConnect);
        mosquitto_disconnect_callback_set(m_, &MosquittoLink::OnDisconnect);
        mosquitto_publish_v5_callback_set(m_, &MosquittoLink::OnPublish);
        mosquitto_log_callback_set(m_, &MosquittoLink::OnLog);
        int rc = MOSQ_ERR_SUCCESS;
        if (!s.user.empty())
            rc = mosquitto_username_pw_set(m_, s.user.c_str(), s.password.c_str());
        // The will travels inside CONNECT, so it cannot be added once the connection has begun.
        if (rc == MOSQ_ERR_SUCCESS && !s.willTopic.empty())
            rc = mosquitto_will_set(m_, s.willTopic.c_str(), static_cast<int>(s.willPayload.size()),
                                    s.willPayload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS)
            return Fail(rc, error);
        if (s.tls) {
            rc = mosquitto_tls_set(m_, s.caFile.empty() ? nullptr : s.caFile.c_str(), nullptr,
                                   nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                *error = "TLS: the CA file " + s.caFile + " cannot be used (" + Words(rc) + ")";
                Drop();
                return false;
            }
            // The broker's certificate must be signed by that CA and name the host.
            mosquitto_tls_opts_set(m_, 1, nullptr, nullptr);
        }
        // Only starts the connection; the handshake with the broker goes on in the loops that Poll
        // runs.
        rc = mosquitto_connect_async(m_, s.host.c_str(), s.port, s.keepAliveS);
        if (rc != MOSQ_ERR_SUCCESS)
            return Fail(rc, error);
        return true;
    }

    int Publish(const std::string& topic, const std::string& payload, bool retain) override {
        // A client exists before the broker has accepted it, so m_ alone is not enough; up_ turns
        // true only in OnConnect.
        if (!m_ || !up_)
            return -1;
        int id = 0;
        const int rc = mosquitto_publish(m_, &id, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), 1, retain);
        return rc == MOSQ_ERR_SUCCESS ? id : -1;
    }

    void Poll(int timeoutMs) override {
        // After a reported end the old client is dropped here, outside its own callbacks. The
        // sleep keeps a caller that polls in a loop from spinning.
        if (!m_ || reported_) {
            Drop();
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return;
        }
        // When the connection breaks, OnDisconnect may already have reported it during this call;
        // the second Down then stays silent because of reported_.
        const int rc = mosquitto_loop(m_, timeoutMs, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            Down(Words(rc));
    }

    void Disconnect() override {
        // reported_ is set first because the loops below can run OnDisconnect, which would
        // otherwise call onDown. The wait is bounded at five rounds of 20 ms, about 100 ms.
        if (m_ && up_) {
            reported_ = true;  // a clean end is no news
            mosquitto_disconnect(m_);
            // The DISCONNECT packet goes out with the next loop.
            for (int i = 0; i < 5 && mosquitto_want_write(m_); ++i) mosquitto_loop(m_, 20, 1);
        }
        Drop();
    }

private:
    static MosquittoLink* Self(void* obj) { return static_cast<MosquittoLink*>(obj); }

    static void OnConnect(mosquitto*, void* obj, int rc) {
        MosquittoLink* self = Self(obj);
        if (rc == 0) {
            self->up_ = true;
            if (self->onUp)
                self->onUp();
            return;
        }
        // "Connection Refused: not authorised." as "not authorised"
        std::string why =
            self->version_ == 5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
        if (const auto colon = why.find(": "); colon != std::string::npos)
            why = why.substr(colon + 2);
        if (!why.empty() && why.back() == '.')
            why.pop_back();
        self->Down("the broker refused the connection: " + why);
    }

    // A result other than 0 is an unexpected end, worded as a lost connection together with the
    // last logged error.
    static void OnDisconnect(mosquitto*, void* obj, int rc) {
        Self(obj)->Down(rc == 0 ? "disconnected" : Self(obj)->Words(MOSQ_ERR_CONN_LOST));
    }

    // Reason codes from 0x80 up are failures in MQTT 5; lower ones, such as 0x10 for no matching
    // subscribers, still count as accepted.
    static void OnPublish(mosquitto*, void* obj, int id, int reason, const mosquitto_property*) {
        MosquittoLink* self = Self(obj);
        if (self->onAcked)
            self->onAcked(id, reason < 0x80,
                          reason < 0x80 ? std::string() : mosquitto_reason_string(reason));
    }

    // The library says what went wrong underneath (TLS, the system) only in its log.
    static void OnLog(mosquitto*, void* obj, int level, const char* text) {
        if (level == MOSQ_LOG_ERR && text)
            Self(obj)->logError_ = text;
    }

    std::string Words(int rc) const {
        // errno is read before anything else here can change it.
        std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
        if (!why.empty() && why.back() == '.')
            why.pop_back();
        if (!logError_.empty()) {
            // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
            std::string detail = logError_;
            // Keeps what follows the last "::", so the example ends as "(certificate verify
            // failed)".
            if (const auto colons = detail.rfind("::"); colons != std::string::npos)
                detail = detail.substr(colons + 2);
            why += " (" + detail + ")";
        }
        return why;
    }

    // Tells onDown at most once per connection; Connect clears reported_ for the next one.
    void Down(const std::string& reason) {
        up_ = false;
        if (reported_)
            return;
        reported_ = true;
        if (onDown)
            onDown(reason);
    }

    bool Fail(int rc, std::string* error) {
        *error = Words(rc);
        Drop();
        return false;
    }

    // Can be called repeatedly, with or without a client. It sends no DISCONNECT itself;
    // Disconnect does that beforehand.
    void Drop() {
        if (m_)
            mosquitto_destroy(m_);
        m_ = nullptr;
        up_ = false;
    }

    mosquitto* m_ = nullptr;
    bool up_ = false;
    bool reported_ = false;  // onDown said for this connection
    int version_ = 4;
    std::string logError_;
};

}  // namespace

void InitLibrary() {
    mosquitto_lib_init();
}

std::unique_ptr<MqttLink> MakeMosquittoLink() {
    return std::make_unique<MosquittoLink>();
}

}  // namespace cli::mqtt
