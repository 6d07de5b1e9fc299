#pragma once
// Remote ports behind serial device servers: "tcp://HOST:PORT" carries the line's bytes as
// they are (the line settings are the server's), "rfc2217://HOST:PORT" is Telnet with the COM
// port option, so the console sets the remote line as it would a local one. Behind a Modbus
// TCP gateway, "mbtcp://HOST[:PORT]", each request frame goes out as an ADU and the reply to
// it comes back as an RTU frame, so the front ends speak RTU on every kind of port. The
// console only ever connects; every wait is bounded, name resolution included.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MbapCodec.h"
#include "NetSocket.h"
#include "PortDevice.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "RemoteEntry.h"
#include "Rfc2217Codec.h"

namespace serial {

struct NetTiming {
    static constexpr int kDefaultMs = 1000;
    int connectMs = kDefaultMs;  // name resolution and connection together
    int answerMs = kDefaultMs;   // each negotiation or setting the server answers
};

// How a host name becomes addresses: getaddrinfo(host, port) for a stream socket, 0 and *out
// set (freed with net::FreeAddresses) or the lookup's error code. It may block: the backend
// bounds it. Numeric addresses never reach it.
using Resolver =
    std::function<int(const std::string& host, const std::string& port, addrinfo** out)>;
// The resolver of every later connection; an empty one gives back the system's. Tests put
// their own names in, since a name that is not local would leave the machine as a query.
void SetResolver(Resolver resolver);

// How an rfc2217:// port's opening waits for the server. By default sio_open waits for the
// Telnet negotiation and sio_ioctl for every setting's answer, so each call's result is the
// server's word. Taken as they come (for a program that opens, reads and goes: each wait is
// a round trip of the network), sio_open and sio_ioctl only send, and the negotiation and
// the settings go out together with what follows them; their answers are taken as they
// come, and the first sio_wait, sio_read, sio_write or sio_getbaud after them waits for
// every one (the line's bytes are held until then). A refusal or a missing answer fails that
// call with the failure the open or the setting would have given, and every later one until
// the next sio_ioctl. Set before the ports are opened; it holds for later opens.
void TakeAnswersAsTheyCome(bool on);

// A port layer of remote entries alone (tests, benchmarks); the running program's PortLayer
// routes remote entries to the same backend.
class NetPComm : public PortLayer {
public:
    static constexpr int kDefaultTimeoutMs = NetTiming::kDefaultMs;
    static constexpr int kMaxTimeoutMs = 1000;
    using Timing = NetTiming;

    explicit NetPComm(PortPaths entries, Timing timing = {});

    // The timing of the running program: "RemoteTimeout" in "Ports", milliseconds, for both
    // waits; absent or not a number in 1..1000 gives the default.
    static Timing TimingFromSettings();
};

class NetBackend : public PortBackend {
public:
    explicit NetBackend(NetTiming timing) : timing_(timing) {}
    std::unique_ptr<PortDevice> Open(int port, const std::string& entry, PortFailure* failure,
                                     int* result) override;

private:
    NetTiming timing_;
};

// One connection to a device server.
class NetDevice : public PortDevice {
public:
    static constexpr std::size_t kMaxInput = 65536;
    // What may wait to be sent: a server that never reads while it makes us answer would
    // otherwise grow it without end; reached, the connection is dropped as gone.
    static constexpr std::size_t kMaxOutput = 65536;
    // What one receive takes from the socket, so a fast sender cannot hold a call (and the
    // window's event loop) in it.
    static constexpr std::size_t kMaxReceive = 65536;

    explicit NetDevice(NetTiming timing);
    ~NetDevice() override;

    // Connects and, for rfc2217://, negotiates; SIO_OK or the failure noted.
    int Open(const std::string& entry);

    // The four settings in one round trip, the purge after them; tcp:// keeps the server's.
    // Taken as they come: sent only, and confirmed by the next call that needs the line.
    int SetLine(const Line& line) override;
    // Line controls are sent, not awaited: a server answers them only where the line has
    // them.
    int SetFlow(int mode) override;
    int SetDtr(int on) override;
    int SetRts(int on) override;
    long Rate() override;
    // On mbtcp:// a whole RTU frame, sent as an ADU under a transaction identifier of its own.
    int Write(const std::uint8_t* buf, int len, std::uint32_t writeTimeout) override;
    // On mbtcp:// the RTU frame of the reply to the last request, CRC appended; replies to
    // earlier requests are dropped as they come.
    int Read(std::uint8_t* buf, int len) override;
    // Drops what has arrived; asks the server to purge only when one is owed.
    int Flush(int func) override;
    // Telnet commands alone do not end the wait.
    int Wait(int timeoutMs) override;

private:
    using Bytes = Rfc2217Codec::Bytes;
    using Clock = std::chrono::steady_clock;

    struct Conn {
        net::Socket sock = net::kNoSocket;
        bool telnet = false;
        bool mbtcp = false;
        bool gone = false;
        std::string address;  // HOST:PORT, for failures
        Bytes lastReceived;   // line data of the latest receive, for a server's parting words
        Rfc2217Codec codec;
        Bytes in;   // line data received and not yet read
        Bytes out;  // bytes for the server not yet sent (kept whole, so Telnet stays in step)
        long rate = 9600;              // the rate asked for; the server's answer where it gives one
        bool purgeUnanswered = false;  // the server left a purge unanswered: do not wait again
        // The server's buffer may hold bytes from before the open, the last line settings or
        // a fault: the next flush asks the server to purge; otherwise a flush is local.
        bool purgeOwed = true;
        // mbtcp://: the ADUs arriving, the identifier of the last request, whether its reply
        // is still owed.
        mbap::Reader adus;
        std::uint16_t transaction = 0;
        bool replyOwed = false;
    };

    int Fail(PortError kind, PortFault fault, int result);
    // A call refused its argument (SIO_BADPARM): which call, and for the line which setting.
    int BadArgument(PortCall call, LineSetting setting = LineSetting::None);
    // The connection is gone: every later call returns SIO_GONE at once.
    int Lost(PortFault fault, std::string text = "", long waiting = 0);
    static std::string PeerWords(const Conn& c);
    int Send();
    int Receive(bool& got);
    // What came from a gateway: the reply owed, as an RTU frame, into the input.
    int TakeAdus(const std::uint8_t* data, std::size_t len);
    // Sends what is pending and takes what has arrived; waits up to waitMs for something to
    // arrive, or with untilSent for all to be sent. SIO_OK or SIO_GONE.
    int Pump(int waitMs, bool untilSent = false);
    // Waits until the server has answered sub-command code again since it had answered
    // `before` times; SIO_OK, or a failure noted that names the setting (what).
    int Await(std::uint8_t code, std::uint32_t before, Clock::time_point deadline,
              LineSetting what);
    // Sends a sub-command and waits for the server's answer to it; SIO_OK, or a failure noted.
    int Ask(const Bytes& request, std::uint8_t code);
    // PURGE-DATA and, unless the server is known to leave it unanswered, its answer (every
    // byte sent before it is then here to drop); never a failure of its own. SIO_OK or
    // SIO_GONE.
    int Purge(std::uint8_t which, Clock::time_point deadline);
    // The two halves of Purge: the request queued (the answer count before it), and its
    // answer awaited.
    std::uint32_t SendPurge(std::uint8_t which);
    int AwaitPurge(std::uint8_t which, std::uint32_t before, Clock::time_point deadline);
    // Sends a line control the server need not answer (DTR, RTS, flow control).
    int SendControl(std::uint8_t control);
    int Connect(const RemoteEntry& e);

    // What the server has yet to answer of the opening and of the last line settings.
    struct Owed {
        bool negotiation = false;
        struct Setting {
            std::uint8_t code;
            std::uint32_t before;  // answers to the code before the request
            std::uint32_t want;
            LineSetting name;
        };
        std::vector<Setting> settings;
        std::optional<std::uint32_t> purgeBefore;
        Clock::time_point deadline;
        bool Empty() const { return !negotiation && settings.empty() && !purgeBefore; }
    };
    static constexpr int kStillOwed = 1;
    // Takes the answers that have come: SIO_OK when nothing is owed any more, kStillOwed, or
    // the failure noted (a refusal, a missing answer past its time, the connection gone).
    int TakeAnswers();
    // TakeAnswers, waiting up to the answers' deadline; SIO_OK or the failure noted.
    int AwaitAnswers();
    // Before a call that shows the line: the owed answers taken (waiting when wait), or the
    // failure they left. SIO_OK, kStillOwed (only without wait) or the failure.
    int LineConfirmed(bool wait);
    // The negotiation's failure: not Telnet, no answer, the COM port option refused.
    int NegotiationFailure();

    NetTiming timing_;
    bool asTheyCome_;
    Conn c_;
    Owed owed_;
    // The result of the opening's or the settings' failure, until the next SetLine.
    int lineFailed_ = SIO_OK;
};

}  // namespace serial
