#pragma once
// A scripted Modbus TCP gateway on 127.0.0.1 for what a well-behaved one never does: each
// request ADU is met with the bytes the test chooses (late replies, other identifiers, words
// that are not Modbus TCP), one connection at a time.

#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <vector>

#include "LoopbackServer.h"
#include "MbapCodec.h"

class MbapServer {
public:
    using Bytes = serial::mbap::Bytes;
    using Adu = serial::mbap::Adu;
    // The bytes sent for the n-th request (0-based, counted over all connections).
    using Script = std::function<Bytes(const Adu& request, int n)>;

    explicit MbapServer(Script script, Bytes hello = {})
        : script_(std::move(script)), hello_(std::move(hello)) {}

    int Port() const { return server_.Port(); }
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
    void Serve(int fd) {
        if (!hello_.empty())
            (void)send(fd, hello_.data(), hello_.size(), MSG_NOSIGNAL);
        serial::mbap::Reader reader;
        while (server_.Wait(fd)) {
            std::uint8_t buf[512];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            reader.Feed(buf, static_cast<std::size_t>(n));
            while (auto adu = reader.Next()) {
                int count = 0;
                {
                    std::lock_guard<std::mutex> lock(m_);
                    requests_.push_back(*adu);
                    count = static_cast<int>(requests_.size()) - 1;
                }
                if (count == dropAt_)
                    return;
                const Bytes out = script_(*adu, count);
                if (!out.empty())
                    (void)send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            }
            if (reader.Broken())
                return;
        }
    }

    Script script_;
    Bytes hello_;
    std::atomic<int> dropAt_{-1};
    std::mutex m_;
    std::vector<Adu> requests_;
    LoopbackServer server_{[this](int fd) { Serve(fd); }};
};
