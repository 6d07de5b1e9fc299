#include <climits>
#include <cstdlib>

#include "Running.h"

namespace toolkit {

void MarkRunning() {}

std::string ProgramFile() {
    // The link's target with every link and "." resolved, as Qt's canonical path is.
    char path[PATH_MAX];
    return realpath("/proc/self/exe", path) ? path : "";
}

}  // namespace toolkit
