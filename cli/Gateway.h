#pragma once
// `velta gateway`: the RTU line served as a Modbus TCP server. Each request of any client goes
// to the line in turn, first come first served; its answer goes back to that client under the
// client's own transaction identifier. A station that does not answer within the time-out is
// exception 0B, a line that cannot be reached 0A; unit 0 is a broadcast, answered to no one.
// One thread: the gateway's own poll over its sockets, then the line, one request at a time.
// It does not own the line: velta gateway and velta serve each hand it theirs (LineCall).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "MbapCodec.h"
#include "Module1.h"
#include "NetSocket.h"

namespace cli {

class Transaction;

struct GatewayOptions {
    // HOST:PORT, [HOST]:PORT or PORT alone (on 127.0.0.1); a numeric address, never a name to
    // look up, so the gateway listens exactly where it is told.
    std::string listen = "127.0.0.1:502";
    // Only reads (functions 01 to 04) go to the line; every other request is refused with
    // exception 01, so a client can look but not change the plant.
    bool readOnly = false;
};

// What a request met on the line.
struct LineReply {
    enum class Kind {
        Answer,     // frame: the station's answer or its exception, CRC right
        Silent,     // nothing answered within the time-out (or a broadcast: nothing asked)
        PortError,  // the line cannot be reached now (why); its owner opens it again
    };
    Kind kind = Kind::Silent;
    ByteArray frame;
    std::string why;
};
// Sends a request frame (station, PDU, CRC) on the line and waits for its answer.
using LineCall = std::function<LineReply(const ByteArray& frame)>;

// The LineCall of a transaction on an open port: each request forwarded with its time-out and
// retries; a broadcast (station 0) is sent and given the modules' turnaround, no answer.
LineReply AskLine(Transaction& t, const ByteArray& frame);

class Gateway {
public:
    static constexpr std::size_t kMaxClients = 64;
    // Requests of one client waiting for the line; beyond, its socket is left unread, so TCP
    // holds that client back and no other.
    static constexpr std::size_t kMaxQueued = 16;
    // Answers waiting for a client that does not read; beyond, its requests wait as well.
    static constexpr std::size_t kMaxUnsent = 16 * 1024;

    // What the gateway tells its owner: clients that come and go, requests refused.
    using Log = std::function<void(const std::string& line)>;

    Gateway(GatewayOptions options, LineCall line, Log log = {});
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Binds and listens; false with the reason in *error.
    bool Listen(std::string* error);
    // Where it listens (with the port the system chose for port 0).
    std::string Address() const { return address_; }

    // One turn: waits up to waitMs for the clients (not at all while a request waits), takes
    // what they sent, serves the oldest request on the line and sends the answers.
    void Step(int waitMs);

    std::size_t Clients() const { return clients_.size(); }
    // Requests taken from all clients and not yet served.
    std::size_t Waiting() const { return queue_.size(); }

private:
    struct Client {
        serial::net::Socket sock = serial::net::kNoSocket;
        std::string peer;
        serial::mbap::Reader reader;
        serial::mbap::Bytes out;
        std::size_t queued = 0;
        bool drop = false;
    };
    struct Request {
        std::uint64_t client;
        serial::mbap::Adu adu;
    };

    void Accept();
    // What came from the client; true when it took bytes (more may be waiting).
    bool Receive(std::uint64_t id, Client& c);
    // Clients not yet known to have gone.
    std::size_t Held() const;
    // Clients that went while the line was busy hold their places until their sockets are
    // read: read now, before a newcomer is turned away for want of room.
    void Reap();
    // The client's whole ADUs into the queue, while it has room.
    void Take(std::uint64_t id, Client& c);
    void Send(Client& c);
    void Drop(std::uint64_t id, Client& c, const std::string& why);
    // The answer to one request, nullopt for none (a broadcast).
    std::optional<serial::mbap::Adu> Serve(const serial::mbap::Adu& request,
                                           const std::string& peer);
    void Say(const std::string& line) const;

    GatewayOptions options_;
    LineCall line_;
    Log log_;
    serial::net::Socket listener_ = serial::net::kNoSocket;
    std::string address_;
    std::map<std::uint64_t, Client> clients_;
    std::uint64_t nextClient_ = 1;
    std::deque<Request> queue_;
};

// "HOST:PORT", "[HOST]:PORT" or "PORT" as host and port, the host numeric ("localhost" is
// 127.0.0.1); nullopt with why for anything else.
std::optional<std::pair<std::string, std::string>> ListenAddress(const std::string& text,
                                                                 std::string* why);

}  // namespace cli
