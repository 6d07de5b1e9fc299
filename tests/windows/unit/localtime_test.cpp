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

namespace {

std::string QtTimestamp(const QDateTime& when) {
    const int minutes = std::abs(when.offsetFromUtc()) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() +
           QStringLiteral("%1%2:%3")
               .arg(when.offsetFromUtc() < 0 ? '-' : '+')
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'))
               .toStdString();
}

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
        for (const std::int64_t ms : instants) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
            const std::string at = std::string(*tz ? tz : "system") + " at " + std::to_string(ms);
            EXPECT_EQ(records::LocalTimestamp(ms), QtTimestamp(local)) << at;
            EXPECT_EQ(records::DateText(records::LocalDay(ms)),
                      local.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString())
                << at;
            EXPECT_EQ(records::LocalFileStamp(ms),
                      local.toString(QStringLiteral("yyyy-MM-ddTHHmmss")).toStdString())
                << at;
            EXPECT_EQ(records::UtcTimestamp(ms),
                      QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                          .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                          .toStdString())
                << at;
        }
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
