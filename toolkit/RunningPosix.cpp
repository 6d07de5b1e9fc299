#include "Running.h"

namespace toolkit {

void MarkRunning() {}

}  // namespace toolkit
