#pragma once
// The port a command talks through: which port --port names, opening it at the line settings,
// and the transactions on it.

#include <memory>
#include <optional>
#include <string>

#include "Context.h"
#include "PortMap.h"
#include "RemoteEntry.h"
#include "Transaction.h"

namespace cli {

// The port a command talks through, open and set up at the line settings.
class Session {
public:
    // Resolves --port (COM<n>, a device path, tcp:// or rfc2217://) without opening it.
    // nullopt with the message when the option names no port; throws PortMissing when it
    // names one this machine does not have.
    static std::optional<Session> Resolve(const Context& ctx, std::string* error);

    // Opens and sets up the line; false with the message (exit 4).
    bool Open(const LineSettings& line, std::string* error);
    // Sets another line up on the open port.
    bool Reconfigure(const LineSettings& line, std::string* error);
    bool IsOpen() const { return open_; }
    void Close();
    ~Session();
    Session(Session&& other) noexcept;
    Session& operator=(Session&&) = delete;

    Transaction MakeTransaction(const Context& ctx) const;
    std::string Name() const { return name_; }      // "COM3" or the path given
    std::string Device() const { return device_; }  // the entry behind it
    // Behind raw TCP or a Modbus TCP gateway the line settings are the server's: the rate
    // can be neither set nor changed from here.
    bool LineSetByServer() const { return serial::LineSetByServer(device_); }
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
    // The reads a run left owed on this port, for the next run (OwedFile).
    std::string owedPath_;
    Clock clock_;
    std::ostream* err_ = nullptr;  // where what the open had to say goes
};

// The port layer on the window's port map (or the test's), after saying on standard error
// which "Ports" entries cannot be used (all but port's, which go to *unusable). port 0: every
// port; else that port alone, found without a scan of the devices when "Ports" names it.
std::shared_ptr<serial::PCommApi> PortMapLayer(const Context& ctx, int port = 0,
                                               serial::UnusablePorts* unusable = nullptr);
// Sets up the line of an open port; false with the system's failure.
bool SetUpLine(serial::PCommApi& api, int port, const LineSettings& line,
               serial::PortFailure* failure);

// Where a run leaves the reads it left unanswered on a port for the next run (OwedFile); the
// program sets it, tests leave it empty: nowhere.
void SetOwedDir(std::string dir);

// Every frame on standard error with --verbose; none without.
Trace MakeTrace(const Context& ctx);

}  // namespace cli
