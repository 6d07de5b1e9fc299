#pragma once
// A listening socket on 127.0.0.1 at a port nobody uses, whose connections are served one at
// a time on a thread of its own until the object goes: the frame of the tests' scripted
// servers. Declare it last in its owner, so that it stops before what it serves with goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

class LoopbackServer {
public:
    // serve talks with one accepted connection; the connection is closed when it returns.
    explicit LoopbackServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            close(listen_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    bool Stopping() const { return stop_; }
    // Until fd has something to read: false once the server is stopping.
    bool Wait(int fd) const {
        pollfd p{fd, POLLIN, 0};
        while (!stop_) {
            if (poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

private:
    void Accept() {
        while (Wait(listen_)) {
            const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve_(fd);
            close(fd);
        }
    }

    std::function<void(int fd)> serve_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
