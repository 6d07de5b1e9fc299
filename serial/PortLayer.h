#pragma once
// The port layer in force: one backend per kind of port entry, each built from the entries
// it serves, and every call for port n sent to the backend of n's entry. A device path goes
// to the local backend (termios, or Win32 on Windows); "scheme://..." to the backend
// registered for that scheme (the remote ports).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PComm.h"
#include "PortMap.h"

namespace serial {

using BackendFactory = std::function<std::unique_ptr<PCommApi>(const PortPaths& entries)>;

// "tcp" for "tcp://host:port"; "" for anything else (a device path).
std::string EntryScheme(const std::string& entry);
// Makes entries "scheme://..." valid in the port map and routes them to the backend that
// make builds. Register before the port map is built; a later registration replaces.
void RegisterBackend(const std::string& scheme, BackendFactory make);
bool HasBackend(const std::string& scheme);
// The backend for device paths on this platform (chosen by the build).
std::unique_ptr<PCommApi> MakeLocalBackend(const PortPaths& entries);
// The remote backends this build carries, by scheme, registered before anything else
// (chosen by the build: tcp and rfc2217 where there are POSIX sockets).
std::vector<std::pair<std::string, BackendFactory>> BuiltInRemoteBackends();

class PortLayer : public PCommApi {
public:
    // The map of the running program (settings and detection), built on first use.
    PortLayer();
    explicit PortLayer(PortPaths map);
    ~PortLayer() override;
    PortLayer(const PortLayer&) = delete;
    PortLayer& operator=(const PortLayer&) = delete;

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

    const PortPaths& Map();

private:
    void Build();
    // The backend serving port, or nullptr after noting why there is none.
    PCommApi* Route(int port);

    std::optional<PortPaths> map_;
    bool built_ = false;
    std::vector<std::unique_ptr<PCommApi>> backends_;
    std::map<int, PCommApi*> routes_;
    std::map<int, PortFailure> unrouted_;
};

}  // namespace serial
