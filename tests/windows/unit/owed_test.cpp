// The reads a run leaves owed, on the Windows file layer: a folder not made yet and not ASCII,
// and a second save replacing the first whole.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "OwedFile.h"

namespace {

TEST(OwedFileWin, ASaveReplacesTheOneBeforeInAFolderMadeForIt) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/缓存/velta");
    const std::string path = cli::OwedPath(folder.toStdString(), "COM1");
    ASSERT_FALSE(path.empty());
    const std::int64_t now = 1000000000;
    cli::SaveOwed(path, {{1, 7, now, now + 4000000}, {2, 7, now, now + 4000000}}, now);
    cli::SaveOwed(path, {{3, 9, now, now + 4000000}}, now);
    const auto owed = cli::LoadOwed(path, now);
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_EQ(owed[0].station, 3);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    cli::SaveOwed(path, {}, now);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

}  // namespace
