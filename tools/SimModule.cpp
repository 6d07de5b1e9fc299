#include "SimModule.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "LineSettings.h"
#include "LineTime.h"
#include "Module1.h"
#include "Registers.h"
#include "SimDevice.h"

namespace sim {
namespace {

constexpr std::size_t kMaxFrame = 256;   // Modbus RTU's own limit; more is garbage
constexpr std::size_t kRequestSize = 8;  // every 03 and 06 request
// Unsolicited frames beyond this wait for nobody: a peer that never reads must not make the
// module grow. Room for the program's largest burst, 1000 seven-byte frames.
constexpr std::size_t kMaxQueued = 8192;

std::uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Us SteadyUs() {
    using namespace std::chrono;
    return static_cast<Us>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

struct Chunk {
    Us due;  // the earliest start of its first byte
    ByteArray bytes;
    bool reply;  // an answer to a request, as opposed to an unsolicited frame
    std::size_t sent = 0;
    std::vector<std::size_t> from;  // the modules whose reply it is (several: a collision)
};

// Only pseudo-terminals live in /dev/pts: the only kind of target this program links to.
bool IsPtyPath(const std::string& path) {
    constexpr std::string_view prefix = "/dev/pts/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
}

// A link may be replaced only when it is left from an earlier run: it points at a terminal
// that no longer exists. Anything else belongs to someone and is refused.
bool ClaimLinkPath(const std::string& link, std::string& why) {
    struct stat st {};
    if (lstat(link.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        why = ErrnoText(link.c_str());
        return false;
    }
    if (!S_ISLNK(st.st_mode)) {
        why = link + ": exists and is not a symbolic link; choose another path";
        return false;
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) {
        why = ErrnoText(link.c_str());
        return false;
    }
    const std::string to(target, static_cast<std::size_t>(n));
    struct stat ts {};
    if (stat(link.c_str(), &ts) == 0) {
        why =
            link + ": already links to " + to + ", which exists; remove it or choose another path";
        return false;
    }
    if (errno != ENOENT || !IsPtyPath(to)) {
        why = link + ": links to " + to +
              ", which is not a terminal of an earlier run; remove it or choose another path";
        return false;
    }
    if (unlink(link.c_str()) != 0 && errno != ENOENT) {
        why = ErrnoText(link.c_str());
        return false;
    }
    return true;
}

// What the line carries when several modules send at once: a driven 0 wins over the idle 1,
// so the frames combine as their bitwise AND (the longer one's tail alone). Never a valid
// frame, even when the replies happen to agree.
ByteArray Collide(const std::vector<ByteArray>& frames) {
    ByteArray line;
    for (const auto& f : frames) {
        if (f.size() > line.size())
            line.resize(f.size(), 0xFF);
        for (std::size_t i = 0; i < f.size(); ++i) line[i] &= f[i];
    }
    // Only one value of the last byte makes the CRC good.
    if (line.size() >= 3 && Module1::CheckCRC(line, static_cast<int>(line.size())))
        line.back() ^= 0xFF;
    return line;
}

// One module on the bus: its registers and the faults it plays.
struct Member {
    SimDevice device;
    FaultPlan fault;
};

// The configuration of module i of the bus.
SimConfig MemberConfig(const SimConfig& bus, std::size_t i, std::uint16_t randomId) {
    SimConfig c = bus;
    if (!bus.stations.empty())
        c.station = bus.stations[i];
    c.temperature = static_cast<std::int16_t>(
        std::clamp<int>(bus.temperature + 10 * static_cast<int>(i), -32767, 32767));
    c.randomId = randomId;
    return c;
}

}  // namespace

struct SimModule::Impl {
    explicit Impl(SimConfig c)
        : config(std::move(c)),
          clock(config.clock ? config.clock : MsClock(SteadyMs)),
          rng(std::random_device{}()),
          line(config.instant),
          turnaroundUs(static_cast<Us>(
              std::max(0, config.turnaroundMs.value_or(config.instant ? 0 : 2)) * 1000)) {
        const std::size_t n = std::max<std::size_t>(1, config.stations.size());
        std::vector<std::uint16_t> ids;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t id = 0;
            if (config.randomId) {
                id = static_cast<std::uint16_t>(*config.randomId + i);
            } else {
                // Distinct, so that a test can tell the modules apart by their ID too.
                do {
                    id = static_cast<std::uint16_t>(rng());
                } while (std::find(ids.begin(), ids.end(), id) != ids.end());
            }
            ids.push_back(id);
            members.push_back({SimDevice(MemberConfig(config, i, id), clock), {}});
        }
    }

    void Run();
    // A client killed while it held the terminal exclusive leaves the flag on it, and our own
    // descriptor keeps the terminal open: once nobody holds its lock, the flag goes.
    void ClearLeftoverExclusive();
    void Wake() {
        const char b = 1;
        [[maybe_unused]] auto n = write(wakeWrite, &b, 1);
    }
    // All below with mu held.
    template <typename F>
    void ForEach(std::uint8_t station, F f) {
        for (auto& m : members) {
            if (station == 0 || m.device.Station() == station)
                f(m);
        }
    }
    const Member* Find(std::uint8_t station) const;
    void OnFrame(const ByteArray& frame, Us now);
    void Queue(ByteArray bytes, Us due, bool reply = false, std::vector<std::size_t> from = {});
    // Whether module i still has a reply to send (delayed, in pieces, or held up by a peer
    // that does not read): it serves one request at a time.
    bool ReplyPending(std::size_t i) const;
    // The reply as the member's fault plan shapes it: pieces with their delays from now,
    // none when it stays silent.
    std::vector<Chunk> Shape(Member& m, ByteArray reply);
    ByteArray Noise(int n);
    // The character format the console set on the terminal, for the line's time.
    void FollowFormat();
    Us SilenceUs() const;
    bool LineMatches(const SimDevice& device) const;

    SimConfig config;
    MsClock clock;
    mutable std::mutex mu;
    std::mt19937 rng;
    std::vector<Member> members;
    LineTime line;
    Us turnaroundUs;
    std::deque<Chunk> out;
    std::size_t queuedBytes = 0;
    int requestsDropped = 0;
    ByteArray rx;
    std::vector<Us> nextAutoSendUs;
    int framesReceived = 0;

    int master = -1;
    int slave = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string slavePath;
    std::string linkPath;
    // The link this run made, held open so that its inode cannot be reused by a link someone
    // else puts in its place: at exit the path is removed only if it is still this inode.
    int linkFd = -1;
    bool stopping = false;
    std::thread thread;
};

SimModule::SimModule(SimConfig config) : d(std::make_unique<Impl>(std::move(config))) {}

SimModule::~SimModule() {
    Stop();
}

bool SimModule::Start(std::string* error) {
    auto fail = [&](std::string msg) {
        if (error)
            *error = std::move(msg);
        Stop();
        return false;
    };
    if (d->thread.joinable())
        return true;
    if (auto bad = SimDevice::Validate(d->config); !bad.empty())
        return fail(bad);

    d->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d->master < 0)
        return fail(ErrnoText("posix_openpt"));
    char name[PATH_MAX];
    if (grantpt(d->master) != 0 || unlockpt(d->master) != 0 ||
        ptsname_r(d->master, name, sizeof name) != 0) {
        return fail(ErrnoText("pseudo-terminal"));
    }
    d->slavePath = name;
    // Our own descriptor keeps the terminal alive across the console's close and lets us see
    // the line settings it chose. It is never read: the console must get every byte.
    d->slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d->slave < 0)
        return fail(ErrnoText(name));
    termios t{};
    if (tcgetattr(d->slave, &t) == 0) {
        cfmakeraw(&t);  // before anyone opens it, so nothing is echoed back
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(d->slave, TCSANOW, &t);
    }
    const int flags = fcntl(d->master, F_GETFL);
    fcntl(d->master, F_SETFL, flags | O_NONBLOCK);

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(ErrnoText("pipe"));
    d->wakeRead = pipefd[0];
    d->wakeWrite = pipefd[1];

    if (!d->config.linkPath.empty()) {
        const std::string& link = d->config.linkPath;
        std::string why;
        if (!ClaimLinkPath(link, why))
            return fail(why);
        // symlink never replaces: something made there since the check is left alone.
        if (symlink(name, link.c_str()) != 0)
            return fail(ErrnoText(link.c_str()));
        d->linkFd = open(link.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        d->linkPath = link;
    }

    {
        std::lock_guard lock(d->mu);
        for (auto& m : d->members) m.device.PowerUp();
        d->stopping = false;
    }
    d->thread = std::thread([this] { d->Run(); });
    return true;
}

void SimModule::Stop() {
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mu);
            d->stopping = true;
        }
        d->Wake();
        d->thread.join();
    }
    if (!d->linkPath.empty()) {
        // Only the link this run made: one put in its place since, even to the same terminal,
        // is someone else's.
        struct stat st {};
        struct stat made {};
        char target[PATH_MAX];
        const bool ours = d->linkFd >= 0 && fstat(d->linkFd, &made) == 0 &&
                          lstat(d->linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                          st.st_dev == made.st_dev && st.st_ino == made.st_ino;
        const ssize_t n = ours ? readlink(d->linkPath.c_str(), target, sizeof target - 1) : -1;
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == d->slavePath)
            unlink(d->linkPath.c_str());
        d->linkPath.clear();
    }
    for (int* fd : {&d->master, &d->slave, &d->wakeRead, &d->wakeWrite, &d->linkFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::string SimModule::SlavePath() const {
    return d->slavePath;
}
std::string SimModule::LinkPath() const {
    return d->linkPath;
}

void SimModule::SetTemperature(std::int16_t tenths, std::uint8_t station) {
    std::lock_guard lock(d->mu);
    d->ForEach(station, [&](Member& m) { m.device.SetTemperature(tenths); });
}
void SimModule::SetHumidity(std::int16_t tenths, std::uint8_t station) {
    std::lock_guard lock(d->mu);
    d->ForEach(station, [&](Member& m) { m.device.SetHumidity(tenths); });
}
void SimModule::SetSensorError(bool on, std::uint8_t station) {
    std::lock_guard lock(d->mu);
    d->ForEach(station, [&](Member& m) { m.device.SetSensorError(on); });
}
void SimModule::SetDrift(int amplitudeTenths, std::uint8_t station) {
    std::lock_guard lock(d->mu);
    d->ForEach(station,
               [&](Member& m) { m.device.SetDrift(std::clamp(amplitudeTenths, 0, 1000)); });
}
void SimModule::SetFault(const FaultPlan& plan, std::uint8_t station) {
    FaultPlan p = plan;
    p.pieces = std::max(1, plan.pieces);
    p.gapMs = std::max(0, plan.gapMs);
    p.delayMs = std::max(0, plan.delayMs);
    p.noiseBytes = std::clamp(plan.noiseBytes, 1, 256);
    std::lock_guard lock(d->mu);
    d->ForEach(station, [&](Member& m) { m.fault = p; });
}
void SimModule::SetNoiseOnMismatch(bool on) {
    std::lock_guard lock(d->mu);
    d->config.noiseOnMismatch = on;
}
void SimModule::SendBurst(int count, int gapMs) {
    {
        std::lock_guard lock(d->mu);
        const Us now = SteadyUs();
        for (int i = 0; i < count; ++i)
            d->Queue(d->members.front().device.AutoSendFrame(),
                     now + static_cast<Us>(i) * static_cast<Us>(std::max(0, gapMs)) * 1000);
    }
    d->Wake();
}
void SimModule::PowerCycle() {
    std::lock_guard lock(d->mu);
    for (auto& m : d->members) m.device.PowerUp();
    d->rx.clear();
}
const Member* SimModule::Impl::Find(std::uint8_t station) const {
    if (station == 0)
        return &members.front();
    for (const auto& m : members) {
        if (m.device.Station() == station)
            return &m;
    }
    return nullptr;
}
std::optional<std::uint16_t> SimModule::Register(std::uint16_t reg, std::uint8_t station) const {
    std::lock_guard lock(d->mu);
    const Member* m = d->Find(station);
    return m ? m->device.Read(reg) : std::nullopt;
}
std::uint8_t SimModule::Station() const {
    std::lock_guard lock(d->mu);
    return d->members.front().device.Station();
}
std::vector<std::uint8_t> SimModule::Stations() const {
    std::lock_guard lock(d->mu);
    std::vector<std::uint8_t> out;
    for (const auto& m : d->members) out.push_back(m.device.Station());
    return out;
}
int SimModule::BaudRate() const {
    std::lock_guard lock(d->mu);
    return d->members.front().device.BaudRate();
}
int SimModule::StopBits() const {
    std::lock_guard lock(d->mu);
    return d->members.front().device.StopBits();
}
int SimModule::FramesReceived() const {
    std::lock_guard lock(d->mu);
    return d->framesReceived;
}
int SimModule::RequestsDropped() const {
    std::lock_guard lock(d->mu);
    return d->requestsDropped;
}
int SimModule::BytesLost() const {
    std::lock_guard lock(d->mu);
    return d->line.BytesLost();
}
std::size_t SimModule::QueuedBytes() const {
    std::lock_guard lock(d->mu);
    return d->queuedBytes;
}

// ---- the module's thread ----

Us SimModule::Impl::SilenceUs() const {
    if (!line.Instant())
        return line.SilenceUs();
    // Without line time only a frame of another length waits for it: four character times,
    // and never under 2 ms, leave room for the scheduler without merging two requests.
    int rate = INT_MAX;
    for (const auto& m : members) rate = std::min(rate, m.device.BaudRate());
    rate = std::max(rate, 1);
    return static_cast<Us>(std::max(2000, (4 * 11 * 1000000 + rate - 1) / rate));
}

void SimModule::Impl::FollowFormat() {
    LineSettings settings;
    if (ReadLineSettings(slave, settings) && settings.baudRate > 0)
        line.SetFormat(settings.baudRate, settings.parity, settings.stopBits);
    else
        line.SetFormat(members.front().device.BaudRate(), false, 1);
}

bool SimModule::Impl::LineMatches(const SimDevice& device) const {
    LineSettings line;
    if (!ReadLineSettings(slave, line))
        return false;
    return line.baudRate == device.BaudRate() && line.stopBits == device.StopBits();
}

ByteArray SimModule::Impl::Noise(int n) {
    ByteArray bytes(static_cast<std::size_t>(n));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

void SimModule::Impl::Queue(ByteArray bytes, Us due, bool reply, std::vector<std::size_t> from) {
    // A module has at most one reply pending, so only the rest is capped.
    if (!reply && queuedBytes + bytes.size() > kMaxQueued)
        return;
    queuedBytes += bytes.size();
    // In the order they are due: a module's delayed reply takes the line only when it comes,
    // and the others answer meanwhile. One that has begun keeps the line; the pieces of one
    // reply keep their order, as their times do.
    auto at = out.end();
    while (at != out.begin() && std::prev(at)->due > due && std::prev(at)->sent == 0) --at;
    out.insert(at, {due, std::move(bytes), reply, 0, std::move(from)});
}

bool SimModule::Impl::ReplyPending(std::size_t i) const {
    return std::any_of(out.begin(), out.end(), [&](const Chunk& c) {
        return c.reply && std::find(c.from.begin(), c.from.end(), i) != c.from.end();
    });
}

std::vector<Chunk> SimModule::Impl::Shape(Member& m, ByteArray reply) {
    FaultPlan& fault = m.fault;
    Us due = static_cast<Us>(fault.delayMs) * 1000;
    Fault kind = fault.kind;
    if (kind != Fault::None && fault.times == 0)
        kind = Fault::None;
    if (kind != Fault::None && fault.times > 0 && --fault.times == 0)
        fault.kind = Fault::None;

    switch (kind) {
        case Fault::NoAnswer:
            return {};
        case Fault::BadCrc:
            reply.back() ^= 0xFF;
            break;
        case Fault::Exception: {
            ByteArray ex{reply[0], static_cast<std::uint8_t>(reply[1] | 0x80), fault.exceptionCode};
            const int n = 3;
            ex.resize(5);
            Module1::GetCRC(ex, n, ex[3], ex[4]);
            reply = std::move(ex);
            break;
        }
        case Fault::Noise:
            reply = Noise(fault.noiseBytes);
            break;
        case Fault::Split: {
            std::vector<Chunk> pieces;
            const std::size_t n = std::min<std::size_t>(fault.pieces, reply.size());
            const std::size_t size = (reply.size() + n - 1) / n;
            for (std::size_t at = 0; at < reply.size(); at += size) {
                const auto end =
                    reply.begin() + static_cast<long>(std::min(reply.size(), at + size));
                ByteArray piece(reply.begin() + static_cast<long>(at), end);
                const Us next = fault.silenceUs >= 0 ? piece.size() * line.CharUs() +
                                                           static_cast<Us>(fault.silenceUs)
                                                     : static_cast<Us>(fault.gapMs) * 1000;
                pieces.push_back({due, std::move(piece), true, 0, {}});
                due += next;
            }
            return pieces;
        }
        case Fault::None:
            break;
    }
    return {{due, std::move(reply), true, 0, {}}};
}

void SimModule::Impl::OnFrame(const ByteArray& frame, Us now) {
    if (!Module1::CheckCRC(frame, static_cast<int>(frame.size())))
        return;
    ++framesReceived;
    // A broadcast write on a bus is taken by every module and answered by none: their echoes
    // would only collide.
    const bool unanswered = members.size() > 1 && frame.size() >= 2 && frame[0] == 0 &&
                            frame[1] == Registers::FnWriteSingle;
    std::vector<std::vector<Chunk>> answers;
    std::vector<std::size_t> answering;
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member& m = members[i];
        const bool asked = frame[0] == 0 || frame[0] == m.device.Station();
        // Like a real module it serves one request at a time: while its reply is still going
        // out a request to it goes unheard.
        if (asked && ReplyPending(i)) {
            ++requestsDropped;
            continue;
        }
        if (!LineMatches(m.device)) {
            // On a real line a wrong rate turns the request into garbage for the module, which
            // then stays silent; a pty delivers it intact, so the module has to look.
            if (config.noiseOnMismatch && asked) {
                answers.push_back({{0, Noise(static_cast<int>(frame.size())), true, 0, {}}});
                answering.push_back(i);
            }
            continue;
        }
        if (auto reply = m.device.Handle(frame); reply && !unanswered) {
            if (auto shaped = Shape(m, std::move(*reply)); !shaped.empty()) {
                answers.push_back(std::move(shaped));
                answering.push_back(i);
            }
        }
    }
    now += turnaroundUs;
    if (answers.size() == 1) {
        for (auto& c : answers.front())
            Queue(std::move(c.bytes), now + c.due, true, {answering.front()});
        return;
    }
    if (answers.empty())
        return;
    // Several at once: whole replies, from the earliest start, as one collision.
    Us start = UINT64_MAX;
    std::vector<ByteArray> frames;
    for (auto& a : answers) {
        start = std::min(start, a.front().due);
        ByteArray whole;
        for (auto& c : a) whole.insert(whole.end(), c.bytes.begin(), c.bytes.end());
        frames.push_back(std::move(whole));
    }
    Queue(Collide(frames), now + start, true, answering);
}

void SimModule::Impl::ClearLeftoverExclusive() {
    int exclusive = 0;
    if (ioctl(slave, TIOCGEXCL, &exclusive) != 0 || !exclusive)
        return;
    if (flock(slave, LOCK_EX | LOCK_NB) != 0)
        return;  // a client has the port
    ioctl(slave, TIOCNXCL, nullptr);
    flock(slave, LOCK_UN);
}

void SimModule::Impl::Run() {
    // Bytes go out a character time apart: the default 50 us of timer slack is half a
    // character at 115200.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // On a busy machine an ordinary thread can wake several character times late, which the
    // console rightly takes as the end of a frame. Real-time priority where allowed; the loop
    // always sleeps in ppoll, so it never holds a core.
    if (!line.Instant()) {
        sched_param prio{};
        prio.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &prio);
    }
    std::unique_lock lock(mu);
    std::vector<int> lastInterval(members.size(), 0);
    nextAutoSendUs.assign(members.size(), 0);
    constexpr Us kExclusiveCheckUs = 200000;
    Us nextExclusiveCheck = 0;
    while (!stopping) {
        const Us now = SteadyUs();
        if (now >= nextExclusiveCheck) {
            ClearLeftoverExclusive();
            nextExclusiveCheck = now + kExclusiveCheckUs;
        }

        // Auto-send: a change of the interval starts a fresh period.
        Us nextAutoSend = UINT64_MAX;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const int interval = members[i].device.AutoSendIntervalS();
            const Us period = static_cast<Us>(interval) * 1000000;
            if (interval != lastInterval[i]) {
                lastInterval[i] = interval;
                nextAutoSendUs[i] = now + period;
            } else if (interval > 0 && now >= nextAutoSendUs[i]) {
                Queue(members[i].device.AutoSendFrame(), now);
                nextAutoSendUs[i] = now + period;
            }
            if (interval > 0)
                nextAutoSend = std::min(nextAutoSend, nextAutoSendUs[i]);
        }

        // A silence after the last byte ends whatever has gathered; the reply counts from
        // the end of that silence, not from when this thread got round to it.
        if (const Us end = line.LastByteUs() + SilenceUs(); !rx.empty() && now >= end) {
            ByteArray frame;
            frame.swap(rx);
            OnFrame(frame, line.Instant() ? now : end);
        }

        // Write what is out on the line by now; a full terminal keeps the rest for POLLOUT.
        FollowFormat();
        bool blocked = false;
        while (!out.empty()) {
            Chunk& chunk = out.front();
            const std::size_t due = line.Out(chunk.due, chunk.bytes.size(), now);
            if (due > chunk.sent) {
                const ssize_t n = write(master, chunk.bytes.data() + chunk.sent, due - chunk.sent);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN) {
                        blocked = true;
                        break;
                    }
                    // The terminal is gone: nothing to deliver to.
                    queuedBytes -= chunk.bytes.size() - chunk.sent;
                    chunk.sent = chunk.bytes.size();
                } else {
                    chunk.sent += static_cast<std::size_t>(n);
                    queuedBytes -= static_cast<std::size_t>(n);
                }
            }
            if (chunk.sent < chunk.bytes.size())
                break;
            line.ChunkDone();
            out.pop_front();
        }

        Us wakeAt = std::min(nextAutoSend, nextExclusiveCheck);
        if (!rx.empty())
            wakeAt = std::min(wakeAt, line.LastByteUs() + SilenceUs());
        if (!out.empty() && !blocked)
            wakeAt = std::min(wakeAt, line.NextOutUs(out.front().due, out.front().sent));
        timespec timeout{};
        timespec* wait = nullptr;
        if (wakeAt != UINT64_MAX) {
            const Us t = SteadyUs();
            const Us left = wakeAt <= t ? 0 : std::min<Us>(wakeAt - t, 60000000);
            timeout.tv_sec = static_cast<time_t>(left / 1000000);
            timeout.tv_nsec = static_cast<long>(left % 1000000) * 1000;
            wait = &timeout;
        }
        pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                         {wakeRead, POLLIN, 0}};
        lock.unlock();
        const int ready = ppoll(fds, 2, wait, nullptr);
        lock.lock();
        if (ready < 0)
            continue;  // EINTR

        if (fds[1].revents & POLLIN) {
            char sink[64];
            while (read(wakeRead, sink, sizeof sink) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t buf[512];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                const Us at = SteadyUs();
                FollowFormat();
                line.Receive(buf, static_cast<std::size_t>(n), at, rx);
                // Without line time a whole request need not wait for the silence.
                while (line.Instant() && rx.size() >= kRequestSize &&
                       Module1::CheckCRC(rx, kRequestSize)) {
                    ByteArray frame(rx.begin(), rx.begin() + kRequestSize);
                    rx.erase(rx.begin(), rx.begin() + kRequestSize);
                    OnFrame(frame, at);
                }
                if (rx.size() > kMaxFrame)
                    rx.clear();
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Cannot happen while we hold the terminal side; avoid a busy loop if it does.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.lock();
        }
    }
}

}  // namespace sim
