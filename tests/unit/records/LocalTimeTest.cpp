// The rows' times without Qt, checked against QDateTime in zones that shift by whole hours,
// by half and three quarters of one, south of the equator, and across both changes of summer
// time, including the hour that is shown twice.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>

#include <gtest/gtest.h>

#include "LocalTime.h"
#include "TimeOracle.h"

namespace {

std::int64_t Utc(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

TEST(LocalTime, EveryTextIsQtsInEveryZone) {
    const char* zones[] = {
        "UTC",
        "Europe/Berlin",
        "America/St_Johns",            // -03:30, -02:30 in summer
        "Asia/Kathmandu",              // +05:45
        "Australia/Sydney",            // summer from October to April
        "Pacific/Chatham",             // +12:45, +13:45 in summer
        "CET-1CEST,M3.5.0,M10.5.0/3",  // a rule without the zone files
        "<-0330>3:30<-0230>,M3.2.0,M11.1.0",
    };
    const std::int64_t instants[] = {
        0,
        -1,                                // 1969-12-31T23:59:59.999Z
        Utc(2026, 3, 29, 0, 59, 59, 999),  // Berlin: the last of winter
        Utc(2026, 3, 29, 1, 0, 0, 0),      //   02:00 becomes 03:00
        Utc(2026, 10, 25, 0, 30, 0, 125),  //   02:30 in summer ...
        Utc(2026, 10, 25, 1, 30, 0, 125),  //   ... and again in winter
        Utc(2026, 3, 8, 5, 29, 59, 999),   // St. John's: just before summer
        Utc(2026, 3, 8, 5, 30, 0, 0),
        Utc(2026, 11, 1, 3, 30, 0, 0),     //   and back
        Utc(2026, 4, 4, 15, 59, 59, 999),  // Sydney: the end of summer
        Utc(2026, 4, 4, 16, 0, 0, 0),
        Utc(2026, 10, 3, 16, 0, 0, 0),       //   its start
        Utc(2026, 12, 31, 23, 59, 59, 999),  // a new year east and west of Greenwich
        Utc(2028, 2, 29, 12, 0, 0, 1),       // a leap day
        Utc(2040, 6, 1, 8, 15, 30, 500),     // past a 32-bit time_t
        Utc(1975, 1, 1, 0, 0, 0, 0),
    };
    for (const char* tz : zones) {
        const ScopedTz zone(tz);
        for (const std::int64_t ms : instants)
            ExpectQtsTexts(ms, std::string(tz) + " at " + std::to_string(ms));
    }
}

TEST(LocalTime, OffsetsAreWrittenAsTheyShouldBe) {
    // Qt's own texts above could share a fault with ours; these are known.
    const std::int64_t summer = Utc(2026, 7, 1, 12, 0, 0, 7);
    const struct {
        const char* tz;
        const char* text;
    } cases[] = {
        {"UTC", "2026-07-01T12:00:00.007+00:00"},
        {"Europe/Berlin", "2026-07-01T14:00:00.007+02:00"},
        {"America/St_Johns", "2026-07-01T09:30:00.007-02:30"},
        {"Asia/Kathmandu", "2026-07-01T17:45:00.007+05:45"},
        {"Australia/Sydney", "2026-07-01T22:00:00.007+10:00"},
    };
    for (const auto& c : cases) {
        const ScopedTz zone(c.tz);
        EXPECT_EQ(records::LocalTimestamp(summer), c.text) << c.tz;
    }
    EXPECT_EQ(records::UtcTimestamp(-1), "1969-12-31T23:59:59.999Z");
}

TEST(LocalTime, NowAndAFilesTimeAreTheSystemsWallClock) {
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t now = records::NowMs();
    EXPECT_LE(before, now);
    EXPECT_LE(now, QDateTime::currentMSecsSinceEpoch());

    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/log.csv";
    std::ofstream(path) << "h\n";
    const timespec times[2] = {{0, UTIME_OMIT}, {1'790'000'000, 250'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(records::ModifiedMs(path), 1'790'000'000'250);
    EXPECT_EQ(records::ModifiedMs(path),
              QFileInfo(QString::fromStdString(path)).lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(records::ModifiedMs(path + ".none"), std::nullopt);
}

}  // namespace
