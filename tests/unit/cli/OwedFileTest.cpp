// The reads a run leaves owed on a port, as the next run reads them back: only what can still
// come, and nothing from a file that is not ours.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "OwedFile.h"

namespace {

using cli::LineState;

TEST(OwedFile, TheNextRunOwesWhatCanStillComeAndNothingElse) {
    QTemporaryDir dir;
    const std::string path = cli::OwedPath(dir.path().toStdString(), "tcp://127.0.0.1:4001");
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path, cli::OwedPath(dir.path().toStdString(), "tcp://127.0.0.1:4002"));
    EXPECT_TRUE(cli::OwedPath("", "tcp://127.0.0.1:4001").empty());

    // This run's clock and the next one's differ: the times are kept as time left.
    const std::int64_t now = 1000000000;
    cli::SaveOwed(path, {{1, 7, now - 200000, now + 4800000}, {2, 9, now - 9000000, now - 1}}, now);
    const auto owed = cli::LoadOwed(path, 50000000);
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_EQ(owed[0].station, 1);
    EXPECT_EQ(owed[0].size, 7u);
    EXPECT_NEAR(static_cast<double>(owed[0].untilUs), 50000000 + 4800000, 100000);
    EXPECT_NEAR(static_cast<double>(owed[0].sentUs), 50000000 - 200000, 100000);

    // Nothing owed: no file left behind.
    cli::SaveOwed(path, {}, now);
    EXPECT_FALSE(std::ifstream(path).good());

    // Lines that are not of this shape are nobody's.
    std::ofstream(path) << "garbage\n1 7 x y\n300 7 0 99999999999999999\n1 3 0 "
                           "99999999999999999\n\xff\xfe\n";
    EXPECT_TRUE(cli::LoadOwed(path, now).empty());
}

}  // namespace
