#include "WatchLog.h"

#include <cstdio>
#include <cstdlib>

#include "Csv.h"

namespace records {

std::string LocalTimestamp(const QDateTime& when) {
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
}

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
