#pragma once
// Why a port call failed, classified once by the backend that saw it, so that no caller
// needs to know errno values, Win32 error codes or network errors. The port layer gives the
// facts only; each front end words them for its users.

#include <string>
#include <utility>

namespace serial {

enum class PortError {
    None,
    Permission,  // the user may not open the device (on Linux: not in the dialout group)
    Busy,        // another program holds the port
    Gone,        // the device is not there (any more): unplugged, or the link went down
    BadSetting,  // the device does not take a line setting
    Other,
};

// What failed, where the kind and the system's text alone do not say it.
enum class PortFault {
    None,            // a system call failed: the kind and its text say all
    NoEntry,         // no entry for this port number
    NoBackend,       // an entry of a kind this build cannot open (address: the entry)
    AlreadyOpen,     // this port is open already (address: its entry)
    BadEntry,        // a remote entry that is not tcp://HOST:PORT, rfc2217://HOST:PORT or
                     // mbtcp://HOST[:PORT]
    BadArgument,     // a rate, mode, length or queue the call does not take
    NoSuchHost,      // the host name was not found (text: the resolver's words)
    ConnectTimeout,  // no connection within `ms`
    ConnectFailed,   // the connection was refused or failed (text: the system's words)
    Closed,          // the server closed the connection (peer: its words, if it said any)
    Broken,          // the connection failed (text: the system's words)
    NotTelnet,       // the server closed the connection during the Telnet negotiation
    NoNegotiation,   // the server did not answer the Telnet negotiation within `ms`
    OptionRefused,   // the server refused the COM port option or binary transmission
    NoAnswer,        // the server did not answer `setting` within `ms`
    NotTaken,        // the server answered `setting` `asked` with `answered`
    NotReading,      // the server takes no data: more than `asked` bytes wait to be sent
    WriteTimeout,    // not all was written within `ms`
    NotModbusTcp,    // the server sent what is not Modbus TCP (peer: its words, if any)
    NotAFrame,       // a write to a Modbus TCP gateway that is not a whole RTU frame
    // Not a failure (kind None, on a port that opened): the port was left exclusive by a
    // program that ended, no program held its lock, and the open cleared the flag.
    ExclusiveCleared,
};

// A line setting a remote server is asked to take.
enum class LineSetting { None, Rate, DataBits, Parity, StopBits };

// The call that refused its argument (BadArgument): the line (`setting` Parity for a parity it
// does not know, else the rate or the data format), a write, or a purge.
enum class PortCall { None, Line, Write, Purge };

struct PortFailure {
    PortFailure() = default;
    PortFailure(PortError kind, std::string text, PortFault fault = PortFault::None,
                std::string address = {})
        : kind(kind), text(std::move(text)), fault(fault), address(std::move(address)) {}

    PortError kind = PortError::None;
    // The system's own words for the failure (strerror, FormatMessageW, the resolver's),
    // UTF-8; may be empty.
    std::string text;
    PortFault fault = PortFault::None;
    std::string address;  // HOST:PORT of a remote port, or the entry it is about
    std::string peer;     // what a server said in plain text before it closed
    LineSetting setting = LineSetting::None;
    long asked = 0;     // the value asked for (NotTaken), the bytes waiting (NotReading)
    long answered = 0;  // the server's answer (NotTaken)
    int ms = 0;         // the time waited (time-outs)
    PortCall call = PortCall::None;
    int code = 0;  // the system's error number (errno, a Win32 or Winsock code), 0 if none
};

}  // namespace serial
