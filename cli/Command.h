#pragma once
// What the commands share: the parsed options, the port session and the output helpers.

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Parameters.h"
#include "PortMap.h"
#include "ReplyDecoder.h"
#include "Transaction.h"

namespace cli {

struct Options {
    std::string port;  // as given; empty when not given
    LineSettings line;
    int station = 1;
    bool stationGiven = false;
    std::vector<int> stations;  // --stations LIST as given, each once; empty when not given
    int timeoutMs = 1000;
    bool timeoutGiven = false;
    int retries = 0;
    bool json = false;
    bool verbose = false;
    // set
    bool restart = false;
    // reset
    double waitS = 0;
    // scan: the lists as given
    std::string ports, bauds, parities, stopBits;
    // watch
    double intervalS = 1;
    long count = -1;
    std::string csv;
    double giveUpS = -1;  // -1: never
    // provision
    std::string report;
    bool once = false;
    bool allowRepeat = false;
};

struct Context {
    Io io;
    Environment env;
    Options opt;
    std::vector<std::string> args;  // the command's own arguments
    void Sleep(int ms) const;
};

// A usage error: the message, exit code 1, nothing sent.
struct UsageError {
    std::string text;
};

// The port a command talks through, open and set up at the line settings.
class Session {
public:
    // Resolves --port (COM<n>, a device path, tcp:// or rfc2217://) without opening it.
    // nullopt with the message when the option names no port.
    static std::optional<Session> Resolve(const Context& ctx, std::string* error);

    // Opens and sets up the line; false with the message (exit 4).
    bool Open(const LineSettings& line, std::string* error);
    // Sets another line up on the open port.
    bool Reconfigure(const LineSettings& line, std::string* error);
    void Close();
    ~Session();
    Session(Session&& other) noexcept;
    Session& operator=(Session&&) = delete;

    Transaction MakeTransaction(const Context& ctx) const;
    std::string Name() const { return name_; }      // "COM3" or the path given
    std::string Device() const { return device_; }  // the entry behind it
    int Port() const { return port_; }
    serial::PCommApi& Api() const { return *api_; }
    const LineSettings& Line() const { return line_; }

private:
    Session() = default;
    std::shared_ptr<serial::PCommApi> api_;
    int port_ = 0;
    std::string name_, device_;
    LineSettings line_;
    bool open_ = false;
    // Shared by the transactions of one opening.
    std::shared_ptr<LineState> state_;
};

// Sets up the line of an open port; false with the system's failure.
// Why a "Ports" entry cannot be used, in the platform's words; with the entry.
std::string EntryFaultText(serial::EntryFault fault);
std::string UnusableText(int port, const serial::UnusableEntry& u);
// The port layer on the window's port map (or the test's), after saying on standard error
// which "Ports" entries cannot be used (all but port quiet's).
std::shared_ptr<serial::PCommApi> PortMapLayer(const Context& ctx, int quiet = 0);
bool SetUpLine(serial::PCommApi& api, int port, const LineSettings& line,
               serial::PortFailure* failure);
// "9600 8N1"
std::string LineText(const LineSettings& line);
std::string ParityName(int code);
// The code of a parity by its name ("none" ... "space").
std::optional<int> ParityOf(const std::string& text);

Trace MakeTrace(const Context& ctx);

// A whole decimal number from lo to hi, with nothing around it.
std::optional<long> Whole(const std::string& s, long lo, long hi);
// A list of numbers as "1,5,9", "1-10" or both: each once, in the order given. number reads
// one item; false with the item that is not one (or a range that runs backwards) in *bad.
bool ParseList(const std::string& text,
               const std::function<std::optional<int>(const std::string&)>& number,
               std::vector<int>* out, std::string* bad);
// The stations a command asks: --stations, else the one --station.
std::vector<int> StationsOf(const Options& opt);

// A request that met a line with nothing on it.
bool Silent(const Exchange& ex);
// Reads the keys of one station: each run of neighbouring registers with one request, a run
// the module refuses key by key from then on (for this port and station). Stops after the
// first request that met silence or a port error, whose first key carries it: a missing
// module costs one time-out, not one per key. One entry per row; none for a row not asked.
std::vector<std::optional<Exchange>> ReadKeys(Transaction& t,
                                              const std::vector<const Parameters::Row*>& rows,
                                              int station);
// "no answer from station 1 at 9600 8N1 on COM1; try 'velta scan'"
std::string NoAnswerText(const Session& s, int station);

// The longest Modbus RTU frame, CRC included.
constexpr std::size_t kMaxFrame = 256;

// Output helpers.
// Bad input as a message quotes it: control bytes (NUL among them) as \xNN, and cut short
// after a few dozen bytes, so that a wrong file is not echoed to the terminal.
std::string Shown(const std::string& text);
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);
void PrintJson(std::ostream& out, const QJsonObject& doc);
QJsonObject ValueJson(const Parameters::Row& row, std::uint16_t raw);
std::string ValueWithUnit(const Parameters::Row& row, std::uint16_t raw);
// The exit code of an exchange's outcome.
int ExitOf(const Exchange& ex);
const char* StatusOf(const Exchange& ex);
// The catalogue's row of a key named on the command line; a usage error for an unknown one.
const Parameters::Row& KeyRow(const std::string& key);
// The word of an exit code in JSON: "ok", "no_answer", "port_error", ...
const char* KindOf(int code);

int CmdPorts(Context& ctx);
int CmdRead(Context& ctx);
int CmdSet(Context& ctx);
int CmdRestart(Context& ctx);
int CmdReset(Context& ctx);
int CmdRaw(Context& ctx);
int CmdScan(Context& ctx);
int CmdWatch(Context& ctx);
int CmdProvision(Context& ctx);

}  // namespace cli
