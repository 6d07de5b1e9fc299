#pragma once
// Debian's ser2net in the foreground in front of a serial device, on 127.0.0.1 and a free
// port, with a configuration of its own: a device server the remote ports reach for real.

#include <sys/types.h>

#include <string>

class Ser2net {
public:
    // Rfc2217NoDelay: its TCP accepter with nodelay (ser2net keeps Nagle on otherwise).
    enum class Kind { Raw, Rfc2217, Rfc2217NoDelay };

    // port 0 picks a free one at the first Start. baud: the device's rate until an RFC 2217
    // client sets another (a raw client gets it as it is).
    Ser2net(std::string device, Kind kind, int port = 0, int baud = 9600);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Starts it and waits until it listens; false with a message (its log included) otherwise.
    bool Start(std::string* error = nullptr);
    // SIGTERM and wait; the port stays the same for a later Start.
    void Stop();
    bool Running() const { return pid_ > 0; }

    int Port() const { return port_; }
    // The "Ports" entry that reaches it: tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT.
    std::string Entry() const;

    // A port on 127.0.0.1 that nothing listens on right now.
    static int FreePort();
    // Whether something listens on 127.0.0.1:port (read from /proc, without connecting).
    static bool Listening(int port);

private:
    bool Launch(std::string* error);
    // Stops it and gives false, with why and its log in *error.
    bool Fail(std::string* error, const std::string& why);

    std::string device_;
    Kind kind_;
    int port_;
    int baud_;
    std::string dir_;
    pid_t pid_ = -1;
};
