/*
 * Builds a watch log's header and rows, whose columns match by position alone: a row needs exactly
 * one value per key, in the order the header was given them.
 */
#include "WatchLog.h"

#include "Csv.h"

namespace records {

std::string WatchHeader(const std::vector<std::string>& keys) {
    std::string header = "time,station";
    for (const auto& key : keys) header += "," + CsvField(key);
    return header + ",status";
}

std::string WatchRow(const std::string& time, int station, const std::vector<std::string>& values,
                     const std::string& status) {
    std::string row = CsvField(time) + "," + std::to_string(station);
    for (const auto& v : values) row += "," + CsvField(v);
    return row + "," + CsvField(status);
}

}  // namespace records
