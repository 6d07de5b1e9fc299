#include "LocalTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "FileOps.h"

namespace records {
namespace {

constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 and back, on the proleptic Gregorian calendar (H. Hinnant's
// algorithms), so that UTC needs no C library and local fields give their offset.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Date CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

struct Fields {
    Date date;
    int hour = 0, minute = 0, second = 0, ms = 0;
    int offsetS = 0;  // local time minus UTC
};

Fields UtcFields(std::int64_t ms) {
    const std::int64_t s = FloorDiv(ms, 1000);
    const std::int64_t days = FloorDiv(s, 86400);
    const auto inDay = static_cast<int>(s - days * 86400);
    return {CivilFromDays(days),
            inDay / 3600,
            inDay / 60 % 60,
            inDay % 60,
            static_cast<int>(ms - s * 1000),
            0};
}

Fields LocalFields(std::int64_t ms) {
    const std::int64_t s = FloorDiv(ms, 1000);
    const auto t = static_cast<std::time_t>(s);
    std::tm tm{};
    // Read TZ again each time, as the window's clock does: a service outlives a change of it.
#ifdef _WIN32
    _tzset();
    const bool ok = _localtime64_s(&tm, &t) == 0;
#else
    tzset();
    const bool ok = localtime_r(&t, &tm) != nullptr;
#endif
    if (!ok)
        return UtcFields(ms);  // beyond what the system's zone covers
    Fields f{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
             tm.tm_hour,
             tm.tm_min,
             tm.tm_sec,
             static_cast<int>(ms - s * 1000),
             0};
    const std::int64_t local = DaysFromCivil(f.date.year, static_cast<unsigned>(f.date.month),
                                             static_cast<unsigned>(f.date.day)) *
                                   86400 +
                               f.hour * 3600 + f.minute * 60 + f.second;
    f.offsetS = static_cast<int>(local - s);
    return f;
}

// "2026-12-31T09:30:00.125"
std::string IsoText(const Fields& f) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.date.year, f.date.month,
                  f.date.day, f.hour, f.minute, f.second, f.ms);
    return buf;
}

}  // namespace

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Date LocalDay(std::int64_t ms) {
    return LocalFields(ms).date;
}

std::string DateText(const Date& date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buf;
}

std::string LocalTimestamp(std::int64_t ms) {
    const Fields f = LocalFields(ms);
    // Whole minutes of the offset, as ISO 8601 writes it.
    const int minutes = std::abs(f.offsetS) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", f.offsetS < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return IsoText(f) + zone;
}

std::string LocalTimestamp() {
    return LocalTimestamp(NowMs());
}

std::string UtcTimestamp(std::int64_t ms) {
    return IsoText(UtcFields(ms)) + "Z";
}

std::string LocalFileStamp(std::int64_t ms) {
    const Fields f = LocalFields(ms);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%sT%02d%02d%02d", DateText(f.date).c_str(), f.hour, f.minute,
                  f.second);
    return buf;
}

std::optional<std::int64_t> ModifiedMs(const std::string& path) {
    if (const auto info = fileops::Stat(path))
        return info->modifiedMs;
    return std::nullopt;
}

}  // namespace records
