#pragma once
// Time in tests: the texts the window and velta wrote from QDateTime, the oracle of the plain
// local-time room (records/LocalTime), and a zone set through TZ for one test's life.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "LocalTime.h"

inline std::string QtTimestamp(const QDateTime& when) {
    const int minutes = std::abs(when.offsetFromUtc()) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() +
           QStringLiteral("%1%2:%3")
               .arg(when.offsetFromUtc() < 0 ? '-' : '+')
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'))
               .toStdString();
}

// Each text of the instant ms is Qt's, in the zone set now; at names the case.
inline void ExpectQtsTexts(std::int64_t ms, const std::string& at) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    EXPECT_EQ(records::LocalTimestamp(ms), QtTimestamp(local)) << at;
    EXPECT_EQ(records::UtcTimestamp(ms), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                             .toStdString())
        << at;
    EXPECT_EQ(records::DateText(records::LocalDay(ms)),
              local.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString())
        << at;
    EXPECT_EQ(records::LocalFileStamp(ms),
              local.toString(QStringLiteral("yyyy-MM-ddTHHmmss")).toStdString())
        << at;
}

#ifndef _WIN32
// Sets TZ and puts the one before back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> old_;
};
#endif
