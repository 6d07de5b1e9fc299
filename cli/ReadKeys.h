#pragma once
// Reading the keys of one station, a run of neighbouring registers in one request.

#include <optional>
#include <vector>

#include "Parameters.h"
#include "Transaction.h"

namespace cli {

// A request that met a line with nothing on it.
bool Silent(const Exchange& ex);
// Reads the keys of one station: each run of neighbouring registers with one request, a run
// the module refuses key by key from then on (for this port and station). Stops after the
// first request that met silence or a port error, whose first key carries it: a missing
// module costs one time-out, not one per key. One entry per row; none for a row not asked.
std::vector<std::optional<Exchange>> ReadKeys(Transaction& t,
                                              const std::vector<const Parameters::Row*>& rows,
                                              int station);

}  // namespace cli
