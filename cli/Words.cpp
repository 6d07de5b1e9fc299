/*
 * Turns port failures, "Ports" entry faults and line settings into English phrases for the command
 * line. FailureText picks its wording by the failure's fault; a failure with no specific fault
 * goes on to KindText, which works from the kind and the system's own words. Text that differs
 * between platforms comes from Words(). Nothing here keeps state or prints: each function returns
 * a fragment without a final full stop, which a caller can set into a longer line.
 */
#include "Words.h"

#include <algorithm>

#include "Platform.h"
#include "Session.h"

namespace cli {

// The range test has to match the table's length: 2 gives "even", while -1 or 5 gives "?" instead
// of reading outside the array.
std::string ParityName(int code) {
    static constexpr const char* kNames[] = {"none", "odd", "even", "mark", "space"};
    return code >= 0 && code <= 4 ? kNames[code] : "?";
}

// The letters follow the same code order as ParityName, so 9600 baud, parity 2 and one stop bit
// give "9600 8E1". The clamp keeps the index inside the string: a code above 4 prints S and a
// negative one N, with no "?" here. The 8 is fixed text, not read from the settings.
std::string LineText(const LineSettings& line) {
    static constexpr char kLetters[] = "NOEMS";
    return std::to_string(line.baud) + " 8" + kLetters[std::clamp(line.parity, 0, 4)] +
           std::to_string(line.stopBits);
}

namespace {

// None gives an empty string, so a sentence that can do without a setting tests for None first, as
// the NoAnswer case of FailureText does.
std::string SettingName(serial::LineSetting setting) {
    switch (setting) {
        case serial::LineSetting::Rate:
            return "rate";
        case serial::LineSetting::DataBits:
            return "data bits";
        case serial::LineSetting::Parity:
            return "parity";
        case serial::LineSetting::StopBits:
            return "stop bits";
        case serial::LineSetting::None:
            break;
    }
    return "";
}

// A failure the kind and the system's words tell alone (a local device).
std::string KindText(const serial::PortFailure& f) {
    std::string text;
    switch (f.kind) {
        // One reason: the kind alone, without the system's words for it (a lock that failed
        // says "Resource temporarily unavailable", which would only mislead after "held").
        case serial::PortError::Permission:
            return Words().permission;
        case serial::PortError::Busy:
            return "held by another program";
        case serial::PortError::Gone:
            return Words().gone;
        case serial::PortError::BadSetting:
            // The system's words say which setting.
            text = "the device does not take the line settings";
            break;
        case serial::PortError::Other:
        case serial::PortError::None:
            break;
    }
    // After a BadSetting prefix the system's words follow a colon; for Other and None they stand
    // alone. If nothing has been gathered by then, "port error" keeps the result from being empty.
    if (!f.text.empty())
        text += text.empty() ? f.text : ": " + f.text;
    return text.empty() ? "port error" : text;
}

}  // namespace

// The switch has no default, so a fault without a case, like None, falls through to KindText.
// Which fields of the failure count depends on the fault: asked is a byte limit for NotReading but
// the requested value for NotTaken.
std::string FailureText(const serial::PortFailure& f) {
    using serial::PortFault;
    const std::string server = "the server at " + f.address;
    const std::string within = " within " + std::to_string(f.ms) + " ms";
    switch (f.fault) {
        case PortFault::None:
            break;
        case PortFault::NoEntry:
            return "no such port";
        case PortFault::NoBackend:
            return "this build cannot open " + f.address;
        case PortFault::AlreadyOpen:
            return "already open";
        case PortFault::BadEntry:
            return "not a remote port: " + f.address +
                   " (tcp://HOST:PORT, rfc2217://HOST:PORT or mbtcp://HOST[:PORT])";
        case PortFault::BadArgument:
            return "invalid argument";
        case PortFault::NoSuchHost:
            return "cannot look up the host of " + f.address + ": " + f.text;
        case PortFault::ConnectTimeout:
            return "no connection to " + f.address + within;
        case PortFault::ConnectFailed:
            return "cannot connect to " + f.address + ": " + f.text;
        // The peer's words are optional and bring their own separator, so an empty peer leaves no
        // dangling colon.
        case PortFault::Closed:
            return server + " closed the connection" + (f.peer.empty() ? "" : ": " + f.peer);
        case PortFault::Broken:
            return "the connection to " + f.address + " failed: " + f.text +
                   (f.peer.empty() ? "" : " (" + f.peer + ")");
        case PortFault::NotReading:
            return server + " takes no data (more than " + std::to_string(f.asked) +
                   " bytes wait to be sent)";
        case PortFault::NotTelnet:
            return server +
                   " closed the connection during the Telnet negotiation (not an RFC 2217 "
                   "server?)" +
                   (f.peer.empty() ? "" : ": " + f.peer);
        case PortFault::NoNegotiation:
            return server + " did not answer the RFC 2217 negotiation" + within;
        case PortFault::OptionRefused:
            return server + " refused the RFC 2217 COM port option or binary transmission";
        // With a setting this reads "did not answer the parity setting within 500 ms"; with None
        // the middle part drops out and it reads "did not answer within 500 ms".
        case PortFault::NoAnswer:
            return server + " did not answer" +
                   (f.setting == serial::LineSetting::None
                        ? std::string()
                        : " the " + SettingName(f.setting) + " setting") +
                   within;
        // A rate of 115200 answered with 9600 gives "does not take rate 115200 (it answered
        // 9600)".
        case PortFault::NotTaken:
            return server + " does not take " + SettingName(f.setting) + " " +
                   std::to_string(f.asked) + " (it answered " + std::to_string(f.answered) + ")";
        case PortFault::WriteTimeout:
            return "writing to " + f.address + " timed out after " + std::to_string(f.ms) + " ms";
        case PortFault::NotModbusTcp:
            return server + " does not speak Modbus TCP" + (f.peer.empty() ? "" : ": " + f.peer);
        case PortFault::NotAFrame:
            return "a Modbus TCP gateway takes whole RTU frames with their CRC";
        case PortFault::ExclusiveCleared:
            return "it was left exclusive by a program that ended, and no program holds its "
                   "lock: cleared";
    }
    return KindText(f);
}

// The final return covers a value that has no case, so the caller gets some reason even then.
std::string EntryFaultText(serial::EntryFault fault) {
    switch (fault) {
        case serial::EntryFault::NotADevice:
            return Words().notADevice;
        case serial::EntryFault::NoBackend:
            return "no such kind of port in this build (it serves tcp://, rfc2217:// and mbtcp://)";
        case serial::EntryFault::BadAddress:
            return "not tcp://HOST:PORT, rfc2217://HOST:PORT or mbtcp://HOST[:PORT]";
    }
    return "cannot be used";
}

std::string UnusableText(int port, const serial::UnusableEntry& u) {
    return "the \"Ports\" entry COM" + std::to_string(port) + "=" + u.entry +
           " cannot be used: " + EntryFaultText(u.fault);
}

// Line and name are read from the session at the moment of the call, so build this text before the
// session moves to another line, or it will name the wrong settings.
std::string NoAnswerText(const Session& s, int station) {
    return "no answer from station " + std::to_string(station) + " at " + LineText(s.Line()) +
           " on " + s.Name() + "; try 'velta scan'";
}

}  // namespace cli
