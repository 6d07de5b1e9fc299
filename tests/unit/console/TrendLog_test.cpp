// The trend window's log through the one writer of whole rows: a full disk leaves whole rows,
// a file saved over it gets the next rows, a FIFO is refused at once.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include <gtest/gtest.h>

#include "TrendLog.h"

namespace {

QByteArray Text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TrendLog, RowsStayWholeAndFollowTheFileAtThePath) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    const QDateTime when = QDateTime::currentDateTime();
    TrendLog log;
    ASSERT_EQ(log.Open(path), TrendLog::OpenResult::Ok);
    TrendSample s;
    s.station = 1;
    s.raw = 236;
    ASSERT_TRUE(log.Append(when, s));
    const QByteArray before = Text(path);

    // A full disk (the file size limit stands for one): the row is refused whole.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    setrlimit(RLIMIT_FSIZE, &small);
    QString why;
    const bool taken = log.Append(when, s, &why);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(taken);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(Text(path), before);

    // Saved over by an editor (without its last newline): the next row goes to the new file.
    ASSERT_EQ(log.Open(path), TrendLog::OpenResult::Ok);
    const QString saved = dir.filePath(QStringLiteral("saved.csv"));
    {
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TrendLog::Header().toUtf8() + "\r\nedited");
    }
    ASSERT_EQ(
        std::rename(QFile::encodeName(saved).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(log.Append(when, s));
    EXPECT_EQ(Text(path), TrendLog::Header().toUtf8() + "\r\nedited\n" +
                              TrendLog::Row(when, s).toUtf8() + "\n");

    // A FIFO is refused at once, never opened to wait for a reader.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(log.Open(fifo, &why), TrendLog::OpenResult::Failed);
    EXPECT_EQ(why, QStringLiteral("is a FIFO, not a regular file"));
}

}  // namespace
