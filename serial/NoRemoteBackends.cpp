// A build without the socket backend: remote entries find no backend and are ignored.
#include "PortLayer.h"

namespace serial {

std::vector<std::pair<std::string, BackendFactory>> BuiltInRemoteBackends() {
    return {};
}

}  // namespace serial
