#pragma once
// The columns and rows of a watch log: `time,station,<one column per key>,status`, written by
// `velta watch --csv`, the trend window and the service alike.

#include <string>
#include <vector>

#include "LocalTime.h"

namespace records {

// "time,station,temperature,humidity,status"
std::string WatchHeader(const std::vector<std::string>& keys);
// One reading of one station. values: one text per key, empty where there is none; status:
// empty for a good row, else why values are missing (records::StatusText).
std::string WatchRow(const std::string& time, int station, const std::vector<std::string>& values,
                     const std::string& status);

}  // namespace records
