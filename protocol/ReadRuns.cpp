/*
 * Sorts the given registers, merges repeats and cuts them into reads of neighbours, while each run
 * keeps the list places it serves.
 */
#include "ReadRuns.h"

#include <algorithm>
#include <map>

namespace ReadRuns {

std::vector<Run> Group(const std::vector<std::uint16_t>& registers, std::uint16_t most) {
    std::map<std::uint16_t, std::vector<std::size_t>> byRegister;
    for (std::size_t i = 0; i < registers.size(); ++i) byRegister[registers[i]].push_back(i);
    // Registers 4, 5, 1, 4 give the runs 1 and 4-5; the second holds places 0, 1 and 3, so it is
    // asked first.
    std::vector<Run> runs;
    for (const auto& [reg, at] : byRegister) {
        if (runs.empty() || runs.back().first + runs.back().count != reg ||
            runs.back().count == most)
            runs.push_back({reg, 0, {}});
        runs.back().count++;
        runs.back().asked.insert(runs.back().asked.end(), at.begin(), at.end());
    }
    for (Run& run : runs) std::sort(run.asked.begin(), run.asked.end());
    // Asked in the order the registers were given: each place is in one run only.
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.asked.front() < b.asked.front(); });
    return runs;
}

}  // namespace ReadRuns
