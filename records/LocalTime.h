#pragma once
// Wall-clock time as the records write it: an instant is milliseconds since 1970-01-01 UTC,
// shown in the machine's local time (TZ and the system's zone files on POSIX, the C runtime's
// zone on Windows) or in UTC. Plain C++, so that velta needs no Qt to date a row.

#include <cstdint>
#include <optional>
#include <string>

namespace records {

// Now, on the wall clock.
std::int64_t NowMs();

// A calendar day.
struct Date {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

// The local day of the instant.
Date LocalDay(std::int64_t ms);
// "2026-12-31"
std::string DateText(const Date& date);

// ISO 8601, local time with its offset: "2026-12-31T09:30:00.125+01:00".
std::string LocalTimestamp(std::int64_t ms);
std::string LocalTimestamp();  // now
// ISO 8601 in UTC: "2026-12-31T08:30:00.125Z".
std::string UtcTimestamp(std::int64_t ms);
// Local time in a file name's stamp: "2026-12-31T093000".
std::string LocalFileStamp(std::int64_t ms);

// When the file at path (a link followed) was last written; none when it cannot be told.
// The path is the system's bytes (UTF-8 on Windows).
std::optional<std::int64_t> ModifiedMs(const std::string& path);

}  // namespace records
