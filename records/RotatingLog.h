#pragma once
// A watch log that a service keeps for months: whole rows only (RowFile), rotated by day or by
// size, and begun again when logrotate or a person moved it away (at the next row, or when
// told, for SIGHUP).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LocalTime.h"
#include "RowFile.h"
#include "Syncer.h"

namespace records {

struct Rotation {
    enum class By { Never, Day, Size } by = By::Never;
    std::int64_t maxBytes = 0;  // By::Size
};

class RotatingLog {
public:
    // syncBehind: each row is written at once, in one piece, and put on the disk from a
    // thread of the log's own within that bound, so a busy disk never holds the writer (a
    // power loss may cost the rows of the bound); none: each row synced before Append returns.
    RotatingLog(std::string path, std::string header, Rotation rotation,
                std::optional<std::chrono::microseconds> syncBehind = std::nullopt);

    // Opens (or makes) the file; false with the message (a file with other columns is
    // refused untouched).
    bool Open(std::string* error);
    // Appends one row taken at whenMs (since 1970 UTC), rotating first when it is due. False with
    // the message: the file then ends at its last whole row. A rotation that failed is said in
    // *note and the row goes to the file as it is.
    bool Append(const std::string& row, std::int64_t whenMs, std::string* error, std::string* note);
    // Closes and opens the path again; a failure is said at the next row.
    void Reopen();
    // Every row on the disk, and the file closed.
    void Close();
    const std::string& Path() const { return path_; }
    // The name the file gets when it is rotated at whenMs: hall1.csv becomes hall1-2026-12-30.csv
    // (by day: the day of its rows) or hall1-2026-12-31T093000.csv (by size), with -2, -3 ...
    // when that is taken.
    std::string RotatedName(std::int64_t whenMs) const;

private:
    std::string path_, header_;
    Rotation rotation_;
    std::unique_ptr<Syncer> syncer_;  // declared before the file it syncs, so it outlives it
    RowFile file_;
    std::optional<Date> day_;  // of the rows in the file, local
};

}  // namespace records
