#pragma once
// Files of CSV rows (the provisioning report, the watch log) that only ever hold whole rows:
// a row that cannot be written (a full disk) is cut off again instead of being left half
// written for the next run to append onto.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace cli {

// Appends line and a line break to f (opened to append) and has it on the disk. On failure
// the file is cut back to where it ended, and errno says why.
bool AppendLine(std::FILE* f, const std::string& line);

// Replaces the file's last row, which starts at offset from and reads previous, with line.
// On failure the file is cut back to from and previous written again, and errno says why.
bool ReplaceLastLine(std::FILE* f, std::int64_t from, const std::string& previous,
                     const std::string& line);

// Says on err that path could not be written (why, from errno as it was) and that it ends at
// its last whole row, and gives the row that is not in it, so that nothing is lost.
void SayRowNotWritten(std::ostream& err, const std::string& path, int errnum,
                      const std::string& line);

}  // namespace cli
