#pragma once
// A TCP relay on 127.0.0.1 that puts a network's round trip between a client and a server
// on this machine: every chunk read from one side goes to the other half a round trip later,
// in order, and a new connection's first bytes wait one round trip more (the TCP handshake a
// real network costs before the client may send). It runs on a thread of its own.

#include <atomic>
#include <string>
#include <thread>

namespace bench {

class DelayRelay {
public:
    // How the server's bytes are acknowledged. A real far end acknowledges at once, and its
    // ACK takes half the round trip: the server's Nagle then holds a small write for about a
    // round trip. No relay on this machine can delay an ACK, so both bounds are offered: at
    // once (Nagle costs nothing) or left to the kernel's delayed ACK (40 ms, or the next
    // bytes the relay passes on).
    enum class Acks { AtOnce, Delayed };
    // Relays to 127.0.0.1:upstreamPort with roundTripMs of delay.
    DelayRelay(int upstreamPort, int roundTripMs, Acks acks = Acks::AtOnce);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // Listens on a port of the kernel's choosing; false with why otherwise.
    bool Start(std::string* error);
    int Port() const { return port_; }

private:
    void Run();

    int upstream_;
    int roundTripMs_;
    Acks acks_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
