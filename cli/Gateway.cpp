/*
 * Serves Modbus TCP clients from one listening socket and passes their requests to the line one at
 * a time. Step is one turn of the loop: it moves complete requests from the clients' readers to a
 * common queue, waits on the sockets, accepts, receives and sends, gives at most one request to
 * Serve and finally closes dropped clients. Listen must have succeeded before, since Step returns
 * at once without a listener. The client map and the queue are shared by these methods without a
 * lock, so one thread must drive them.
 */
#include "Gateway.h"

#include <algorithm>
#include <vector>

#include "RemoteEntry.h"
#include "Transaction.h"

namespace cli {

namespace net = serial::net;
namespace mbap = serial::mbap;

namespace {

// What the modules are given after a broadcast before the line carries the next request.
constexpr int kBroadcastTurnaroundMs = 100;

constexpr int kBacklog = 32;

// Functions 1 to 4 read coils, inputs and registers. With --read-only the others are refused,
// including 0x17, which reads and writes in one request.
bool IsRead(std::uint8_t function) {
    return function >= 0x01 && function <= 0x04;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> ListenAddress(const std::string& text,
                                                                 std::string* why) {
    const bool portOnly = !text.empty() && std::all_of(text.begin(), text.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
    std::string full = portOnly ? "127.0.0.1:" + text : text;
    // Port 0: the system chooses one, and the gateway says which.
    const bool anyPort = full.size() >= 2 && full.compare(full.size() - 2, 2, ":0") == 0;
    if (anyPort)
        full.back() = '1';
    auto e = serial::ParseRemoteEntry("tcp://" + full);
    if (!e) {
        *why = "give ADDRESS:PORT, [IPv6]:PORT or PORT, PORT 0 to 65535";
        return std::nullopt;
    }
    if (anyPort)
        e->port = "0";
    std::string host = e->host == "localhost" ? "127.0.0.1" : e->host;
    addrinfo* ai = nullptr;
    // Numeric only: a name would be a lookup, and a gateway must listen exactly where told.
    if (net::LookUpListen(host, e->port, &ai) != 0) {
        *why = "the address must be numeric (127.0.0.1, 0.0.0.0, [::1])";
        return std::nullopt;
    }
    // The lookup only proved that the address is numeric. Listen makes its own from the returned
    // pair.
    net::FreeAddresses(ai);
    return std::make_pair(host, e->port);
}

LineReply AskLine(Transaction& t, const ByteArray& frame) {
    LineReply r;
    if (frame.size() < 4)
        return r;
    if (ReplyDecoder::StationOf(frame) == 0) {
        // Every module takes a broadcast and none answers: the line is the modules' for their
        // turnaround, whatever comes meanwhile is nobody's answer.
        const Exchange ex = t.RunRaw(frame, kBroadcastTurnaroundMs);
        if (ex.outcome == Outcome::PortError) {
            r.kind = LineReply::Kind::PortError;
            r.why = ex.Reason();
        }
        return r;
    }
    // A refusal is passed on as an answer, because the module's exception frame is what the client
    // must see. Only silence and port errors are left for Serve to turn into exceptions of the
    // gateway.
    const Exchange ex = t.Forward(frame);
    switch (ex.outcome) {
        case Outcome::Answered:
        case Outcome::Refused:
            r.kind = LineReply::Kind::Answer;
            r.frame = ex.reply;
            break;
        case Outcome::NoAnswer:
            r.kind = LineReply::Kind::Silent;
            break;
        case Outcome::PortError:
            r.kind = LineReply::Kind::PortError;
            r.why = ex.Reason();
            break;
    }
    return r;
}

Gateway::Gateway(GatewayOptions options, LineCall line, Log log)
    : options_(std::move(options)), line_(std::move(line)), log_(std::move(log)) {}

Gateway::~Gateway() {
    for (auto& [id, c] : clients_) net::Close(c.sock);
    net::Close(listener_);
}

void Gateway::Say(const std::string& line) const {
    if (log_)
        log_(line);
}

bool Gateway::Listen(std::string* error) {
    std::string why;
    const auto where = ListenAddress(options_.listen, &why);
    if (!where) {
        *error = "--listen " + options_.listen + ": " + why;
        return false;
    }
    if (!net::Start(&why)) {
        *error = "cannot listen: " + why;
        return false;
    }
    addrinfo* list = nullptr;
    if (const int rc = net::LookUpListen(where->first, where->second, &list); rc != 0) {
        *error = "cannot listen on " + options_.listen + ": " + net::LookUpText(rc);
        return false;
    }
    int err = 0;
    const net::Status st = net::Listen(list, kBacklog, &listener_, &err);
    // Freed before the status is looked at, so that the failing path does not leak the list.
    net::FreeAddresses(list);
    if (st != net::Status::Ok) {
        *error = "cannot listen on " + options_.listen + ": " + net::ErrorText(err);
        return false;
    }
    // Asked from the socket and not copied from the options, since with port 0 only the socket
    // knows the number chosen.
    address_ = net::LocalAddress(listener_);
    return true;
}

void Gateway::Accept() {
    for (;;) {
        net::Socket s = net::kNoSocket;
        std::string peer;
        int err = 0;
        if (net::Accept(listener_, &s, &peer, &err) != net::Status::Ok)
            return;
        // Clients that have hung up unnoticed still count as held. They are looked for only when
        // the places are full, before a newcomer is turned away.
        if (Held() >= kMaxClients)
            Reap();
        if (Held() >= kMaxClients) {
            // Closed at once rather than left hanging in the backlog.
            Say("client " + peer + " turned away: " + std::to_string(kMaxClients) +
                " clients already");
            net::Close(s);
            continue;
        }
        Say("client " + peer + " connected");
        Client& c = clients_[nextClient_++];
        c.sock = s;
        c.peer = peer;
    }
}

// Dropped clients stay in the map until the end of Step but no longer take a place.
std::size_t Gateway::Held() const {
    return static_cast<std::size_t>(std::count_if(
        clients_.begin(), clients_.end(), [](const auto& entry) { return !entry.second.drop; }));
}

void Gateway::Reap() {
    std::vector<net::Watched> watched;
    std::vector<std::uint64_t> ids;
    for (auto& [id, c] : clients_) {
        // Clients whose queue or unsent answers are at the limit are left out: reading more from
        // them would break the bound that Step keeps.
        if (c.drop || c.queued >= kMaxQueued || c.out.size() >= kMaxUnsent ||
            watched.size() >= net::kMaxWatched)
            continue;
        watched.push_back({c.sock, true, false});
        ids.push_back(id);
    }
    int err = 0;
    if (watched.empty() || net::WaitAny(watched.data(), watched.size(), 0, &err) <= 0)
        return;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (!watched[i].readable)
            continue;
        Client& c = clients_.at(ids[i]);
        // A request left just before the end comes first: a few reads reach the end.
        for (int n = 0; n < 4 && !c.drop && c.queued < kMaxQueued && Receive(ids[i], c); ++n) {
        }
    }
}

// Only marks the client and logs the first reason. Closing and erasing are left to the end of
// Step, because callers still hold references and iterators to it.
void Gateway::Drop(std::uint64_t, Client& c, const std::string& why) {
    if (!c.drop)
        Say("client " + c.peer + " " + why);
    c.drop = true;
}

void Gateway::Take(std::uint64_t id, Client& c) {
    // Stops at kMaxQueued, so one busy client cannot fill the common queue. What is left stays in
    // its reader until Step calls again.
    while (!c.drop && c.queued < kMaxQueued) {
        auto adu = c.reader.Next();
        if (!adu)
            break;
        queue_.push_back({id, std::move(*adu)});
        ++c.queued;
    }
    if (c.reader.Broken())
        Drop(id, c, "closed: not Modbus TCP");
}

bool Gateway::Receive(std::uint64_t id, Client& c) {
    std::uint8_t buf[4096];
    std::size_t got = 0;
    int err = 0;
    const net::Status st = net::Receive(c.sock, buf, sizeof buf, &got, &err);
    if (st == net::Status::WouldBlock)
        return false;
    if (st == net::Status::Failed) {
        Drop(id, c, "gone: " + net::ErrorText(err));
        return false;
    }
    // A successful read of 0 bytes is how TCP reports that the peer has closed its side.
    if (got == 0) {
        Drop(id, c, "closed the connection");
        return false;
    }
    c.reader.Feed(buf, got);
    Take(id, c);
    return true;
}

void Gateway::Send(Client& c) {
    while (!c.out.empty() && !c.drop) {
        std::size_t sent = 0;
        int err = 0;
        const net::Status st = net::Send(c.sock, c.out.data(), c.out.size(), &sent, &err);
        if (st == net::Status::WouldBlock)
            return;
        if (st == net::Status::Failed) {
            c.drop = true;
            Say("client " + c.peer + " gone: " + net::ErrorText(err));
            return;
        }
        // A send may take only a part: of 12 bytes with 5 sent, 7 stay and are offered again, now
        // or when the socket is next writable.
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
    }
}

std::optional<mbap::Adu> Gateway::Serve(const mbap::Adu& request, const std::string& peer) {
    const std::uint8_t function = request.pdu[0];
    // Function 0 is not valid in Modbus, and from 0x80 on the top bit marks an exception reply.
    // Neither reaches the line; the client gets exception 1, illegal function.
    if (function == 0 || function >= 0x80)
        return mbap::ExceptionOf(request, 0x01);
    if (options_.readOnly && !IsRead(function)) {
        Say("client " + peer + ": function " + std::to_string(function) + " refused (read-only)");
        return mbap::ExceptionOf(request, 0x01);
    }
    const LineReply r = line_(mbap::ToRtu(request));
    // Unit 0 is the broadcast, which no module answers, so the client gets nothing either. A port
    // error can only be logged.
    if (request.unit == 0) {
        if (r.kind == LineReply::Kind::PortError)
            Say("the line: " + r.why);
        return std::nullopt;
    }
    switch (r.kind) {
        case LineReply::Kind::Answer:
            // A frame that cannot be turned into a TCP answer leaves the switch like silence and
            // becomes kTargetFailed.
            if (auto answer = mbap::FromRtu(r.frame, request.transaction))
                return answer;
            break;
        case LineReply::Kind::Silent:
            break;
        case LineReply::Kind::PortError:
            Say("the line: " + r.why);
            return mbap::ExceptionOf(request, mbap::kPathUnavailable);
    }
    return mbap::ExceptionOf(request, mbap::kTargetFailed);
}

void Gateway::Step(int waitMs) {
    if (listener_ == net::kNoSocket)
        return;
    // Requests left in a reader while the client's queue was full.
    for (auto& [id, c] : clients_)
        if (c.queued < kMaxQueued)
            Take(id, c);

    std::vector<net::Watched> watched;
    std::vector<std::uint64_t> ids;
    watched.push_back({listener_, true, false});
    for (auto& [id, c] : clients_) {
        if (c.drop || watched.size() >= net::kMaxWatched)
            continue;
        // A client that does not fetch its answers is not read from until its unsent bytes fall
        // below the limit, which bounds the memory it can use.
        const bool read = c.queued < kMaxQueued && c.out.size() < kMaxUnsent;
        watched.push_back({c.sock, read, !c.out.empty()});
        ids.push_back(id);
    }
    int err = 0;
    // With requests waiting the sockets are only polled, so that the line is not kept idle for
    // waitMs.
    if (net::WaitAny(watched.data(), watched.size(), queue_.empty() ? waitMs : 0, &err) > 0) {
        if (watched[0].readable)
            Accept();
        for (std::size_t i = 1; i < watched.size(); ++i) {
            // Always found, since nothing is erased before the end of Step. Clients accepted just
            // above are not in ids and are first watched in the next Step.
            auto it = clients_.find(ids[i - 1]);
            if (watched[i].readable)
                Receive(it->first, it->second);
            if (watched[i].writable)
                Send(it->second);
        }
    }

    // The oldest request of a client still there, to the line.
    while (!queue_.empty()) {
        Request next = std::move(queue_.front());
        queue_.pop_front();
        auto it = clients_.find(next.client);
        if (it == clients_.end() || it->second.drop)
            continue;
        --it->second.queued;
        const auto answer = Serve(next.adu, it->second.peer);
        // The line took its time: the client may have gone meanwhile, and is told nothing.
        it = clients_.find(next.client);
        if (answer && it != clients_.end() && !it->second.drop) {
            const mbap::Bytes bytes = mbap::Encode(*answer);
            it->second.out.insert(it->second.out.end(), bytes.begin(), bytes.end());
            Send(it->second);
        }
        // One request per Step, so that the sockets are looked after between two exchanges on the
        // slow line. Requests of dropped clients are skipped and do not count.
        break;
    }

    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->second.drop) {
            net::Close(it->second.sock);
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace cli
