/*
 * Builds the text of a watch log and compares an existing log's first line with the header wanted.
 * Header and rows send their texts through the same quoting, so a comma in a key or status stays
 * inside its column; neither ends the line, which is left to the caller.
 */
#include "WatchCsv.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace cli {

std::string LocalTimestamp(const QDateTime& when) {
    const int offset = when.offsetFromUtc();
    // The sign is taken off first and written once: -12600 s gives 210 minutes, hence "-03:30".
    const int minutes = std::abs(offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
}

std::string LocalTimestamp() {
    return LocalTimestamp(QDateTime::currentDateTime());
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    // A quote inside the field is doubled: a"b becomes "a""b".
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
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

std::string OtherColumns(const QString& path, const std::string& header) {
    QFile old(path);
    // A file that cannot be opened counts as one without other columns.
    if (!old.open(QIODevice::ReadOnly))
        return {};
    QByteArray first = old.readLine();
    if (first.endsWith('\n'))
        first.chop(1);
    const std::string line = first.toStdString();
    return line.empty() || line == header ? std::string() : line;
}

}  // namespace cli
