// The remote ports' socket calls on POSIX sockets.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "NetSocket.h"

namespace serial::net {

namespace {

// Carries out the socket calls on plain file descriptors, made non-blocking and close-on-exec as
// they are created. A client socket goes from Connect, through AwaitConnected while the connection
// is under way, to Send, Receive and Wait; a server socket goes from Listen to Accept, with
// WaitAny watching many at once. Results come back as a Status or a count, with the errno value in
// *err only on failure. No state is kept between calls, so the caller owns each socket and ends it
// with Close.
int Fd(Socket s) {
    return static_cast<int>(s);
}

}  // namespace

bool Start(std::string*) {
    return true;
}

// Lookup codes have a numbering of their own, apart from errno, so ErrorText would give the wrong
// words for them.
std::string LookUpText(int rc) {
    return gai_strerror(rc);
}

// On Ok and WouldBlock the caller owns *s. When connect fails at once the socket is closed here
// and *s is kNoSocket; when socket() itself fails *s is left as it was.
Status Connect(const addrinfo* ai, Socket* s, int* err) {
    const int fd =
        socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        *err = errno;
        return Status::Failed;
    }
    *s = fd;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return Status::Ok;
    if (errno == EINPROGRESS)
        return Status::WouldBlock;
    *err = errno;
    // errno is already saved in *err, since close may overwrite it.
    close(fd);
    *s = kNoSocket;
    return Status::Failed;
}

// Leaves the socket open on every outcome, so the caller closes it after a failure or a timeout.
Status AwaitConnected(Socket s, int ms, int* err) {
    pollfd p{Fd(s), POLLOUT, 0};
    int r = 0;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return Status::WouldBlock;
    // POLLOUT reports that the attempt has ended, not that it succeeded. SO_ERROR tells which: 0
    // when connected, ECONNREFUSED for a refused connection.
    int e = 0;
    socklen_t len = sizeof e;
    if (r < 0 || getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &e, &len) != 0)
        e = errno;
    if (e == 0)
        return Status::Ok;
    *err = e;
    return Status::Failed;
}

void NoDelay(Socket s) {
    const int one = 1;
    // The result is ignored: without the option the connection still works, only slower.
    setsockopt(Fd(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void AckNow(Socket s) {
    const int one = 1;
    setsockopt(Fd(s), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

Status Send(Socket s, const std::uint8_t* data, std::size_t len, std::size_t* sent, int* err) {
    for (;;) {
        // May take fewer than len bytes, so the caller goes on from *sent. MSG_NOSIGNAL turns a
        // send to a closed peer into EPIPE; otherwise SIGPIPE would by default end the process.
        const ssize_t n = send(Fd(s), data, len, MSG_NOSIGNAL);
        if (n > 0) {
            *sent = static_cast<std::size_t>(n);
            return Status::Ok;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Status::WouldBlock;
        *err = n < 0 ? errno : EPIPE;
        return Status::Failed;
    }
}

Status Receive(Socket s, std::uint8_t* buf, std::size_t len, std::size_t* got, int* err) {
    for (;;) {
        // len must be above 0, or the 0 returned would read as the server's closing.
        const ssize_t n = recv(Fd(s), buf, len, 0);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return Status::Ok;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Status::WouldBlock;
        *err = errno;
        return Status::Failed;
    }
}

int Wait(Socket s, bool read, bool write, int ms, int* err) {
    // poll reports errors and hang-ups unasked, so a broken connection ends the wait with 1 even
    // when neither read nor write is set.
    pollfd p{Fd(s), static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR)
        return 1;
    if (r < 0) {
        *err = errno;
        return -1;
    }
    return r > 0 ? 1 : 0;
}

Status Listen(const addrinfo* ai, int backlog, Socket* s, int* err) {
    const int fd =
        socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        *err = errno;
        return Status::Failed;
    }
    // Past a restart's TIME_WAIT; Linux still refuses a second listener on the address.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // listen runs only once bind has succeeded, and errno belongs to whichever of the two failed.
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
        *err = errno;
        close(fd);
        return Status::Failed;
    }
    *s = fd;
    return Status::Ok;
}

namespace {

std::string AddressText(const sockaddr* a, socklen_t len) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getnameinfo(a, len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    return a->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                    : std::string(host) + ":" + port;
}

}  // namespace

Status Accept(Socket listener, Socket* client, std::string* peer, int* err) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    for (;;) {
        // An accepted socket does not inherit the listener's non-blocking mode on Linux, so the
        // flags are given again.
        const int fd = accept4(Fd(listener), reinterpret_cast<sockaddr*>(&a), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            *client = fd;
            NoDelay(fd);
            *peer = AddressText(reinterpret_cast<sockaddr*>(&a), len);
            return Status::Ok;
        }
        if (errno == EINTR)
            continue;
        // A client that gave up before it was taken is no failure of the listener.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
            return Status::WouldBlock;
        *err = errno;
        return Status::Failed;
    }
}

std::string LocalAddress(Socket s) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(Fd(s), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return {};
    return AddressText(reinterpret_cast<sockaddr*>(&a), len);
}

int WaitAny(Watched* items, std::size_t n, int ms, int* err) {
    std::vector<pollfd> fds(n);
    for (std::size_t i = 0; i < n; ++i) {
        fds[i] = {Fd(items[i].s),
                  static_cast<short>((items[i].read ? POLLIN : 0) | (items[i].write ? POLLOUT : 0)),
                  0};
        // Cleared before the wait, so no flag from an earlier call survives a timeout, a signal or
        // an error.
        items[i].readable = items[i].writable = false;
    }
    const int r = poll(fds.data(), fds.size(), ms);
    if (r < 0 && errno == EINTR)
        return 0;
    if (r < 0) {
        *err = errno;
        return -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        items[i].readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
        items[i].writable = (fds[i].revents & POLLOUT) != 0;
    }
    // poll counts sockets, not events: one both readable and writable adds 1.
    return r;
}

void Close(Socket s) {
    if (s != kNoSocket)
        close(Fd(s));
}

std::string ErrorText(int err) {
    return std::strerror(err);
}

bool IsTimeout(int err) {
    return err == ETIMEDOUT;
}

}  // namespace serial::net
