#include "PComm.h"

#include "TermiosPComm.h"

namespace serial {

namespace {
std::shared_ptr<PCommApi>& Installed() {
    static std::shared_ptr<PCommApi> api;
    return api;
}
}  // namespace

PCommApi& PComm() {
    auto& api = Installed();
    if (!api) api = std::make_shared<TermiosPComm>();
    return *api;
}

void SetPComm(std::shared_ptr<PCommApi> api) { Installed() = std::move(api); }

}  // namespace serial
