#pragma once
// The reply-latency run that the Linux and the Windows benchmark share: clicks the temperature
// Read on COM1 (already mapped to a module answering 25.0 at 9600 baud, station 1) and splits
// each read into the parts the design sets. Returns 0, or 2 when a read was lost.

#include <string>

namespace bench {

int RunReplyLatency(int reads, const std::string& label);

}  // namespace bench
