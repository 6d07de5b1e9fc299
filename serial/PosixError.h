#pragma once
// errno to PortFailure, for the backends that work on POSIX calls.

#include "PortError.h"

namespace serial {

// err 0 gives kind None with no text.
PortFailure PosixFailure(int err);

}  // namespace serial
