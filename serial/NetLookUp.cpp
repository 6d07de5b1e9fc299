// The name lookups of the socket calls: the same getaddrinfo on POSIX sockets and Winsock 2,
// only its header differs.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "NetSocket.h"

namespace serial::net {
namespace {

// A stream socket's addresses, IPv4 and IPv6 alike.
int Addresses(const std::string& host, const std::string& port, int flags, addrinfo** out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return getaddrinfo(host.c_str(), port.c_str(), &hints, out);
}

}  // namespace

int LookUp(const std::string& host, const std::string& port, bool numericOnly, addrinfo** out) {
    return Addresses(host, port, AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0), out);
}

int LookUpListen(const std::string& host, const std::string& port, addrinfo** out) {
    return Addresses(host, port, AI_NUMERICSERV | AI_NUMERICHOST | AI_PASSIVE, out);
}

void FreeAddresses(addrinfo* list) {
    if (list)
        freeaddrinfo(list);
}

const addrinfo* NextAddress(const addrinfo* ai) {
    return ai->ai_next;
}

}  // namespace serial::net
