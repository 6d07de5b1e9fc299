/*
 * Carries numbered port calls to devices. sio_open looks the number up in the map, picks a backend
 * by the scheme of the entry and keeps the device it gets in open_, where later calls find it
 * until sio_close. Failures sit in three places: the layer's own refusal beside an open device,
 * the device's last failure, and failures_ for ports that are not open. sio_failure reads them in
 * that order.
 */
#include "PortLayer.h"

#include <cerrno>
#include <utility>

#include "Global.h"

namespace serial {

namespace {

// The built-in backends go in while the static is initialized, so they are present before any
// lookup, and a later RegisterBackend for the same scheme replaces one.
std::map<std::string, BackendFactory>& Registry() {
    static std::map<std::string, BackendFactory> registry = [] {
        std::map<std::string, BackendFactory> builtIn;
        for (auto& [scheme, make] : BuiltInRemoteBackends()) builtIn[scheme] = std::move(make);
        return builtIn;
    }();
    return registry;
}

}  // namespace

std::string EntryScheme(const std::string& entry) {
    const auto colon = entry.find("://");
    if (colon == std::string::npos || colon == 0)
        return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = entry[i];
        const bool ok = (c >= 'a' && c <= 'z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return {};
    }
    return entry.substr(0, colon);
}

void RegisterBackend(const std::string& scheme, BackendFactory make) {
    Registry()[scheme] = std::move(make);
}

bool HasBackend(const std::string& scheme) {
    return Registry().count(scheme) != 0;
}

PortLayer::PortLayer() = default;

PortLayer::PortLayer(PortPaths map) : map_(std::move(map)) {}

PortLayer::PortLayer(std::optional<PortPaths> map, std::unique_ptr<PortBackend> every)
    : map_(std::move(map)), every_(std::move(every)) {}

PortLayer::~PortLayer() {
    // Devices close before the backends that made them go.
    open_.clear();
}

// Once built, the map is kept for the life of the object, so a device plugged in later gets no
// number.
const PortPaths& PortLayer::Map() {
    if (!map_)
        map_ = BuildPortMap();
    return *map_;
}

PortBackend* PortLayer::BackendFor(const std::string& entry) {
    if (every_)
        return every_.get();
    const std::string scheme = EntryScheme(entry);
    // A scheme without a factory leaves a null slot here. The null test looks it up again on the
    // next call, so a backend registered in between is still found.
    auto& backend = backends_[scheme];
    if (!backend) {
        if (scheme.empty()) {
            backend = MakeLocalBackend();
        } else if (auto it = Registry().find(scheme); it != Registry().end()) {
            backend = it->second();
        }
    }
    return backend.get();
}

template <class Call>
int PortLayer::OnDevice(int port, Call call) {
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_BADPORT;
    // A new call on the device outdates the layer's own refusal; with it cleared, sio_failure
    // reports the device again.
    it->second.refused.reset();
    return call(*it->second.device);
}

int PortLayer::sio_open(int port) {
    if (auto it = open_.find(port); it != open_.end()) {
        // The entry tells a front end whether a device or a remote port is meant.
        const auto& map = Map();
        const auto entry = map.find(port);
        PortFailure refused(PortError::Busy, "", PortFault::AlreadyOpen,
                            entry != map.end() ? entry->second : std::string());
        refused.code = EBUSY;
        // Kept beside the device and not in failures_, which sio_failure does not consult for an
        // open port. The device itself stays open and untouched.
        it->second.refused = refused;
        return SIO_OPENFAIL;
    }
    const auto& map = Map();
    auto it = map.find(port);
    if (it == map.end()) {
        failures_[port] = {PortError::Gone, "", PortFault::NoEntry};
        return SIO_BADPORT;
    }
    PortBackend* backend = BackendFor(it->second);
    if (!backend) {
        failures_[port] = {PortError::Other, "", PortFault::NoBackend, it->second};
        return SIO_BADPORT;
    }
    PortFailure failure;
    int result = SIO_OPENFAIL;
    auto device = backend->Open(port, it->second, &failure, &result);
    if (!device) {
        failures_[port] = std::move(failure);
        // A null device with a result of 0 or more would read as success, so it becomes
        // SIO_OPENFAIL.
        return result < 0 ? result : SIO_OPENFAIL;
    }
    failures_.erase(port);
    // The record is new on each open, so the write time-out starts again at 1000 ms.
    open_[port].device = std::move(device);
    return SIO_OK;
}

int PortLayer::sio_close(int port) {
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_BADPORT;
    // Copied before the erase destroys the device, so sio_failure can still answer after the
    // close.
    failures_[port] = it->second.device->Failure();
    open_.erase(it);
    return SIO_OK;
}

int PortLayer::sio_ioctl(int port, int baud, int mode) {
    // Decoded here once: every device takes the typed line.
    const std::optional<Line> line = LineOf(baud, mode);
    // Only an open port records the refusal. A closed one goes on to OnDevice, which returns
    // SIO_BADPORT without running the lambda, so an empty line is never dereferenced.
    if (auto it = open_.find(port); it != open_.end() && !line) {
        const auto& map = Map();
        const auto entry = map.find(port);
        PortFailure refused(PortError::BadSetting, "", PortFault::BadArgument,
                            entry != map.end() ? entry->second : std::string());
        refused.call = PortCall::Line;
        // A rate of the table and no stray bits: the parity field names none.
        if (Global::GetBaudRate(baud) > 0 && (mode & ~mode::kAll) == 0)
            refused.setting = LineSetting::Parity;
        it->second.refused = refused;
        return SIO_BADPARM;
    }
    return OnDevice(port, [&](PortDevice& d) { return d.SetLine(*line); });
}

int PortLayer::sio_flowctrl(int port, int mode) {
    return OnDevice(port, [&](PortDevice& d) { return d.SetFlow(mode); });
}

int PortLayer::sio_DTR(int port, int mode) {
    return OnDevice(port, [&](PortDevice& d) { return d.SetDtr(mode); });
}

int PortLayer::sio_RTS(int port, int mode) {
    return OnDevice(port, [&](PortDevice& d) { return d.SetRts(mode); });
}

long PortLayer::sio_getbaud(int port) {
    // OnDevice returns an int, so the long rate comes out through the capture; the preset
    // SIO_BADPORT stands when the port is not open.
    long rate = SIO_BADPORT;
    OnDevice(port, [&](PortDevice& d) {
        rate = d.Rate();
        return 0;
    });
    return rate;
}

int PortLayer::sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) {
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_BADPORT;
    TotalTimeouts = it->second.writeTimeout;
    return SIO_OK;
}

int PortLayer::sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) {
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_BADPORT;
    it->second.writeTimeout = TotalTimeouts;
    return SIO_OK;
}

int PortLayer::sio_write(int port, const std::uint8_t* buf, int len) {
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_BADPORT;
    it->second.refused.reset();
    // Looks the port up itself instead of using OnDevice, because the time-out lives in the port's
    // record and not in the device.
    return it->second.device->Write(buf, len, it->second.writeTimeout);
}

int PortLayer::sio_read(int port, std::uint8_t* buf, int len) {
    return OnDevice(port, [&](PortDevice& d) { return d.Read(buf, len); });
}

int PortLayer::sio_flush(int port, int func) {
    return OnDevice(port, [&](PortDevice& d) { return d.Flush(func); });
}

int PortLayer::sio_wait(int port, int timeoutMs) {
    return OnDevice(port, [&](PortDevice& d) { return d.Wait(timeoutMs); });
}

PortFailure PortLayer::sio_failure(int port) {
    if (auto open = open_.find(port); open != open_.end())
        return open->second.refused ? *open->second.refused : open->second.device->Failure();
    auto it = failures_.find(port);
    return it == failures_.end() ? PortFailure{} : it->second;
}

std::string PortLayer::sio_portpath(int port) {
    const auto& map = Map();
    auto it = map.find(port);
    return it == map.end() ? std::string() : it->second;
}

}  // namespace serial
