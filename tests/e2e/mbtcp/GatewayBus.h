#pragma once
// What velta gateway is tested and measured against: a bus of ten simulated modules,
// stations 1 to 10, each with a temperature only it reads, and a client's connection to the
// gateway on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "SimModule.h"

namespace gateway_bus {

// Station s reads 25 + (s - 1) degrees, in tenths: an answer shows whose it is.
inline int TemperatureOf(int station) {
    return 250 + 10 * (station - 1);
}

inline sim::SimConfig Bus(int baud, bool instant = false) {
    sim::SimConfig c;
    for (int s = 1; s <= 10; ++s) c.stations.push_back(static_cast<std::uint8_t>(s));
    c.baudRate = baud;
    c.instant = instant;
    c.randomId = 100;
    return c;
}

// A connection to port on 127.0.0.1, -1 when refused; noDelay sends each request at once.
inline int Connect(int port, bool noDelay = false) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    if (noDelay) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

}  // namespace gateway_bus
