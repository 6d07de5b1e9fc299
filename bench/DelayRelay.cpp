/*
 * One thread carries bytes between accepted clients and a server on the loopback, holding each
 * chunk until its due time. Start binds the listener and launches Run, which sleeps in ppoll until
 * a socket is ready or a chunk falls due, accepts a client, then has Take stamp and queue what
 * arrived and Give send what is due. A connection is a Pair of two Ways over the same two sockets.
 * It is closed once both directions have ended or a socket has failed.
 */
#include "DelayRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
    // Bytes already accepted by the socket; a partial send resumes from here.
    std::size_t sent = 0;
};

// One direction of a connection: what was read from `from` and waits to go to `to`.
struct Way {
    int from = -1, to = -1;
    bool ackAtOnce = true;
    std::deque<Chunk> queue;
    bool ended = false;     // `from` closed its side
    bool shutDown = false;  // and that was passed on
};

struct Pair {
    Way up, down;  // client to server, server to client
    Clock::time_point opened;
    bool broken = false;
};

// Without this the relay's own Nagle would hold small writes back and add to the delay being
// simulated.
void NoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void AckNow(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Reads what is there into the way's queue, due at `due`; false when the socket failed.
bool Take(Way& w, Clock::time_point due) {
    if (w.ended)
        return true;
    std::uint8_t buf[4096];
    const ssize_t n = recv(w.from, buf, sizeof buf, MSG_DONTWAIT);
    // The end of the stream is only noted here. Give passes it on once the queue has drained.
    if (n == 0) {
        w.ended = true;
        return true;
    }
    // Run calls this for each pair on every wake-up, ready or not, so finding nothing to read is
    // normal and not a failure.
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    // Linux turns quick ACKs off as it goes: set again after every read.
    if (w.ackAtOnce)
        AckNow(w.from);
    w.queue.push_back({due, std::vector<std::uint8_t>(buf, buf + n), 0});
    return true;
}

// Sends what is due; false when the socket failed.
bool Give(Way& w, Clock::time_point now) {
    // Due times never decrease within a way, so looking at the front is enough and the order of
    // the bytes is kept.
    while (!w.queue.empty() && w.queue.front().due <= now) {
        Chunk& c = w.queue.front();
        const ssize_t n = send(w.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        c.sent += static_cast<std::size_t>(n);
        if (c.sent < c.bytes.size())
            return true;
        w.queue.pop_front();
    }
    // Only the writing half is closed, and only after the last queued byte, so the other direction
    // can still deliver its reply.
    if (w.ended && w.queue.empty() && !w.shutDown) {
        shutdown(w.to, SHUT_WR);
        w.shutDown = true;
    }
    return true;
}

}  // namespace

DelayRelay::DelayRelay(int upstreamPort, int roundTripMs, Acks acks)
    : upstream_(upstreamPort), roundTripMs_(roundTripMs), acks_(acks) {}

// The thread polls the listener, so it is joined before the listener is closed.
DelayRelay::~DelayRelay() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

// Port 0 lets the kernel choose, and getsockname writes the choice back into the address. error
// must not be null. After a failure the destructor closes the listener.
bool DelayRelay::Start(std::string* error) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        *error = std::string("relay: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void DelayRelay::Run() {
    // Half the round trip in microseconds, so odd values keep their half millisecond: 25 ms gives
    // 12500 us.
    const auto oneWay = std::chrono::microseconds(roundTripMs_ * 500);
    const auto handshake = std::chrono::milliseconds(roundTripMs_);
    std::list<Pair> pairs;
    while (!stop_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        // The sleep is capped at 50 ms so that stop_ is noticed on an idle relay.
        auto next = Clock::now() + std::chrono::milliseconds(50);
        for (Pair& p : pairs) {
            for (Way* w : {&p.up, &p.down}) {
                // POLLOUT is asked for only when bytes are due: an idle socket is nearly always
                // writable and would end each wait at once.
                const short out =
                    !w->queue.empty() && w->queue.front().due <= Clock::now() ? POLLOUT : 0;
                if (!w->queue.empty() && w->queue.front().due < next)
                    next = w->queue.front().due;
                // A socket at its end stays readable, so POLLIN is dropped after that.
                fds.push_back({w->from, static_cast<short>(w->ended ? 0 : POLLIN), 0});
                fds.push_back({w->to, out, 0});
            }
        }
        // Clamped at zero because ppoll refuses a negative timeout. Its nanoseconds keep a 12.5 ms
        // wait from being rounded to whole milliseconds.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::max(next - Clock::now(), Clock::duration::zero()));
        const timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                          static_cast<long>(wait.count() % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &ts, nullptr) < 0 && errno != EINTR)
            return;

        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in to = Loopback(upstream_);
                if (server < 0 ||
                    connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                    close(client);
                    if (server >= 0)
                        close(server);
                } else {
                    NoDelay(client);
                    NoDelay(server);
                    AckNow(client);
                    Pair& p = pairs.emplace_back();
                    p.up.from = p.down.to = client;
                    p.up.to = p.down.from = server;
                    // The acks choice touches the server's side only; the client is acknowledged
                    // at once in both modes.
                    p.down.ackAtOnce = acks_ == Acks::AtOnce;
                    if (p.down.ackAtOnce)
                        AckNow(server);
                    p.opened = Clock::now();
                }
            }
        }
        const auto now = Clock::now();
        for (Pair& p : pairs) {
            // With a 40 ms round trip, bytes read 1 ms after opening are due at 40 + 20 = 60 ms;
            // bytes read at 100 ms are due at 120 ms.
            const auto upDue = std::max(now, p.opened + handshake) + oneWay;
            p.broken = p.broken || !Take(p.up, upDue) || !Take(p.down, now + oneWay) ||
                       !Give(p.up, now) || !Give(p.down, now);
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            const bool done = it->up.shutDown && it->down.shutDown;
            if (it->broken || done) {
                // Both ways name the same two sockets, so closing those of up closes the pair,
                // once each.
                close(it->up.from);
                close(it->up.to);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Pair& p : pairs) {
        close(p.up.from);
        close(p.up.to);
    }
}

}  // namespace bench
