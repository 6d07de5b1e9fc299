#pragma once
// What a run leaves owed on a port, kept for the next run on the same port: a velta started
// right after another left a read unanswered must not take that read's late reply for its
// own. One small file per port under the user's cache folder, named by the port's entry and,
// for a device, the time its node was made (a new adapter or terminal owes nothing).

#include <string>
#include <vector>

#include "Transaction.h"

namespace cli {

// The file for device under dir; empty when dir is.
std::string OwedPath(const std::string& dir, const std::string& device);
// What is still owed, on the clock of nowUs (entries that can be no later are left out).
std::vector<LineState::Owed> LoadOwed(const std::string& path, std::int64_t nowUs);
// Keeps owed for the next run; removes the file when nothing is owed.
void SaveOwed(const std::string& path, const std::vector<LineState::Owed>& owed,
              std::int64_t nowUs);

}  // namespace cli
