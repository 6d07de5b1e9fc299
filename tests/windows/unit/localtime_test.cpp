// The rows' local time on Windows comes from the C runtime's zone, as Qt's does: the same text
// for the zone Wine gives and for a zone with summer time set through TZ.
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "LocalTime.h"
#include "TimeOracle.h"

namespace {

TEST(LocalTimeWin, TheTextsAreQtsInTheSystemsZoneAndInOneSetByTz) {
    const std::int64_t instants[] = {
        QDateTime(QDate(2026, 1, 15), QTime(12, 0, 0, 125), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2026, 7, 15), QTime(23, 30, 0, 999), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 1), Qt::UTC).toMSecsSinceEpoch(),
        records::NowMs(),
    };
    for (const char* tz : {"", "TZ=EST5EDT", "TZ=NST3:30NDT"}) {
        if (*tz) {
            _putenv(tz);
            _tzset();
        }
        for (const std::int64_t ms : instants)
            ExpectQtsTexts(ms, std::string(*tz ? tz : "system") + " at " + std::to_string(ms));
    }
    _putenv("TZ=");
    _tzset();
}

TEST(LocalTimeWin, AFilesTimeIsQts) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/温度.csv");
    std::ofstream(path.toStdWString().c_str()) << "h\n";
    const auto ms = records::ModifiedMs(path.toStdString());
    ASSERT_TRUE(ms);
    EXPECT_EQ(*ms, QFileInfo(path).lastModified().toMSecsSinceEpoch());
    EXPECT_FALSE(records::ModifiedMs(path.toStdString() + ".none"));
}

}  // namespace
