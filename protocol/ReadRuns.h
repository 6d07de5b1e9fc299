#pragma once
// Registers asked together: the registers given, grouped into runs of neighbours, so that each
// run is one read request. Pure, so it is tested by table.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ReplyDecoder.h"

namespace ReadRuns {

struct Run {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
    // The places in the list given of the registers the run holds, in the order given; a
    // register given twice is in its run twice but asked once.
    std::vector<std::size_t> asked;
};

// Each register once, in runs of neighbouring registers of at most most registers; the runs in
// the order their first register was given.
std::vector<Run> Group(const std::vector<std::uint16_t>& registers,
                       std::uint16_t most = Requests::kMaxReadCount);

}  // namespace ReadRuns
