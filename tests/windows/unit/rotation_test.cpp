// The CSV log's rotation on the Windows file layer, its rows synced each as written and behind
// the writer as velta serve writes them: Windows renames no file that is still open anywhere.
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "RotatingLog.h"

namespace {

TEST(RotatingLogWin, TheFullFileIsRenamedWhetherItsRowsAreSyncedAsWrittenOrBehind) {
    using std::chrono::microseconds;
    for (const std::optional<microseconds> behind :
         {std::optional<microseconds>(), std::optional<microseconds>(microseconds(0)),
          std::optional<microseconds>(std::chrono::seconds(1))}) {
        SCOPED_TRACE(behind ? std::to_string(behind->count()) + " us behind" : "as written");
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/hall1.csv";
        records::RotatingLog log(path, "h", {records::Rotation::By::Size, 20}, behind);
        std::string error, note;
        ASSERT_TRUE(log.Open(&error)) << error;
        const std::int64_t when = QDateTime(QDate(2026, 12, 31), QTime(9, 30)).toMSecsSinceEpoch();
        for (const char* row : {"row-1111", "row-2222", "row-3333"}) {
            ASSERT_TRUE(log.Append(row, when, &error, &note)) << error;
            EXPECT_EQ(note, "");
        }
        log.Close();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << note;
    }
}

}  // namespace
