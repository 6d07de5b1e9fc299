// The reads a run leaves owed on a port, as the next run reads them back: only what can still
// come, and nothing from a file that is not ours.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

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

TEST(OwedFile, EachPortKeepsTheNameItHadAndANewNodeGetsANewOne) {
    // The name is the first 20 hex digits of the SHA-1 of the entry, and for a device node the
    // time its node changed; keys around the hash's block of 64 bytes.
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string node = folder + "/ttyUSB0";
    std::ofstream(node) << "";
    std::vector<std::string> devices = {"x", "tcp://127.0.0.1:4001", "rfc2217://[::1]:2217", node};
    for (const std::size_t n : {55, 56, 63, 64, 119, 120, 200})
        devices.push_back("tcp://127.0.0.1:1/" + std::string(n - 18, 'a'));
    for (const std::string& device : devices) {
        QByteArray key = QByteArray::fromStdString(device);
        const QFileInfo info(QString::fromStdString(device));
        if (info.exists())
            key += "@" + QByteArray::number(info.metadataChangeTime().toMSecsSinceEpoch());
        const QByteArray name = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex();
        EXPECT_EQ(cli::OwedPath(folder, device), folder + "/owed-" + name.left(20).toStdString())
            << device;
    }
}

TEST(OwedFile, ItsLinesAreWholeInAFolderMadeForItAndAFifoIsNoFile) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/cache/velta/owed-1";
    const std::int64_t now = 1000000000;
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch() * 1000;
    cli::SaveOwed(path, {{1, 7, now - 200000, now + 4800000}, {247, 256, now, now + 1}}, now);
    const std::int64_t after = QDateTime::currentMSecsSinceEpoch() * 1000;
    std::ifstream in(path);
    std::stringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    std::istringstream lines(text);
    const struct {
        int station, size;
        std::int64_t sentAgo, untilIn;
    } rows[] = {{1, 7, 200000, 4800000}, {247, 256, 0, 1}};
    for (const auto& r : rows) {
        int station = 0, size = 0;
        std::int64_t sent = 0, until = 0;
        ASSERT_TRUE(lines >> station >> size >> sent >> until) << text;
        EXPECT_EQ(station, r.station);
        EXPECT_EQ(size, r.size);
        EXPECT_GE(sent, before - r.sentAgo);
        EXPECT_LE(sent, after - r.sentAgo);
        EXPECT_EQ(until - sent, r.untilIn + r.sentAgo);
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(QDir(dir.path() + "/cache/velta").entryList(QDir::Files).size(), 1);

    // Someone else's FIFO in its place: read as nothing, at once.
    const std::string fifo = dir.path().toStdString() + "/owed-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(cli::LoadOwed(fifo, now).empty());
}

}  // namespace
