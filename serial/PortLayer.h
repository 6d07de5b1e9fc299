#pragma once
// The port layer in force: the table of ports, each open port a device of the backend of its
// entry, and the sio_* face over them. A device path goes to the local backend (termios, or
// Win32 on Windows); "scheme://..." to the backend registered for that scheme (the remote
// ports).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PComm.h"
#include "PortDevice.h"
#include "PortMap.h"

namespace serial {

using BackendFactory = std::function<std::unique_ptr<PortBackend>()>;

// "tcp" for "tcp://host:port"; "" for anything else (a device path).
std::string EntryScheme(const std::string& entry);
// Makes entries "scheme://..." valid in the port map and routes them to the backend that
// make builds. Register before the port map is built; a later registration replaces.
void RegisterBackend(const std::string& scheme, BackendFactory make);
bool HasBackend(const std::string& scheme);
// The backend for device paths on this platform (chosen by the build).
std::unique_ptr<PortBackend> MakeLocalBackend();
// The remote backends this build carries, by scheme, registered before anything else.
std::vector<std::pair<std::string, BackendFactory>> BuiltInRemoteBackends();

class PortLayer : public PCommApi {
public:
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

    // The map of the running program (settings and detection), built on first use.
    PortLayer();
    explicit PortLayer(PortPaths map);
    // Every entry, of whatever form, opened by one backend (map: nullopt for the running
    // program's).
    PortLayer(std::optional<PortPaths> map, std::unique_ptr<PortBackend> every);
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
    struct OpenPort {
        std::unique_ptr<PortDevice> device;
        std::uint32_t writeTimeout = kDefaultWriteTimeoutMs;
        // A refusal of the layer's own (a second open) until the next call on the device.
        std::optional<PortFailure> refused;
    };

    // The backend of an entry's form, built on first use; nullptr when the build has none.
    PortBackend* BackendFor(const std::string& entry);
    // call on the device of an open port; SIO_BADPORT when the port is not open.
    template <class Call>
    int OnDevice(int port, Call call);

    std::optional<PortPaths> map_;
    std::unique_ptr<PortBackend> every_;
    std::map<std::string, std::unique_ptr<PortBackend>> backends_;
    std::map<int, OpenPort> open_;
    // The last failure of a port that is not open (its open's, or its last before the close).
    std::map<int, PortFailure> failures_;
};

}  // namespace serial
