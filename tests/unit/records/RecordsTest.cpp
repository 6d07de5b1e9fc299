// The record formats and the file of whole rows: what a log or a report holds after every way
// its file can be found (other columns, CR LF, no last newline, a link, a FIFO, replaced, a
// full disk at the start), and rows synced behind the writer.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Csv.h"
#include "Report.h"
#include "RowFile.h"
#include "Status.h"
#include "Syncer.h"
#include "WatchLog.h"

namespace {

using records::RowFile;

TEST(WatchLog, ColumnsAndRows) {
    EXPECT_EQ(records::WatchHeader({"temperature", "humidity"}),
              "time,station,temperature,humidity,status");
    EXPECT_EQ(records::WatchRow("t", 7, {"25", ""}, ""), "t,7,25,,");
    EXPECT_EQ(records::WatchRow("t", 7, {"", ""}, "port error: gone, \"really\""),
              "t,7,,,\"port error: gone, \"\"really\"\"\"");
    EXPECT_EQ(records::SplitCsv("a,\"b,\"\"c\"\"\",,d"),
              (std::vector<std::string>{"a", "b,\"c\"", "", "d"}));
}

TEST(Status, WordsInTheColumnAndInJson) {
    using records::Status;
    const struct {
        Status status;
        std::string detail, text, word;
    } cases[] = {
        {Status::Ok, "", "", "ok"},
        {Status::NoAnswer, "", "no answer", "no_answer"},
        {Status::NoAnswer, "bad CRC", "bad CRC", "no_answer"},
        {Status::Refused, "illegal data address", "illegal data address", "refused"},
        {Status::PortError, "no such device", "port error: no such device", "port_error"},
        {Status::NotOpen, "", "port not open", "port_error"},
        {Status::BadStation, "", "invalid station address", "usage"},
        {Status::WriteFailed, "", "write failed", "port_error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records::StatusText(c.status, c.detail), c.text) << c.text;
        EXPECT_EQ(records::StatusWord(c.status), c.word) << c.text;
    }
}

class RowFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string Path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
    static std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }
};

TEST_F(RowFileTest, AppendsWholeRowsUnderItsHeaderWhateverTheLastLineWas) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {nullptr, "h,s\nr\n"},                // new: the header first
        {"", "h,s\nr\n"},                     // empty: the same
        {"h,s\n1\n", "h,s\n1\nr\n"},          // the same columns
        {"h,s\r\n1\r\n", "h,s\r\n1\r\nr\n"},  // CR LF: the same header
        {"h,s\n1", "h,s\n1\nr\n"},            // no last newline: never joined
        {"h,s", "h,s\nr\n"},                  // the header alone, without its newline
    };
    for (const auto& c : cases) {
        const std::string path = Path("log.csv");
        std::remove(path.c_str());
        if (c.before)
            Write(path, c.before);
        RowFile f;
        std::string error;
        ASSERT_EQ(f.Open(path, "h,s", &error), RowFile::Opened::Ok) << error;
        ASSERT_TRUE(f.Append("r"));
        EXPECT_EQ(Text(path), c.after) << (c.before ? c.before : "(none)");
    }
}

TEST_F(RowFileTest, OtherColumnsAreRefusedUntouchedAndNamed) {
    const std::string path = Path("log.csv");
    for (const std::string before : {"time,temperature\n1,2\n", "h,s,x\n", "\nh,s\n"}) {
        Write(path, before);
        RowFile f;
        std::string first;
        EXPECT_EQ(f.Open(path, "h,s", &first), RowFile::Opened::OtherColumns) << before;
        EXPECT_EQ(first, before.substr(0, before.find('\n')));
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(Text(path), before);
    }
}

TEST_F(RowFileTest, OnlyARegularFileReachedWithoutALinkIsOpened) {
    const std::string target = Path("target.csv");
    Write(target, "h,s\n");
    ASSERT_EQ(symlink(target.c_str(), Path("link.csv").c_str()), 0);
    ASSERT_EQ(symlink(Path("nowhere.csv").c_str(), Path("dangling.csv").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    const struct {
        std::string path, why;
    } cases[] = {
        {Path("link.csv"), "is a symbolic link: not followed"},
        {Path("dangling.csv"), "is a symbolic link: not followed"},
        // Refused at once: opening a FIFO to write would wait for a reader.
        {Path("fifo"), "is a FIFO, not a regular file"},
        {Path("folder"), "is a directory"},
        {"/dev/null", "is not a regular file"},
    };
    for (const auto& c : cases) {
        RowFile f;
        std::string why;
        EXPECT_EQ(f.Open(c.path, "h,s", &why), RowFile::Opened::Failed) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    EXPECT_FALSE(Exists(Path("nowhere.csv")));  // never created through the dangling link
    EXPECT_EQ(Text(target), "h,s\n");
}

TEST_F(RowFileTest, AFileReplacedUnderTheWriterIsNoticedAndTheRowsGoToThePath) {
    const std::string path = Path("report.csv");
    RowFile f;
    std::string error;
    ASSERT_EQ(f.Open(path, "h,s", &error), RowFile::Opened::Ok);
    ASSERT_TRUE(f.Append("1"));
    EXPECT_FALSE(f.Replaced());
    // An editor's save: a new file renamed over the old one.
    Write(Path("new.csv"), "h,s\n1\nedited\n");
    ASSERT_EQ(std::rename(Path("new.csv").c_str(), path.c_str()), 0);
    EXPECT_TRUE(f.Replaced());
    ASSERT_EQ(f.Reopen(&error), RowFile::Opened::Ok) << error;
    EXPECT_FALSE(f.Replaced());
    ASSERT_TRUE(f.Append("2"));
    EXPECT_EQ(Text(path), "h,s\n1\nedited\n2\n");
    // Moved away: the path names no file.
    ASSERT_EQ(std::rename(path.c_str(), Path("moved.csv").c_str()), 0);
    EXPECT_TRUE(f.Replaced());
}

TEST_F(RowFileTest, ReplacingTheLastRowKeepsTheBreakItGaveALineWithoutOne) {
    const std::string path = Path("r.csv");
    Write(path, "h\nold");
    RowFile f;
    std::string error;
    ASSERT_EQ(f.Open(path, "h", &error), RowFile::Opened::Ok);
    ASSERT_TRUE(f.Append("started"));
    ASSERT_TRUE(f.ReplaceLast("ok, much longer"));
    EXPECT_EQ(Text(path), "h\nold\nok, much longer\n");
    std::vector<std::string> rows;
    ASSERT_TRUE(f.ReadRows(&rows, &error));
    EXPECT_EQ(rows, (std::vector<std::string>{"old", "ok, much longer"}));
}

TEST_F(RowFileTest, ARowIsReplacedInANewFileThatKeepsTheModeAndTheLock) {
    const std::string path = Path("r.csv");
    Write(path, "h\r\na\r\nb\r\nc");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    RowFile f;
    std::string error;
    bool busy = false;
    ASSERT_EQ(f.Open(path, "h", &error), RowFile::Opened::Ok);
    ASSERT_TRUE(f.TryLock(&busy, &error));
    ASSERT_TRUE(f.ReplaceRow(1, "B, longer"));
    ASSERT_TRUE(f.ReplaceRow(2, "C"));
    EXPECT_EQ(Text(path), "h\r\na\r\nB, longer\r\nC\n");
    EXPECT_FALSE(f.Replaced());
    EXPECT_FALSE(f.ReplaceRow(3, "none"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(Exists(path + ".velta-new"));
    // Another run finds the new file locked, not free.
    RowFile other;
    ASSERT_EQ(other.Open(path, "h", &error), RowFile::Opened::Ok);
    EXPECT_FALSE(other.TryLock(&busy, &error));
    EXPECT_TRUE(busy);
}

// The file size limit stands for a full disk: writes past it fail with EFBIG.
class SmallDisk {
public:
    explicit SmallDisk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SmallDisk() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(RowFileTest, AFullDiskLeavesOnlyWholeRowsAndNoEmptyNewFile) {
    const std::string path = Path("log.csv");
    {
        const SmallDisk disk(4);
        RowFile f;
        std::string why;
        EXPECT_EQ(f.Open(path, "time,station,status", &why), RowFile::Opened::Failed);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(Exists(path));

    RowFile f;
    std::string error;
    ASSERT_EQ(f.Open(path, "h", &error), RowFile::Opened::Ok);
    ASSERT_TRUE(f.Append("12"));
    {
        const SmallDisk disk(10);
        EXPECT_TRUE(f.Append("1"));       // 7 bytes then
        EXPECT_FALSE(f.Append("12345"));  // would end at 13
        EXPECT_FALSE(f.ReplaceLast("123456"));
    }
    EXPECT_EQ(Text(path), "h\n12\n1\n");
}

TEST_F(RowFileTest, TheReportFollowsAFileSavedOverItUnderItsLock) {
    const std::string path = Path("report.csv");
    records::Report report(path, records::ReportColumns({"led"}));
    std::string error;
    ASSERT_TRUE(report.Open(&error)) << error;
    std::ostringstream err;
    ASSERT_TRUE(report.Lock(err, {}, &error)) << error;
    std::vector<records::Report::Row> rows;
    ASSERT_TRUE(report.Read(&rows, &error)) << error;
    ASSERT_TRUE(report.Append({{"id", "1"}, {"result", "ok"}}));
    report.Unlock();

    const std::string header = "time,id,result,station_old,station_new,led_old,led_new\n";
    Write(Path("saved.csv"), header + ",1,ok,,,,\r\n,2,ok,,,,");
    ASSERT_EQ(std::rename(Path("saved.csv").c_str(), path.c_str()), 0);
    ASSERT_TRUE(report.Lock(err, {}, &error)) << error;
    ASSERT_TRUE(report.Read(&rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["id"], "2");
    ASSERT_TRUE(report.Append({{"id", "3"}, {"result", "started"}}));
    ASSERT_TRUE(report.Update({{"id", "3"}, {"result", "ok"}}));
    EXPECT_EQ(Text(path), header + ",1,ok,,,,\r\n,2,ok,,,,\n,3,ok,,,,\n");
}

TEST_F(RowFileTest, RowsSyncedBehindNeverWaitForTheDiskYetAFlushHasThemAllOnIt) {
    // A disk that takes as long as the test wants: each sync waits until it is let go.
    std::mutex mu;
    std::condition_variable cv;
    bool let = false, done = false;
    std::set<ino_t> synced;
    records::Syncer syncer(std::chrono::microseconds(0), [&](int fd) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return let; });
        struct stat st {};
        fstat(fd, &st);
        synced.insert(st.st_ino);
        return true;
    });
    // Should a writer wait for the disk, the test ends as a failure instead of hanging.
    bool gaveUp = false;
    std::thread guard([&] {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
            gaveUp = let = true;
        cv.notify_all();
    });
    const auto inode = [](const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    };
    RowFile f;
    f.SyncBehind(&syncer);
    std::string error;
    ASSERT_EQ(f.Open(Path("a.csv"), "h", &error), RowFile::Opened::Ok) << error;
    ASSERT_TRUE(f.Append("1"));
    ASSERT_TRUE(f.Append("2"));
    // Rotated away with its rows not yet synced: they still go to the disk.
    const ino_t first = inode(Path("a.csv"));
    ASSERT_EQ(std::rename(Path("a.csv").c_str(), Path("a-1.csv").c_str()), 0);
    ASSERT_EQ(f.Open(Path("a.csv"), "h", &error), RowFile::Opened::Ok) << error;
    ASSERT_TRUE(f.Append("3"));
    {
        const std::lock_guard lock(mu);
        EXPECT_FALSE(gaveUp) << "the writer waited for the disk";
        EXPECT_TRUE(synced.empty());
        let = true;
    }
    cv.notify_all();
    syncer.Flush();
    {
        const std::lock_guard lock(mu);
        done = true;
        EXPECT_EQ(synced, (std::set<ino_t>{first, inode(Path("a.csv"))}));
    }
    cv.notify_all();
    guard.join();
    EXPECT_EQ(Text(Path("a-1.csv")), "h\n1\n2\n");
    EXPECT_EQ(Text(Path("a.csv")), "h\n3\n");

    // A sync the disk refused is told once, with the system's reason.
    records::Syncer failing(std::chrono::microseconds(0), [](int) {
        errno = EIO;
        return false;
    });
    RowFile g;
    g.SyncBehind(&failing);
    ASSERT_EQ(g.Open(Path("b.csv"), "h", &error), RowFile::Opened::Ok) << error;
    failing.Flush();
    EXPECT_EQ(failing.TakeFailure(), EIO);
    EXPECT_EQ(failing.TakeFailure(), std::nullopt);

    // A flush after the file is closed returns with the syncer's copy of it closed too, though
    // nothing was written since the last sync: Windows renames no file still open. The slow
    // disk only makes an early return show; the test does not depend on its time.
    int copy = -1;
    records::Syncer slow(std::chrono::seconds(1), [&](int fd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        copy = fd;
        return true;
    });
    RowFile h;
    h.SyncBehind(&slow);
    ASSERT_EQ(h.Open(Path("c.csv"), "h", &error), RowFile::Opened::Ok) << error;
    ASSERT_TRUE(h.Append("1"));
    slow.Flush();
    ASSERT_GE(copy, 0);
    h.Close();
    slow.Flush();
    EXPECT_EQ(fcntl(copy, F_GETFD), -1) << "the syncer still holds the closed file";
}

}  // namespace
