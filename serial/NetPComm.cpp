#include "NetPComm.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "Deadline.h"
#include "NetSocket.h"
#include "PortLayer.h"
#include "Running.h"
#include "SettingsRead.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// getaddrinfo has no time-out of its own: a name is looked up on a thread of its own, and
// when the deadline passes first the lookup is left to finish (and free its result) alone.
struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    int rc = 0;
    addrinfo* result = nullptr;
};

enum class Resolved { Found, TimedOut, NoThread, Failed };

std::mutex gResolverMutex;
Resolver gResolver;
std::atomic<bool> gAsTheyCome{false};

Resolver CurrentResolver() {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    if (gResolver)
        return gResolver;
    return [](const std::string& host, const std::string& port, addrinfo** out) {
        return net::LookUp(host, port, false, out);
    };
}

// Found with *out set; Failed with the lookup's code in *rc.
Resolved Resolve(const std::string& host, const std::string& port, Clock::time_point deadline,
                 addrinfo** out, int* rc) {
    if (net::LookUp(host, port, true, out) == 0)
        return Resolved::Found;

    auto job = std::make_shared<Lookup>();
    auto lookup = [job, host, port, resolve = CurrentResolver()] {
        addrinfo* res = nullptr;
        const int r = resolve(host, port, &res);
        std::lock_guard<std::mutex> lock(job->m);
        if (job->abandoned) {
            if (r == 0)
                net::FreeAddresses(res);
        } else {
            job->rc = r;
            job->result = r == 0 ? res : nullptr;
        }
        job->done = true;
        job->cv.notify_all();
    };
    try {
        std::thread(std::move(lookup)).detach();
    } catch (const std::system_error&) {
        return Resolved::NoThread;  // the name cannot be looked up in bounds
    }

    std::unique_lock<std::mutex> lock(job->m);
    if (!job->cv.wait_until(lock, deadline, [&] { return job->done; })) {
        job->abandoned = true;
        return Resolved::TimedOut;
    }
    *out = job->result;
    *rc = job->rc;
    return job->rc == 0 ? Resolved::Found : Resolved::Failed;
}

// Bytes that read as a line of text (printable ASCII, CR, LF, tab), trimmed; "" otherwise.
std::string PlainText(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4 || bytes.size() > 200)
        return {};
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b == '\r' || b == '\n' || b == '\t')
            b = ' ';
        else if (b < 0x20 || b > 0x7E)
            return {};
        text.push_back(static_cast<char>(b));
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void SetResolver(Resolver resolver) {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    gResolver = std::move(resolver);
}

void TakeAnswersAsTheyCome(bool on) {
    gAsTheyCome = on;
}

NetDevice::NetDevice(NetTiming timing) : timing_(timing), asTheyCome_(gAsTheyCome) {}

NetPComm::NetPComm(PortPaths entries, Timing timing)
    : PortLayer(std::move(entries), std::make_unique<NetBackend>(timing)) {}

namespace {

// A whole decimal number with an optional sign, as the store's users have written it
// ("+300" too); nothing for any other text or one out of range.
std::optional<int> DecimalOf(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    int value = 0;
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

}  // namespace

NetPComm::Timing NetPComm::TimingFromSettings() {
    Timing t;
    const auto ms = DecimalOf(toolkit::Trimmed(
        toolkit::ReadSetting(toolkit::ProgramName(), "Ports", "RemoteTimeout").value_or("")));
    if (ms && *ms >= 1 && *ms <= kMaxTimeoutMs)
        t.connectMs = t.answerMs = *ms;
    return t;
}

std::vector<std::pair<std::string, BackendFactory>> BuiltInRemoteBackends() {
    auto make = []() -> std::unique_ptr<PortBackend> {
        return std::make_unique<NetBackend>(NetPComm::TimingFromSettings());
    };
    return {{"tcp", make}, {"rfc2217", make}, {"mbtcp", make}};
}

int NetDevice::Fail(PortError kind, PortFault fault, int result) {
    return PortDevice::Fail(PortFailure(kind, "", fault, c_.address), result);
}

int NetDevice::BadArgument(PortCall call, LineSetting setting) {
    PortFailure f(PortError::BadSetting, "", PortFault::BadArgument, c_.address);
    f.call = call;
    f.setting = setting;
    return PortDevice::Fail(std::move(f), SIO_BADPARM);
}

std::string NetDevice::PeerWords(const Conn& c) {
    // A server that turns a client away says why in plain text ("Port already in use"); on
    // raw TCP those words may have been read as line data already.
    std::string words = PlainText(c.in);
    return words.empty() ? PlainText(c.lastReceived) : words;
}

int NetDevice::Lost(PortFault fault, std::string text, long waiting) {
    Conn& c = c_;
    c.gone = true;
    PortFailure f(PortError::Gone, std::move(text), fault, c.address);
    f.peer = PeerWords(c);
    f.asked = waiting;
    return PortDevice::Fail(std::move(f), SIO_GONE);
}

int NetDevice::Connect(const RemoteEntry& e) {
    Conn& c = c_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timing_.connectMs);
    PortFailure timeout(PortError::Other, "", PortFault::ConnectTimeout, c.address);
    timeout.ms = timing_.connectMs;
    if (std::string why; !net::Start(&why)) {
        return PortDevice::Fail(
            PortFailure(PortError::Other, why, PortFault::ConnectFailed, c.address), SIO_OPENFAIL);
    }
    addrinfo* list = nullptr;
    int rc = 0;
    switch (Resolve(e.host, e.port, deadline, &list, &rc)) {
        case Resolved::Found:
            break;
        case Resolved::TimedOut:
            return PortDevice::Fail(timeout, SIO_OPENFAIL);
        case Resolved::NoThread:
            return Fail(PortError::Other, PortFault::NoSuchHost, SIO_OPENFAIL);
        case Resolved::Failed:
            return PortDevice::Fail(PortFailure(PortError::Other, net::LookUpText(rc),
                                                PortFault::NoSuchHost, c.address),
                                    SIO_OPENFAIL);
    }
    std::unique_ptr<addrinfo, decltype(&net::FreeAddresses)> guard(list, &net::FreeAddresses);

    int lastErr = 0;
    bool timedOut = true;
    for (const addrinfo* ai = list; ai; ai = net::NextAddress(ai)) {
        net::Socket s = net::kNoSocket;
        int err = 0;
        net::Status st = net::Connect(ai, &s, &err);
        if (st == net::Status::WouldBlock) {
            st = net::AwaitConnected(s, MsUntil(deadline), &err);
            if (st == net::Status::WouldBlock) {
                net::Close(s);
                return PortDevice::Fail(timeout, SIO_OPENFAIL);
            }
            if (st == net::Status::Failed)
                net::Close(s);
        }
        if (st != net::Status::Ok) {
            lastErr = err;
            timedOut = net::IsTimeout(err);
            if (MsUntil(deadline) == 0)
                break;
            continue;
        }
        net::NoDelay(s);
        c.sock = s;
        return SIO_OK;
    }
    if (timedOut)
        return PortDevice::Fail(timeout, SIO_OPENFAIL);
    return PortDevice::Fail(
        PortFailure(PortError::Other, net::ErrorText(lastErr), PortFault::ConnectFailed, c.address),
        SIO_OPENFAIL);
}

std::unique_ptr<PortDevice> NetBackend::Open(int, const std::string& entry, PortFailure* failure,
                                             int* result) {
    auto device = std::make_unique<NetDevice>(timing_);
    *result = device->Open(entry);
    if (*result == SIO_OK)
        return device;
    *failure = device->Failure();
    return nullptr;
}

NetDevice::~NetDevice() {
    net::Close(c_.sock);
}

int NetDevice::Open(const std::string& entryText) {
    Conn& c = c_;
    c.address = entryText;
    const auto entry = ParseRemoteEntry(entryText);
    if (!entry)
        return Fail(PortError::Other, PortFault::BadEntry, SIO_OPENFAIL);
    c.telnet = entry->kind == RemoteKind::Telnet;
    c.mbtcp = entry->kind == RemoteKind::ModbusTcp;
    c.address = RemoteAddress(*entry);
    if (int r = Connect(*entry); r != SIO_OK)
        return r;
    if (c.telnet) {
        c.out = c.codec.Start();
        if (asTheyCome_) {
            // Sent with the line settings that follow, and answered with them.
            owed_.negotiation = true;
            owed_.deadline = Clock::now() + std::chrono::milliseconds(timing_.answerMs);
        } else {
            const auto deadline = Clock::now() + std::chrono::milliseconds(timing_.answerMs);
            while (!c.codec.NegotiationSettled() && !c.gone && MsUntil(deadline) > 0)
                Pump(MsUntil(deadline));
            if (c.gone || !c.codec.NegotiationAccepted())
                return NegotiationFailure();
        }
    }
    ClearFailure();
    return SIO_OK;
}

int NetDevice::NegotiationFailure() {
    Conn& c = c_;
    PortFailure why;
    why.address = c.address;
    if (c.gone) {
        why.kind = PortError::Other;
        why.fault = PortFault::NotTelnet;
        why.peer = PeerWords(c);
    } else if (!c.codec.NegotiationSettled()) {
        why.kind = PortError::Other;
        why.fault = PortFault::NoNegotiation;
        why.ms = timing_.answerMs;
    } else {
        why.kind = PortError::BadSetting;
        why.fault = PortFault::OptionRefused;
    }
    return PortDevice::Fail(why, SIO_OPENFAIL);
}

int NetDevice::Send() {
    Conn& c = c_;
    if (c.out.size() > kMaxOutput) {
        return Lost(PortFault::NotReading, "", static_cast<long>(kMaxOutput));
    }
    while (!c.out.empty()) {
        std::size_t n = 0;
        int err = 0;
        const net::Status st = net::Send(c.sock, c.out.data(), c.out.size(), &n, &err);
        if (st == net::Status::WouldBlock)
            break;
        if (st == net::Status::Failed)
            return Lost(PortFault::Broken, net::ErrorText(err));
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return SIO_OK;
}

int NetDevice::Receive(bool& got) {
    Conn& c = c_;
    // A full input queue is left in the socket: TCP then holds a flooding server back.
    for (std::size_t taken = 0; c.in.size() < kMaxInput && taken < kMaxReceive;) {
        std::uint8_t buf[4096];
        std::size_t n = 0;
        int err = 0;
        const net::Status st = net::Receive(c.sock, buf, sizeof buf, &n, &err);
        if (st == net::Status::WouldBlock)
            break;
        if (st == net::Status::Failed)
            return Lost(PortFault::Broken, net::ErrorText(err));
        if (n == 0)
            return Lost(PortFault::Closed);
        got = true;
        taken += n;
        net::AckNow(c.sock);
        std::size_t had = c.in.size();
        if (c.mbtcp) {
            if (TakeAdus(buf, n) != SIO_OK)
                return SIO_GONE;
            continue;
        }
        if (c.telnet) {
            Bytes reply;
            std::size_t from = 0;
            // Line data before the owed purge's answer left the line before the new settings
            // took hold: it goes, and what follows the answer stays.
            if (owed_.purgeBefore) {
                const auto purged = [&] {
                    return c.codec.LastAnswer(telnet::kPurgeData).count != *owed_.purgeBefore;
                };
                while (from < n && !purged()) c.codec.Decode(buf + from++, 1, c.in, reply);
                if (purged()) {
                    c.in.clear();
                    had = 0;
                    owed_.purgeBefore.reset();
                }
            }
            c.codec.Decode(buf + from, n - from, c.in, reply);
            c.out.insert(c.out.end(), reply.begin(), reply.end());
        } else {
            c.in.insert(c.in.end(), buf, buf + n);
        }
        if (c.in.size() > had)
            c.lastReceived.assign(c.in.begin() + static_cast<std::ptrdiff_t>(had), c.in.end());
    }
    return SIO_OK;
}

int NetDevice::TakeAdus(const std::uint8_t* data, std::size_t len) {
    Conn& c = c_;
    // Plain words from a gateway that turns us away show as a header that is not Modbus TCP.
    c.lastReceived.assign(data, data + len);
    c.adus.Feed(data, len);
    while (const auto adu = c.adus.Next()) {
        // A reply to an earlier request (one that timed out, a retry's first attempt) answers
        // nothing now: its identifier says so.
        if (!c.replyOwed || adu->transaction != c.transaction)
            continue;
        c.replyOwed = false;
        const Bytes frame = mbap::ToRtu(*adu);
        c.in.insert(c.in.end(), frame.begin(), frame.end());
    }
    if (c.adus.Broken())
        return Lost(PortFault::NotModbusTcp);
    return SIO_OK;
}

int NetDevice::Pump(int waitMs, bool untilSent) {
    Conn& c = c_;
    if (c.gone)
        return SIO_GONE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    bool got = false;
    for (;;) {
        if (Send() != SIO_OK || Receive(got) != SIO_OK)
            return SIO_GONE;
        // What came in may have asked for answers: they go at once.
        if (Send() != SIO_OK)
            return SIO_GONE;
        if (untilSent ? c.out.empty() : got)
            return SIO_OK;
        const int left = MsUntil(deadline);
        const bool read = c.in.size() < kMaxInput;
        const bool write = !c.out.empty();
        if (left == 0 || (!read && !write))
            return SIO_OK;
        int err = 0;
        const int r = net::Wait(c.sock, read, write, left, &err);
        if (r < 0)
            return Lost(PortFault::Broken, net::ErrorText(err));
        if (r == 0)
            return SIO_OK;
    }
}

int NetDevice::Await(std::uint8_t code, std::uint32_t before, Clock::time_point deadline,
                     LineSetting what) {
    Conn& c = c_;
    while (c.codec.LastAnswer(code).count == before) {
        if (c.gone)
            return SIO_GONE;
        if (MsUntil(deadline) == 0) {
            PortFailure f(PortError::Other, "", PortFault::NoAnswer, c.address);
            f.setting = what;
            f.ms = timing_.answerMs;
            return PortDevice::Fail(std::move(f), SIO_FAIL);
        }
        if (Pump(MsUntil(deadline)) != SIO_OK)
            return SIO_GONE;
    }
    return SIO_OK;
}

int NetDevice::SetLine(const Line& line) {
    Conn* c = &c_;
    if (c->gone)
        return SIO_GONE;
    const long rate = line.rate;
    if (!c->telnet) {
        // The server's own line settings apply; the rate still times the writes.
        c->rate = rate;
        return SIO_OK;
    }

    using namespace telnet;
    std::uint8_t parity = kParityNone;
    switch (line.parity) {
        case Parity::None:
            parity = kParityNone;
            break;
        case Parity::Odd:
            parity = kParityOdd;
            break;
        case Parity::Even:
            parity = kParityEven;
            break;
        case Parity::Mark:
            parity = kParityMark;
            break;
        case Parity::Space:
            parity = kParitySpace;
            break;
    }
    const auto size = static_cast<std::uint8_t>(line.dataBits);
    const auto stop = static_cast<std::uint8_t>(line.stopBits);

    struct Setting {
        std::uint8_t code;
        Bytes request;
        std::uint32_t want;
        LineSetting name;
    };
    const Setting settings[] = {
        {kSetBaudrate, Rfc2217Codec::SetBaudrate(static_cast<std::uint32_t>(rate)),
         static_cast<std::uint32_t>(rate), LineSetting::Rate},
        {kSetDatasize, Rfc2217Codec::SetDatasize(size), size, LineSetting::DataBits},
        {kSetParity, Rfc2217Codec::SetParity(parity), parity, LineSetting::Parity},
        {kSetStopsize, Rfc2217Codec::SetStopsize(stop), stop, LineSetting::StopBits},
    };
    // The answers to earlier settings first, so that each answer is counted for its own;
    // the negotiation's may still come with these settings'.
    if (!owed_.settings.empty() || owed_.purgeBefore)
        LineConfirmed(true);
    if (lineFailed_ == SIO_OPENFAIL || lineFailed_ == SIO_GONE)
        return lineFailed_;
    lineFailed_ = SIO_OK;
    // All four and the purge that follows them go out together and are answered in one
    // round trip: the server takes them in turn, so the purge still drops only what the
    // line sent before the new settings.
    owed_.settings.clear();
    for (const Setting& s : settings) {
        owed_.settings.push_back({s.code, c->codec.LastAnswer(s.code).count, s.want, s.name});
        c->out.insert(c->out.end(), s.request.begin(), s.request.end());
    }
    const std::uint32_t purged = SendPurge(kPurgeReceive);
    if (c->purgeUnanswered) {
        // This server never answers a purge: what has come so far is what it would drop.
        if (Pump(0) != SIO_OK)
            return SIO_GONE;
        c->in.clear();
    } else {
        owed_.purgeBefore = purged;
    }
    owed_.deadline = Clock::now() + std::chrono::milliseconds(timing_.answerMs);
    // A fault until the settings are all taken: the purge stays owed.
    c->purgeOwed = true;
    if (asTheyCome_)
        return Pump(0);
    return LineConfirmed(true);
}

int NetDevice::TakeAnswers() {
    Conn& c = c_;
    const bool late = MsUntil(owed_.deadline) == 0;
    if (owed_.negotiation) {
        if (c.codec.NegotiationSettled() && c.codec.NegotiationAccepted())
            owed_.negotiation = false;
        else if (c.gone || c.codec.NegotiationSettled() || late)
            return NegotiationFailure();
        else
            return kStillOwed;
    }
    while (!owed_.settings.empty()) {
        const Owed::Setting& s = owed_.settings.front();
        const auto& answer = c.codec.LastAnswer(s.code);
        if (answer.count == s.before) {
            if (c.gone)
                return SIO_GONE;
            if (!late)
                return kStillOwed;
            PortFailure f(PortError::Other, "", PortFault::NoAnswer, c.address);
            f.setting = s.name;
            f.ms = timing_.answerMs;
            return PortDevice::Fail(std::move(f), SIO_FAIL);
        }
        const std::uint32_t got = s.code == telnet::kSetBaudrate ? Rfc2217Codec::RateOf(answer)
                                  : answer.value.size() == 1     ? answer.value[0]
                                                                 : 0;
        if (got != s.want) {
            PortFailure f(PortError::BadSetting, "", PortFault::NotTaken, c.address);
            f.setting = s.name;
            f.asked = static_cast<long>(s.want);
            f.answered = static_cast<long>(got);
            return PortDevice::Fail(std::move(f), SIO_BADPARM);
        }
        if (s.code == telnet::kSetBaudrate)
            c.rate = static_cast<long>(got);
        owed_.settings.erase(owed_.settings.begin());
    }
    // The purge's answer is taken where it comes (Receive); a server that leaves it
    // unanswered is not waited for again, since that would cost every later purge the wait.
    if (owed_.purgeBefore) {
        if (c.gone)
            return SIO_GONE;
        if (!late)
            return kStillOwed;
        c.purgeUnanswered = true;
        owed_.purgeBefore.reset();
        if (!asTheyCome_)
            c.in.clear();
    }
    c.purgeOwed = false;
    return SIO_OK;
}

int NetDevice::AwaitAnswers() {
    for (;;) {
        const int r = TakeAnswers();
        if (r != kStillOwed)
            return r;
        Pump(MsUntil(owed_.deadline));
    }
}

int NetDevice::LineConfirmed(bool wait) {
    if (lineFailed_ != SIO_OK)
        return lineFailed_;
    if (owed_.Empty())
        return SIO_OK;
    const int r = wait ? AwaitAnswers() : TakeAnswers();
    if (r == SIO_OK || r == kStillOwed)
        return r;
    owed_ = {};
    // Taken as they come, the failure is the caller's only word of it: it stays.
    if (asTheyCome_)
        lineFailed_ = r;
    return r;
}

std::uint32_t NetDevice::SendPurge(std::uint8_t which) {
    Conn& c = c_;
    const Bytes request = Rfc2217Codec::PurgeData(which);
    const std::uint32_t before = c.codec.LastAnswer(telnet::kPurgeData).count;
    c.out.insert(c.out.end(), request.begin(), request.end());
    return before;
}

int NetDevice::Purge(std::uint8_t which, Clock::time_point deadline) {
    return AwaitPurge(which, SendPurge(which), deadline);
}

int NetDevice::AwaitPurge(std::uint8_t which, std::uint32_t before, Clock::time_point deadline) {
    Conn& c = c_;
    if (c.purgeUnanswered) {
        if (Pump(0) != SIO_OK)
            return SIO_GONE;
    } else {
        const int r = Await(telnet::kPurgeData, before, deadline, LineSetting::None);
        if (r == SIO_GONE)
            return r;
        if (r != SIO_OK) {
            // This server never answers a purge: waiting for it again would cost every
            // later purge the time-out.
            c.purgeUnanswered = true;
            ClearFailure();
        }
    }
    c.purgeOwed = false;
    if (which != telnet::kPurgeTransmit)
        c.in.clear();
    return SIO_OK;
}

// The server answers DTR, RTS and flow control only where its line has them (ser2net is
// silent on a pseudo-terminal), so these are sent and not awaited, as a local port without
// modem lines counts as done.
int NetDevice::SendControl(std::uint8_t control) {
    Conn* c = &c_;
    if (c->gone)
        return SIO_GONE;
    if (!c->telnet)
        return SIO_OK;
    const Bytes request = Rfc2217Codec::SetControl(control);
    c->out.insert(c->out.end(), request.begin(), request.end());
    // Behind settings still owed, it goes with the next request in one piece.
    if (asTheyCome_ && !owed_.Empty())
        return SIO_OK;
    return Pump(0);
}

int NetDevice::SetFlow(int mode) {
    std::uint8_t control = telnet::kControlNoFlow;
    if (mode & flow::kHardware)
        control = 3;
    else if (mode & flow::kSoftware)
        control = 2;
    return SendControl(control);
}

int NetDevice::SetDtr(int mode) {
    return SendControl(mode ? telnet::kControlDtrOn : telnet::kControlDtrOff);
}

int NetDevice::SetRts(int mode) {
    return SendControl(mode ? telnet::kControlRtsOn : telnet::kControlRtsOff);
}

long NetDevice::Rate() {
    Conn* c = &c_;
    if (const int r = LineConfirmed(true); r != SIO_OK)
        return r;
    if (c->gone)
        return SIO_GONE;
    return c->rate;
}

int NetDevice::Write(const std::uint8_t* buf, int len, std::uint32_t writeTimeout) {
    Conn* c = &c_;
    if (c->gone)
        return SIO_GONE;
    if (len < 0 || (len > 0 && !buf))
        return BadArgument(PortCall::Write);
    // A request may follow settings not yet answered: the server takes them in turn.
    if (const int r = LineConfirmed(false); r < 0)
        return r;
    if (c->mbtcp) {
        const auto adu =
            mbap::FromRtu(Bytes(buf, buf + len), static_cast<std::uint16_t>(c->transaction + 1));
        if (!adu)
            return Fail(PortError::BadSetting, PortFault::NotAFrame, SIO_BADPARM);
        c->transaction = adu->transaction;
        c->replyOwed = true;
        const Bytes bytes = mbap::Encode(*adu);
        c->out.insert(c->out.end(), bytes.begin(), bytes.end());
    } else if (c->telnet) {
        Rfc2217Codec::EncodeData(buf, static_cast<std::size_t>(len), c->out);
    } else {
        c->out.insert(c->out.end(), buf, buf + len);
    }
    if (Pump(static_cast<int>(writeTimeout), true) != SIO_OK)
        return SIO_GONE;
    if (!c->out.empty()) {
        // What is left goes out before anything else, so the server's Telnet stays in step;
        // what the line answers meanwhile is stale by the next request.
        c->purgeOwed = true;
        PortFailure f(PortError::Other, "", PortFault::WriteTimeout, c->address);
        f.ms = static_cast<int>(writeTimeout);
        return PortDevice::Fail(std::move(f), SIO_WRITEFAIL);
    }
    return len;
}

int NetDevice::Read(std::uint8_t* buf, int len) {
    Conn* c = &c_;
    if (len <= 0 || !buf)
        return 0;
    if (!owed_.Empty() && !c->gone)
        Pump(0);
    // The line's bytes wait until every setting is confirmed.
    if (const int r = LineConfirmed(false); r != SIO_OK)
        return r == kStillOwed ? 0 : r;
    if (c->in.empty()) {
        if (c->gone)
            return SIO_GONE;
        if (Pump(0) != SIO_OK && c->in.empty())
            return SIO_GONE;
    }
    const int n = std::min(len, static_cast<int>(c->in.size()));
    std::copy_n(c->in.begin(), n, buf);
    c->in.erase(c->in.begin(), c->in.begin() + n);
    return n;
}

int NetDevice::Flush(int func) {
    Conn* c = &c_;
    if (c->gone)
        return SIO_GONE;
    if (func != flush::kInput && func != flush::kOutput && func != flush::kBoth)
        return BadArgument(PortCall::Purge);
    const bool input = func != flush::kOutput;
    // While settings are owed, their purge does this flush's work.
    if (c->telnet && c->purgeOwed && owed_.Empty()) {
        const std::uint8_t which = func == flush::kInput    ? telnet::kPurgeReceive
                                   : func == flush::kOutput ? telnet::kPurgeTransmit
                                                            : telnet::kPurgeBoth;
        return Purge(which, Clock::now() + std::chrono::milliseconds(timing_.answerMs));
    }
    // A round trip per request would double its time through a slow link: what has arrived
    // before the request cannot be its answer, so dropping that is enough.
    if (input) {
        if (Pump(0) != SIO_OK)
            return SIO_GONE;
        c->in.clear();
    }
    return SIO_OK;
}

int NetDevice::Wait(int timeoutMs) {
    Conn* c = &c_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Telnet commands alone wake the poll without bringing data: keep waiting for data, and
    // while settings are owed for their answers too.
    for (;;) {
        const int r = LineConfirmed(false);
        if (r < 0)
            return r;
        if (r == SIO_OK && !c->in.empty())
            return 1;
        if (c->gone)
            return SIO_GONE;
        const int left = MsUntil(deadline);
        if (left == 0)
            return 0;
        // An answer past its time fails the wait even when the caller's wait is longer.
        Pump(r == kStillOwed ? std::min(left, MsUntil(owed_.deadline)) : left);
    }
}

}  // namespace serial
