// Which port --port names, and opening it at the line settings.

#include "Session.h"

#include <algorithm>
#include <filesystem>

#include "Global.h"
#include "NetPComm.h"
#include "OwedFile.h"
#include "Platform.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "RemoteEntry.h"
#include "Words.h"

namespace cli {
namespace {

// One directory for the whole process, held in a function's static so that it exists whenever it
// is first asked for.
std::string& OwedDir() {
    static std::string dir;
    return dir;
}

// The window's settings store holds the port map that both front ends use.
constexpr char kConsoleApp[] = "velta-console";

// "COM<n>" in any letter case or the bare n, as --ports takes them, n 1..100; else 0.
int ComNumber(const std::string& text) {
    // The length test comes before stoi, which therefore cannot overflow. 0 or a number past
    // kMaxPort gives 0, which Resolve then takes for a path.
    if (!text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int n = std::stoi(text);
        return n >= 1 && n <= serial::kMaxPort ? n : 0;
    }
    return serial::PortNumberOfKey(text);
}

// socket://HOST:PORT is what other serial tools call a raw TCP port.
std::string RemoteForm(const std::string& given) {
    // Only the prefix changes; Resolve still shows the port to the user as it was given.
    constexpr std::string_view kSocket = "socket://";
    return given.starts_with(kSocket) ? "tcp://" + given.substr(kSocket.size()) : given;
}

// parity is an index into the table: 0 none, 1 odd, 2 even, 3 mark, 4 space, with values outside
// pulled to the nearer end. Parity 2 with two stop bits gives kData8 | kStop2 | kParityEven; data
// bits are always 8.
int ModeOf(const LineSettings& line) {
    static constexpr int kParity[] = {serial::mode::kParityNone, serial::mode::kParityOdd,
                                      serial::mode::kParityEven, serial::mode::kParityMark,
                                      serial::mode::kParitySpace};
    return serial::mode::kData8 | (line.stopBits == 2 ? serial::mode::kStop2 : 0) |
           kParity[std::clamp(line.parity, 0, 4)];
}

}  // namespace

// Builds a layer over the port map and writes a word on each unusable entry to ctx's error stream.
// The entry for the port asked for is not written but handed back through unusable, so that the
// caller can make it the error itself.
std::shared_ptr<serial::PCommApi> PortMapLayer(const Context& ctx, int port,
                                               serial::UnusablePorts* unusable) {
    // A layer supplied by the environment replaces the map altogether; unusable is then left as it
    // was.
    if (ctx.env.api)
        return ctx.env.api;
    serial::UnusablePorts bad;
    auto layer = std::make_shared<serial::PortLayer>(serial::BuildPortMap(kConsoleApp, &bad, port));
    // Said each time the map is read, so an entry never vanishes without a word.
    for (const auto& [n, u] : bad)
        if (n != port)
            ctx.io.err << "velta: " << UnusableText(n, u) << "\n";
    // Moved only after the loop above has read it.
    if (unusable)
        *unusable = std::move(bad);
    return layer;
}

// To be called before Session::Resolve, which works the path out once and stores it; a later
// change does not reach sessions already resolved.
void SetOwedDir(std::string dir) {
    OwedDir() = std::move(dir);
}

// The chain stops at the first step that fails, and a rate without a code fails before the port is
// touched. Steps already done are not undone, so after a false the port may hold part of the new
// settings.
bool SetUpLine(serial::PCommApi& api, int port, const LineSettings& line,
               serial::PortFailure* failure) {
    const int code = Global::GetBaudCode(line.baud);
    if (code < 0 || api.sio_ioctl(port, code, ModeOf(line)) < 0 || api.sio_flowctrl(port, 0) < 0 ||
        api.sio_DTR(port, 1) < 0 || api.sio_RTS(port, 1) < 0 ||
        api.sio_SetWriteTimeouts(port, 1000) < 0) {
        if (failure)
            *failure = api.sio_failure(port);
        return false;
    }
    return true;
}

// Finds the port without opening it, and ends in one of three ways: a session, nullopt with *error
// set, or a thrown PortMissing when the device is not there. Callers must be ready for the throw;
// ServeLine::Resolve turns it into another try later.
std::optional<Session> Session::Resolve(const Context& ctx, std::string* error) {
    Session s;
    const std::string given = RemoteForm(ctx.opt.port);
    const int com = ComNumber(given);
    // An empty --port also has com 0, but goes on to the port map, where a sole port is picked.
    if (!given.empty() && com == 0) {
        // A path or a remote entry of its own, outside the port map.
        if (serial::EntryScheme(given).empty()) {
            if (!IsLocalDevice(given)) {
                // The error_code form of exists does not throw; a path that cannot be examined
                // counts as not there.
                std::error_code ec;
                if (!std::filesystem::exists(given, ec))
                    throw PortMissing{"--port " + given + ": " + Words().gone};
                *error = "--port " + given + ": " + Words().notADevice;
                return std::nullopt;
            }
        } else if (!serial::HasBackend(serial::EntryScheme(given))) {
            *error = "--port " + given + ": unknown kind of port";
            return std::nullopt;
        } else if (!serial::ParseRemoteEntry(given)) {
            *error = "--port " + ctx.opt.port +
                     ": give HOST:PORT, PORT 1 to 65535, an IPv6 host in brackets";
            return std::nullopt;
        }
        // The layer made here holds this one entry under number 1, so port_ 1 is a slot in it and
        // has nothing to do with COM1.
        s.api_ = ctx.env.api ? ctx.env.api
                             : std::make_shared<serial::PortLayer>(serial::PortPaths{{1, given}});
        s.port_ = 1;
        s.name_ = ctx.opt.port;
        s.device_ = s.api_->sio_portpath(1);
        if (s.device_.empty())
            s.device_ = given;
        // Worked out from the device and not from the name given, so it follows the device the
        // port leads to.
        s.owedPath_ = OwedPath(OwedDir(), s.device_);
        s.clock_ = ctx.env.clock;
        // A bare pointer: the stream has to outlive the session. ServeLine meets this by declaring
        // portWords_ before session_, as members are destroyed in reverse order.
        s.err_ = &ctx.io.err;
        return s;
    }

    serial::UnusablePorts unusable;
    s.api_ = PortMapLayer(ctx, com, &unusable);
    if (com != 0) {
        s.port_ = com;
    } else {
        // Without --port the choice is made only when exactly one number has a path. None is a
        // missing device and is thrown; two or more is a question for the user.
        std::vector<int> mapped;
        for (int n = 1; n <= serial::kMaxPort; ++n)
            if (!s.api_->sio_portpath(n).empty())
                mapped.push_back(n);
        if (mapped.empty())
            throw PortMissing{"no serial port on this machine: give --port PATH"};
        if (mapped.size() != 1) {
            *error =
                "--port is needed: " + std::to_string(mapped.size()) + " ports (see velta ports)";
            return std::nullopt;
        }
        s.port_ = mapped.front();
    }
    s.name_ = "COM" + std::to_string(s.port_);
    s.device_ = s.api_->sio_portpath(s.port_);
    // A supplied layer leaves unusable empty, so there is nothing to look up in that case.
    if (s.device_.empty() && !ctx.env.api) {
        if (const auto it = unusable.find(s.port_); it != unusable.end()) {
            const std::string text = "--port " + given + ": " + UnusableText(s.port_, it->second);
            // An entry whose device is not there now is an unplugged adapter too.
            if (it->second.fault == serial::EntryFault::NotADevice)
                throw PortMissing{text};
            *error = text;
            return std::nullopt;
        }
    }
    if (s.device_.empty())
        throw PortMissing{"--port " + given + ": no such port on this machine (see velta ports)"};
    s.owedPath_ = OwedPath(OwedDir(), s.device_);
    s.clock_ = ctx.env.clock;
    s.err_ = &ctx.io.err;
    return s;
}

// The source must be marked closed: its api_ has been moved out, and its destructor would
// otherwise close the port through a null pointer while the new session still uses it.
Session::Session(Session&& o) noexcept
    : api_(std::move(o.api_)),
      port_(o.port_),
      name_(std::move(o.name_)),
      device_(std::move(o.device_)),
      line_(o.line_),
      open_(o.open_),
      state_(std::move(o.state_)),
      owedPath_(std::move(o.owedPath_)),
      clock_(std::move(o.clock_)),
      err_(o.err_) {
    o.open_ = false;
}

Session::~Session() {
    Close();
}

// On false the port may already be open, when the opening worked and the settings did not; open_
// then stays set so that Close or the destructor releases it.
bool Session::Open(const LineSettings& line, std::string* error) {
    // Through a device server each wait for its word is a round trip: the request goes
    // behind the line settings, and the reply is held until every one of them is confirmed.
    serial::TakeAnswersAsTheyCome(true);
    if (api_->sio_open(port_) < 0) {
        // A port given by its path is named once.
        *error = "cannot open " + name_ + (device_ == name_ ? "" : " (" + device_ + ")") + ": " +
                 FailureText(api_->sio_failure(port_));
        return false;
    }
    open_ = true;
    // An open that succeeds can still have something to report; this one fault is passed on as a
    // message and not as a failure.
    if (const serial::PortFailure said = api_->sio_failure(port_);
        said.fault == serial::PortFault::ExclusiveCleared && err_)
        *err_ << "velta: " << name_ << (device_ == name_ ? "" : " (" + device_ + ")") << ": "
              << FailureText(said) << "\n";
    // Must come before Reconfigure can return: Close reads state_ whenever open_ is set.
    state_ = std::make_shared<LineState>();
    state_->remote = !serial::EntryScheme(device_).empty();
    state_->matched = serial::RepliesMatched(device_);
    state_->timed = !state_->remote && LineIsTimed(device_);
    // Read back at each opening; Close writes it under the same path.
    state_->owed = LoadOwed(owedPath_, clock_());
    return Reconfigure(line, error);
}

// line_ changes only on success, so transactions made after a failure still carry the last
// settings that were accepted.
bool Session::Reconfigure(const LineSettings& line, std::string* error) {
    serial::PortFailure failure;
    if (!SetUpLine(*api_, port_, line, &failure)) {
        *error = "cannot set " + name_ + " to " + LineText(line) + ": " + FailureText(failure);
        return false;
    }
    line_ = line;
    return true;
}

// May be called again, as the destructor does after an explicit Close: open_ lets the closing and
// the saving happen once per opening.
void Session::Close() {
    if (open_) {
        api_->sio_close(port_);
        SaveOwed(owedPath_, state_->owed, clock_());
    }
    open_ = false;
}

// Transactions of one opening share a single LineState, so what one leaves there the next one
// sees. Before the first Open there is none to share.
Transaction Session::MakeTransaction(const Context& ctx) const {
    Transaction t(*api_, port_, line_, ctx.opt.timeoutMs, ctx.opt.retries, ctx.env.clock,
                  MakeTrace(ctx));
    if (state_)
        t.SetState(state_);
    return t;
}

// The function returned holds the stream's address and not ctx, so ctx may go but the stream must
// stay. Without verbose it is an empty Trace.
Trace MakeTrace(const Context& ctx) {
    if (!ctx.opt.verbose)
        return {};
    std::ostream* err = &ctx.io.err;
    return [err](bool sent, const ByteArray& bytes, const std::string& note) {
        *err << (sent ? "sent:     " : "received: ") << Module1::GetHEXString(bytes);
        if (!note.empty())
            *err << "  (" << note << ")";
        *err << "\n";
        // Flushed after each frame, so the trace keeps up with the line even while the next reply
        // is waited for.
        err->flush();
    };
}

}  // namespace cli
