// The remote ports' socket calls on Winsock 2: WSAGetLastError instead of errno,
// ioctlsocket(FIONBIO) for a non-blocking socket, select for every wait (a failed connect
// shows in the exception set, not the write set), closesocket.
// A gateway waits on its listener and every client at once: room for kMaxWatched sockets in
// one fd_set (Winsock's default is 64).
#define FD_SETSIZE 256
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "NetSocket.h"
#include "Win32PComm.h"

namespace serial::net {

namespace {

// Does the same work on Winsock handles, which are converted to and from the portable Socket at
// each call. Start must have succeeded before any other call here. Connect or Listen then makes a
// non-blocking socket that child processes do not inherit; AwaitConnected, Wait and WaitAny wait
// on it through select, and Send, Receive and Accept return at once. An error is read from
// WSAGetLastError directly after the call that failed, before any clean-up can replace it.
SOCKET Sock(Socket s) {
    return static_cast<SOCKET>(s);
}

// Splits milliseconds into the seconds and microseconds select takes: 1500 becomes 1 s and 500000
// us.
timeval Time(int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

}  // namespace

bool Start(std::string* why) {
    // Once per process, never cleaned up: sockets may be open until the program ends.
    static int rc = -1;
    // Threads that arrive together wait for the one WSAStartup, and later calls return its result,
    // a failure included: it is not tried again.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        // WSAStartup returns its error code itself; WSAGetLastError cannot be relied on before it
        // has succeeded.
        rc = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (rc != 0 && why)
        *why = Win32PComm::SystemText(static_cast<unsigned long>(rc));
    return rc == 0;
}

std::string LookUpText(int rc) {
    // getaddrinfo's codes are Winsock error codes.
    return Win32PComm::SystemText(static_cast<unsigned long>(rc));
}

// Ok and WouldBlock hand the socket to the caller in *s. Each failure after its creation closes it
// here, so the caller has nothing to release.
Status Connect(const addrinfo* ai, Socket* s, int* err) {
    const SOCKET sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock == INVALID_SOCKET) {
        *err = WSAGetLastError();
        return Status::Failed;
    }
    // Not inherited by child processes, as SOCK_CLOEXEC on Linux.
    SetHandleInformation(reinterpret_cast<HANDLE>(sock), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    // Has to come before connect, which would otherwise block for as long as the system keeps
    // trying.
    if (ioctlsocket(sock, FIONBIO, &nonBlocking) != 0) {
        *err = WSAGetLastError();
        closesocket(sock);
        return Status::Failed;
    }
    *s = static_cast<Socket>(sock);
    if (connect(sock, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0)
        return Status::Ok;
    const int e = WSAGetLastError();
    // WSAEWOULDBLOCK is the usual answer of a non-blocking connect: the attempt goes on, and
    // AwaitConnected learns how it ends.
    if (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS)
        return Status::WouldBlock;
    *err = e;
    closesocket(sock);
    *s = kNoSocket;
    return Status::Failed;
}

// Does not close the socket on failure or timeout; that stays with the caller.
Status AwaitConnected(Socket s, int ms, int* err) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Sock(s), &writable);
    FD_SET(Sock(s), &failed);
    timeval tv = Time(ms);
    // Winsock ignores the first argument, the highest descriptor plus one elsewhere, so 0 will do
    // here and in the other waits.
    const int r = select(0, nullptr, &writable, &failed, &tv);
    if (r == 0)
        return Status::WouldBlock;
    if (r < 0) {
        *err = WSAGetLastError();
        return Status::Failed;
    }
    if (FD_ISSET(Sock(s), &writable) && !FD_ISSET(Sock(s), &failed))
        return Status::Ok;
    // The exception set tells only that the attempt failed; SO_ERROR holds the reason. Should that
    // be 0, WSAECONNREFUSED stands in, so a failure is not reported with a code that means
    // success.
    int e = 0;
    int len = sizeof e;
    if (getsockopt(Sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &len) != 0)
        e = WSAGetLastError();
    *err = e != 0 ? e : WSAECONNREFUSED;
    return Status::Failed;
}

void NoDelay(Socket s) {
    const BOOL one = TRUE;
    setsockopt(Sock(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void AckNow(Socket) {
    // Winsock has no per-read quick acknowledgement; TCP_NODELAY on our side is what it has.
}

Status Send(Socket s, const std::uint8_t* data, std::size_t len, std::size_t* sent, int* err) {
    // Winsock takes the length as an int, so a call is capped at 65536 bytes: of 100000 at most
    // 65536 go out, and *sent tells the caller where to go on.
    const int chunk = len > 65536 ? 65536 : static_cast<int>(len);
    const int n = send(Sock(s), reinterpret_cast<const char*>(data), chunk, 0);
    if (n > 0) {
        *sent = static_cast<std::size_t>(n);
        return Status::Ok;
    }
    // A return of 0 sets no error code, so it is given one: nothing sent counts as a reset
    // connection. len must therefore be above 0.
    const int e = n < 0 ? WSAGetLastError() : WSAECONNRESET;
    if (e == WSAEWOULDBLOCK)
        return Status::WouldBlock;
    *err = e;
    return Status::Failed;
}

Status Receive(Socket s, std::uint8_t* buf, std::size_t len, std::size_t* got, int* err) {
    const int chunk = len > 65536 ? 65536 : static_cast<int>(len);
    const int n = recv(Sock(s), reinterpret_cast<char*>(buf), chunk, 0);
    // 0 bytes means the peer closed in order and is passed on as Ok with *got 0; a reset goes the
    // way of the errors below.
    if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return Status::Ok;
    }
    const int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK)
        return Status::WouldBlock;
    *err = e;
    return Status::Failed;
}

// The socket is in the exception set whatever is asked for, so select has at least one socket even
// with read and write both false. The 1 returned does not tell which set it came from: the caller
// finds out by trying.
int Wait(Socket s, bool read, bool write, int ms, int* err) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (read)
        FD_SET(Sock(s), &readable);
    if (write)
        FD_SET(Sock(s), &writable);
    // A reset connection shows here; the next recv or send says how.
    FD_SET(Sock(s), &failed);
    timeval tv = Time(ms);
    const int r = select(0, &readable, &writable, &failed, &tv);
    if (r < 0) {
        *err = WSAGetLastError();
        return -1;
    }
    return r > 0 ? 1 : 0;
}

namespace {

// On false the reason is still in WSAGetLastError for the caller, who also closes the socket.
bool NonBlocking(SOCKET sock) {
    SetHandleInformation(reinterpret_cast<HANDLE>(sock), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    return ioctlsocket(sock, FIONBIO, &nonBlocking) == 0;
}

// The numeric flags keep this from asking a name server. An IPv6 host is bracketed, as in
// [::1]:5020, so that the last colon clearly starts the port. Empty when the address cannot be put
// into words.
std::string AddressText(const sockaddr* a, int len) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getnameinfo(a, len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    return a->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                    : std::string(host) + ":" + port;
}

}  // namespace

Status Listen(const addrinfo* ai, int backlog, Socket* s, int* err) {
    const SOCKET sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock == INVALID_SOCKET) {
        *err = WSAGetLastError();
        return Status::Failed;
    }
    // Winsock's SO_REUSEADDR would let another program take the port from under us; this
    // is the opposite, and a restart still binds at once.
    const BOOL one = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
    // The steps stop at the first that fails, so the error read next is that step's own.
    if (!NonBlocking(sock) || bind(sock, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0 ||
        listen(sock, backlog) != 0) {
        *err = WSAGetLastError();
        closesocket(sock);
        return Status::Failed;
    }
    *s = static_cast<Socket>(sock);
    return Status::Ok;
}

// *client and *peer are written only on Ok.
Status Accept(Socket listener, Socket* client, std::string* peer, int* err) {
    sockaddr_storage a{};
    int len = sizeof a;
    const SOCKET sock = accept(Sock(listener), reinterpret_cast<sockaddr*>(&a), &len);
    if (sock == INVALID_SOCKET) {
        const int e = WSAGetLastError();
        // WSAECONNRESET is a client that connected and went away before it was taken; the listener
        // is still good, so this counts as nobody waiting.
        if (e == WSAEWOULDBLOCK || e == WSAECONNRESET)
            return Status::WouldBlock;
        *err = e;
        return Status::Failed;
    }
    if (!NonBlocking(sock)) {
        *err = WSAGetLastError();
        // The client was already accepted, so without this its handle would leak.
        closesocket(sock);
        return Status::Failed;
    }
    *client = static_cast<Socket>(sock);
    NoDelay(*client);
    *peer = AddressText(reinterpret_cast<sockaddr*>(&a), len);
    return Status::Ok;
}

// After a bind to port 0 this is how the port the system chose is learned.
std::string LocalAddress(Socket s) {
    sockaddr_storage a{};
    int len = sizeof a;
    if (getsockname(Sock(s), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return {};
    return AddressText(reinterpret_cast<sockaddr*>(&a), len);
}

int WaitAny(Watched* items, std::size_t n, int ms, int* err) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    // An fd_set has room for kMaxWatched sockets, so entries past that are neither watched nor
    // updated.
    for (std::size_t i = 0; i < n && i < kMaxWatched; ++i) {
        items[i].readable = items[i].writable = false;
        if (items[i].read)
            FD_SET(Sock(items[i].s), &readable);
        if (items[i].write)
            FD_SET(Sock(items[i].s), &writable);
        // Watched even for an entry that asks for neither read nor write, so its failure still
        // ends the wait.
        FD_SET(Sock(items[i].s), &failed);
    }
    timeval tv = Time(ms);
    // select with no socket at all fails on Winsock: a wait on nothing is a sleep.
    if (n == 0) {
        Sleep(static_cast<DWORD>(ms));
        return 0;
    }
    const int r = select(0, &readable, &writable, &failed, &tv);
    if (r < 0) {
        *err = WSAGetLastError();
        return -1;
    }
    // select's own total counts a socket once for each set it is in. Counting again gives sockets:
    // one both readable and writable adds 2 to r but 1 to ready.
    int ready = 0;
    for (std::size_t i = 0; i < n && i < kMaxWatched; ++i) {
        const SOCKET sock = Sock(items[i].s);
        // select has left only the sockets that are ready in the sets; after a timeout they are
        // empty and ready stays 0. A failed socket is marked readable so that the caller's Receive
        // fetches the error.
        items[i].readable = FD_ISSET(sock, &readable) || FD_ISSET(sock, &failed);
        items[i].writable = FD_ISSET(sock, &writable);
        ready += items[i].readable || items[i].writable;
    }
    return ready;
}

void Close(Socket s) {
    // Closing kNoSocket does nothing, so a connection that never opened can be closed like the
    // others.
    if (s != kNoSocket)
        closesocket(Sock(s));
}

std::string ErrorText(int err) {
    return Win32PComm::SystemText(static_cast<unsigned long>(err));
}

// True for the system's own connection timeout. A wait here that runs out of its ms gives
// WouldBlock or 0 instead, without an error code.
bool IsTimeout(int err) {
    return err == WSAETIMEDOUT;
}

}  // namespace serial::net
