#pragma once
// A scripted Modbus TCP gateway on 127.0.0.1 for what a well-behaved one never does: each
// request ADU is met with the bytes the test chooses (late replies, other identifiers, words
// that are not Modbus TCP), one connection at a time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "MbapCodec.h"

class MbapServer {
public:
    using Bytes = serial::mbap::Bytes;
    using Adu = serial::mbap::Adu;
    // The bytes sent for the n-th request (0-based, counted over all connections).
    using Script = std::function<Bytes(const Adu& request, int n)>;

    explicit MbapServer(Script script, Bytes hello = {})
        : script_(std::move(script)), hello_(std::move(hello)) {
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
        thread_ = std::thread([this] { Serve(); });
    }
    ~MbapServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            close(listen_);
    }

    int Port() const { return port_; }
    // The n-th request (0-based) is met by closing its connection, unanswered.
    void DropAt(int n) { dropAt_ = n; }
    std::vector<Adu> Requests() {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }

    static Bytes Reply(const Adu& to, const Bytes& pdu) {
        return serial::mbap::Encode({to.transaction, to.unit, pdu});
    }

private:
    bool Wait(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!stop_)
            if (poll(&p, 1, 20) > 0)
                return true;
        return false;
    }

    void Serve() {
        while (Wait(listen_)) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (!hello_.empty())
                (void)send(fd, hello_.data(), hello_.size(), MSG_NOSIGNAL);
            serial::mbap::Reader reader;
            while (Wait(fd)) {
                std::uint8_t buf[512];
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                reader.Feed(buf, static_cast<std::size_t>(n));
                while (auto adu = reader.Next()) {
                    int count = 0;
                    {
                        std::lock_guard<std::mutex> lock(m_);
                        requests_.push_back(*adu);
                        count = static_cast<int>(requests_.size()) - 1;
                    }
                    if (count == dropAt_) {
                        close(fd);
                        fd = -1;
                        break;
                    }
                    const Bytes out = script_(*adu, count);
                    if (!out.empty())
                        (void)send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                }
                if (fd < 0 || reader.Broken())
                    break;
            }
            if (fd >= 0)
                close(fd);
        }
    }

    Script script_;
    Bytes hello_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> dropAt_{-1};
    std::thread thread_;
    std::mutex m_;
    std::vector<Adu> requests_;
};
