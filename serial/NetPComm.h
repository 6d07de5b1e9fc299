#pragma once
// Remote ports behind serial device servers: "tcp://HOST:PORT" carries the line's bytes as
// they are (the line settings are the server's), "rfc2217://HOST:PORT" is Telnet with the COM
// port option, so the console sets the remote line as it would a local one. The console only
// ever connects; every wait is bounded, name resolution included.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "NetSocket.h"
#include "PComm.h"
#include "PortMap.h"
#include "RemoteEntry.h"
#include "Rfc2217Codec.h"

namespace serial {

class NetPComm : public PCommApi {
public:
    static constexpr int kDefaultTimeoutMs = 1000;
    static constexpr int kMaxTimeoutMs = 1000;
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;
    static constexpr std::size_t kMaxInput = 65536;
    // What may wait to be sent: a server that never reads while it makes us answer would
    // otherwise grow it without end; reached, the connection is dropped as gone.
    static constexpr std::size_t kMaxOutput = 65536;
    // What one receive takes from the socket, so a fast sender cannot hold a call (and the
    // window's event loop) in it.
    static constexpr std::size_t kMaxReceive = 65536;

    struct Timing {
        int connectMs = kDefaultTimeoutMs;  // name resolution and connection together
        int answerMs = kDefaultTimeoutMs;   // each negotiation or setting the server answers
    };

    explicit NetPComm(PortPaths entries);
    NetPComm(PortPaths entries, Timing timing);
    ~NetPComm() override;
    NetPComm(const NetPComm&) = delete;
    NetPComm& operator=(const NetPComm&) = delete;

    // The timing of the running program: "RemoteTimeout" in "Ports", milliseconds, for both
    // waits; absent or not a number in 1..1000 gives the default.
    static Timing TimingFromSettings();

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    int sio_flush(int port, int func) override;
    int sio_wait(int port, int timeoutMs) override;
    PortFailure sio_failure(int port) override;
    std::string sio_portpath(int port) override;

private:
    using Bytes = Rfc2217Codec::Bytes;
    using Clock = std::chrono::steady_clock;

    struct Conn {
        net::Socket sock = net::kNoSocket;
        bool telnet = false;
        bool gone = false;
        std::string address;  // HOST:PORT, for failures
        Bytes lastReceived;   // line data of the latest receive, for a server's parting words
        Rfc2217Codec codec;
        Bytes in;   // line data received and not yet read
        Bytes out;  // bytes for the server not yet sent (kept whole, so Telnet stays in step)
        std::uint32_t writeTimeout = kDefaultWriteTimeoutMs;
        long rate = 9600;              // the rate asked for; the server's answer where it gives one
        bool purgeUnanswered = false;  // the server left a purge unanswered: do not wait again
        // The server's buffer may hold bytes from before the open, the last line settings or
        // a fault: the next flush asks the server to purge; otherwise a flush is local.
        bool purgeOwed = true;
    };

    Conn* Find(int port);
    int Fail(int port, PortFailure failure, int result);
    int Fail(int port, const Conn& c, PortError kind, PortFault fault, int result);
    // The connection is gone: every later call returns SIO_GONE at once.
    int Lost(int port, Conn& c, PortFault fault, std::string text = "", long waiting = 0);
    static std::string PeerWords(const Conn& c);
    int Send(int port, Conn& c);
    int Receive(int port, Conn& c, bool& got);
    // Sends what is pending and takes what has arrived; waits up to waitMs for something to
    // arrive, or with untilSent for all to be sent. SIO_OK or SIO_GONE.
    int Pump(int port, Conn& c, int waitMs, bool untilSent = false);
    // Waits until the server has answered sub-command code again since it had answered
    // `before` times; SIO_OK, or a failure noted that names the setting (what).
    int Await(int port, Conn& c, std::uint8_t code, std::uint32_t before,
              Clock::time_point deadline, LineSetting what);
    // Sends a sub-command and waits for the server's answer to it; SIO_OK, or a failure noted.
    int Ask(int port, Conn& c, const Bytes& request, std::uint8_t code);
    // PURGE-DATA and, unless the server is known to leave it unanswered, its answer (every
    // byte sent before it is then here to drop); never a failure of its own. SIO_OK or
    // SIO_GONE.
    int Purge(int port, Conn& c, std::uint8_t which, Clock::time_point deadline);
    // Sends a line control the server need not answer (DTR, RTS, flow control).
    int SendControl(int port, std::uint8_t control);
    int Connect(int port, const RemoteEntry& e, Conn& c);

    PortPaths entries_;
    Timing timing_;
    std::map<int, Conn> open_;
    std::map<int, PortFailure> failures_;
};

}  // namespace serial
