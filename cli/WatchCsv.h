#pragma once
// The columns and rows of a watch log: `time,station,<one column per key>,status`. Plain
// strings and Qt Core only, so that the window can write the same file as `velta watch --csv`.

#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

namespace cli {

// ISO 8601, local time with its offset: 2026-12-31T09:30:00.125+01:00.
std::string LocalTimestamp(const QDateTime& when);
std::string LocalTimestamp();  // now

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& s);

// "time,station,temperature,humidity,status"
std::string WatchHeader(const std::vector<std::string>& keys);
// One reading of one station. values: one text per key, empty where there is none; status:
// empty for a good row, else why values are missing ("no answer", "port error: ...").
std::string WatchRow(const std::string& time, int station, const std::vector<std::string>& values,
                     const std::string& status);

// The first line of an existing log when it is not `header`, so that a file with other
// columns is refused untouched; empty when the file is new, empty, or has these columns.
std::string OtherColumns(const QString& path, const std::string& header);

}  // namespace cli
