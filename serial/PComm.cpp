/*
 * Hands out one shared port API, building a PortLayer on first use unless SetPComm has installed
 * another.
 */
#include "PComm.h"

#include "PortLayer.h"

namespace serial {

namespace {
std::shared_ptr<PCommApi>& Installed() {
    static std::shared_ptr<PCommApi> api;
    return api;
}
}  // namespace

std::shared_ptr<PCommApi> SharedPComm() {
    auto& api = Installed();
    if (!api)
        api = std::make_shared<PortLayer>();
    return api;
}

// The reference stays valid only while the API remains installed or is shared elsewhere.
PCommApi& PComm() {
    return *SharedPComm();
}

void SetPComm(std::shared_ptr<PCommApi> api) {
    Installed() = std::move(api);
}

}  // namespace serial
