/*
 * Adds or replaces the last row of a file and syncs it to disk, cutting the file back when a write
 * fails so that no partial row stays.
 */
#include "RowFile.h"

#include <cerrno>
#include <cstring>

#include "Platform.h"

namespace cli {
namespace {

bool WriteAndSync(std::FILE* f, const std::string& text) {
    return WriteAtEnd(f, text) && SyncToDisk(f);
}

}  // namespace

bool AppendLine(std::FILE* f, const std::string& line) {
    const std::int64_t end = FileSize(f);
    if (end < 0)
        return false;
    if (WriteAndSync(f, line + "\n"))
        return true;
    // CutFile and SyncToDisk may set errno themselves, so the cause of the failed write is kept
    // and put back for the caller.
    const int why = errno;
    CutFile(f, end);
    SyncToDisk(f);
    errno = why;
    return false;
}

bool ReplaceLastLine(std::FILE* f, std::int64_t from, const std::string& previous,
                     const std::string& line) {
    if (CutFile(f, from) && WriteAndSync(f, line + "\n"))
        return true;
    const int why = errno;
    // The shorter row it held fits in the room the longer one was refused.
    CutFile(f, from);
    // If even the old row cannot be written back, the file is cut before it rather than left with
    // part of it.
    if (!WriteAndSync(f, previous + "\n"))
        CutFile(f, from);
    errno = why;
    return false;
}

void SayRowNotWritten(std::ostream& err, const std::string& path, int errnum,
                      const std::string& line) {
    err << "velta: cannot write " << path << ": " << std::strerror(errnum)
        << "; it ends at its last whole row. The row that is not in it:\n"
        << line << "\n";
    err.flush();
}

}  // namespace cli
