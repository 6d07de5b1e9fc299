#include "PortLayer.h"

#include <utility>

namespace serial {

namespace {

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

PortLayer::~PortLayer() {
    // The backends close what they still hold.
    routes_.clear();
    backends_.clear();
}

const PortPaths& PortLayer::Map() {
    if (!map_)
        map_ = BuildPortMap();
    return *map_;
}

void PortLayer::Build() {
    if (built_)
        return;
    built_ = true;
    std::map<std::string, PortPaths> groups;
    for (const auto& [port, entry] : Map()) groups[EntryScheme(entry)][port] = entry;
    for (const auto& [scheme, entries] : groups) {
        std::unique_ptr<PCommApi> api;
        if (scheme.empty()) {
            api = MakeLocalBackend(entries);
        } else if (auto it = Registry().find(scheme); it != Registry().end()) {
            api = it->second(entries);
        }
        if (!api) {
            for (const auto& [port, entry] : entries)
                unrouted_[port] = {PortError::Other, "", PortFault::NoBackend, entry};
            continue;
        }
        for (const auto& [port, entry] : entries) routes_[port] = api.get();
        backends_.push_back(std::move(api));
    }
}

PCommApi* PortLayer::Route(int port) {
    Build();
    auto it = routes_.find(port);
    if (it != routes_.end())
        return it->second;
    if (!unrouted_.count(port))
        unrouted_[port] = {PortError::Gone, "", PortFault::NoEntry};
    return nullptr;
}

int PortLayer::sio_open(int port) {
    PCommApi* api = Route(port);
    return api ? api->sio_open(port) : SIO_BADPORT;
}

int PortLayer::sio_close(int port) {
    PCommApi* api = Route(port);
    return api ? api->sio_close(port) : SIO_BADPORT;
}

int PortLayer::sio_ioctl(int port, int baud, int mode) {
    PCommApi* api = Route(port);
    return api ? api->sio_ioctl(port, baud, mode) : SIO_BADPORT;
}

int PortLayer::sio_flowctrl(int port, int mode) {
    PCommApi* api = Route(port);
    return api ? api->sio_flowctrl(port, mode) : SIO_BADPORT;
}

int PortLayer::sio_DTR(int port, int mode) {
    PCommApi* api = Route(port);
    return api ? api->sio_DTR(port, mode) : SIO_BADPORT;
}

int PortLayer::sio_RTS(int port, int mode) {
    PCommApi* api = Route(port);
    return api ? api->sio_RTS(port, mode) : SIO_BADPORT;
}

long PortLayer::sio_getbaud(int port) {
    PCommApi* api = Route(port);
    return api ? api->sio_getbaud(port) : long{SIO_BADPORT};
}

int PortLayer::sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) {
    PCommApi* api = Route(port);
    return api ? api->sio_GetWriteTimeouts(port, TotalTimeouts) : SIO_BADPORT;
}

int PortLayer::sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) {
    PCommApi* api = Route(port);
    return api ? api->sio_SetWriteTimeouts(port, TotalTimeouts) : SIO_BADPORT;
}

int PortLayer::sio_write(int port, const std::uint8_t* buf, int len) {
    PCommApi* api = Route(port);
    return api ? api->sio_write(port, buf, len) : SIO_BADPORT;
}

int PortLayer::sio_read(int port, std::uint8_t* buf, int len) {
    PCommApi* api = Route(port);
    return api ? api->sio_read(port, buf, len) : SIO_BADPORT;
}

int PortLayer::sio_flush(int port, int func) {
    PCommApi* api = Route(port);
    return api ? api->sio_flush(port, func) : SIO_BADPORT;
}

int PortLayer::sio_wait(int port, int timeoutMs) {
    PCommApi* api = Route(port);
    return api ? api->sio_wait(port, timeoutMs) : SIO_BADPORT;
}

PortFailure PortLayer::sio_failure(int port) {
    PCommApi* api = Route(port);
    return api ? api->sio_failure(port) : unrouted_[port];
}

std::string PortLayer::sio_portpath(int port) {
    const auto& map = Map();
    auto it = map.find(port);
    return it == map.end() ? std::string() : it->second;
}

}  // namespace serial
