#pragma once
// The CSV of every record file: fields quoted only where they must be.

#include <string>
#include <vector>

namespace records {

// A field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& s);
// The fields joined into one line, each as CsvField writes it.
std::string CsvLine(const std::vector<std::string>& fields);
// The fields of one line; quoted fields may hold separators and doubled quotes.
std::vector<std::string> SplitCsv(const std::string& line);

}  // namespace records
