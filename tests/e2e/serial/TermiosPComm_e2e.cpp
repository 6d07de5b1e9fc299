// The termios port layer on pseudo-terminals, mapped through the "Ports" settings, and the
// port object polling one in real time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>

#include "LineCases.h"
#include "Pty.h"
#include "Settings.h"
#include "TermiosPComm.h"
#include "TestEnv.h"
#include "Timer.h"
#include "cComm.h"

namespace {

using serial::TermiosPComm;

// Stores the path under the running program's name, where a TermiosPComm built without a port map
// finds it. The tests therefore map their ports before they build one.
void MapPort(const QString& key, const QString& path) {
    toolkit::SaveSetting(toolkit::ExeName(), "Ports", key, path);
}

class SerialPtyTest : public ::testing::Test {
protected:
    // The old settings are cleared first, or the entries saved here would go with them. This is
    // not done in a constructor because ASSERT_TRUE returns from the function, and a fatal failure
    // here also keeps the test body from running.
    void SetUp() override {
        testenv::ClearSettings();
        ASSERT_TRUE(pty.Ok());
        toolkit::SaveSetting(toolkit::ExeName(), "Ports", "Detect", "0");
        MapPort("COM3", QString::fromStdString(pty.SlavePath()));
    }

    Pty pty;
};

TEST_F(SerialPtyTest, OpensThePortAndSetsTheLine) {
    TermiosPComm api;
    EXPECT_EQ(api.sio_portpath(3), pty.SlavePath());
    // Kept from before the open, to compare with the line after the close.
    const termios before = *pty.SlaveTermios();
    ASSERT_EQ(api.sio_open(3), 0);
    // All cases run on one open port, so each setting must fully replace the one before it; a
    // second stop bit has to go away again too.
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(api.sio_ioctl(3, c.code, c.mode), 0);
        EXPECT_EQ(api.sio_getbaud(3), c.rate);
        const termios t = *pty.SlaveTermios();
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
        // With these left on, input would wait for a newline, bytes would be echoed to the device,
        // and 0x03, the second byte of the frame below, could be taken as an interrupt character.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // Output processing could turn the 0x0A that ends the frame below into 0x0D 0x0A.
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        // With both at zero a read returns at once with whatever is queued, even nothing.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        // CLOCAL ignores the modem lines and CREAD lets input in. The cast keeps both sides of the
        // comparison unsigned.
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    }
    EXPECT_EQ(api.sio_flowctrl(3, 0), 0);
    EXPECT_EQ(api.sio_DTR(3, 1), 0);  // no modem lines on a pty: counts as set
    EXPECT_EQ(api.sio_RTS(3, 1), 0);
    // A refused setting must leave the port usable, which the frame sent afterwards shows.
    for (const BadLineCase& c : kBadLineCases)
        EXPECT_EQ(api.sio_ioctl(3, c.code, c.mode), serial::SIO_BADPARM) << c.code << " " << c.mode;

    const ByteArray frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    EXPECT_EQ(api.sio_write(3, frame.data(), 8), 8);
    EXPECT_EQ(pty.Read(8, 2000), frame);

    ASSERT_EQ(api.sio_close(3), 0);
    const termios after = *pty.SlaveTermios();
    // The open port went through all the rates and stop bits, so equal values here mean that the
    // close put the old line back.
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
}

// Both objects live in one process. This still works as a test of two programs because an flock
// lock belongs to the open file and not to the process.
TEST_F(SerialPtyTest, SecondOpenOfAHeldPortIsRefusedAsBusy) {
    TermiosPComm first, second;
    ASSERT_EQ(first.sio_open(3), 0);
    EXPECT_EQ(second.sio_open(3), serial::SIO_OPENFAIL);
    EXPECT_EQ(second.sio_lasterror(3), EBUSY);
    EXPECT_EQ(second.sio_failure(3).kind, serial::PortError::Busy);
    // The refused opener leaves the holder's exclusive flag on the tty alone.
    {
        const int probe = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(probe, 0);  // root passes the flag; others are kept out by it
        // Starts at 0, so the 1 expected below can only come from the terminal.
        int excl = 0;
        ASSERT_EQ(ioctl(probe, TIOCGEXCL, &excl), 0);
        EXPECT_EQ(excl, 1);
        close(probe);
    }
    // The holder cannot open its port twice either, and the refused attempt must not harm the
    // first open: the close that follows still succeeds.
    EXPECT_EQ(first.sio_open(3), serial::SIO_OPENFAIL);
    EXPECT_EQ(first.sio_lasterror(3), EBUSY);
    ASSERT_EQ(first.sio_close(3), 0);
    // Released for good, also while another descriptor keeps the tty open.
    ASSERT_EQ(second.sio_open(3), 0);
    EXPECT_EQ(second.sio_close(3), 0);
}

// Entries that name a file, a directory or nothing count as no port at all, with an empty path and
// SIO_BADPORT. A character device keeps its entry and is refused only at the open, with ENOTTY.
TEST_F(SerialPtyTest, EntriesThatAreNoTerminalAreRefused) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile plain(tmp.filePath("plain"));
    // Opening for writing is what creates the file; the QFile object alone does not.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    MapPort("COM1", plain.fileName());
    MapPort("COM2", tmp.path());
    MapPort("COM4", tmp.filePath("missing"));
    MapPort("COM5", "/dev/null");  // a character device, but not a terminal
    TermiosPComm api;
    // Port 6 has no entry and must answer just like the unusable ones.
    for (int port : {1, 2, 4, 6}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(api.sio_portpath(port), "");
        EXPECT_EQ(api.sio_open(port), serial::SIO_BADPORT);
    }
    EXPECT_EQ(api.sio_open(5), serial::SIO_OPENFAIL);
    EXPECT_EQ(api.sio_lasterror(5), ENOTTY);
    // The failed open left port 5 closed, so the read is refused before the null buffer matters.
    EXPECT_EQ(api.sio_read(5, nullptr, 0), serial::SIO_BADPORT);
}

// One backend object is used throughout, so the link has to be followed at each open; a target
// remembered from the first would lead to the old terminal.
TEST_F(SerialPtyTest, ALinkRepointedToANewAdapterOpensAgain) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString link = tmp.filePath("by-id");
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty.SlavePath()), link));
    MapPort("COM7", link);
    TermiosPComm api;
    ASSERT_EQ(api.sio_open(7), 0);
    ASSERT_EQ(api.sio_close(7), 0);

    // Made while the first terminal still exists, so the two cannot share a path.
    Pty replug;
    ASSERT_TRUE(replug.Ok());
    // QFile::link does not replace an existing name, so the old link has to go first.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(QString::fromStdString(replug.SlavePath()), link));
    ASSERT_EQ(api.sio_open(7), 0);
    const ByteArray b{0x5A};
    EXPECT_EQ(api.sio_write(7, b.data(), 1), 1);
    // The byte is looked for on the new terminal's own master, which proves where the open went.
    EXPECT_EQ(replug.Read(1, 2000), b);
    ASSERT_EQ(api.sio_close(7), 0);

    // Checked again at every open: the link now names a plain file.
    QFile plain(tmp.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(plain.fileName(), link));
    // Unlike a plain file mapped from the start, which gives SIO_BADPORT, this entry was accepted
    // while it named a terminal, so it is the open that fails.
    EXPECT_EQ(api.sio_open(7), serial::SIO_OPENFAIL);
    EXPECT_EQ(api.sio_lasterror(7), ENOTTY);
}

TEST_F(SerialPtyTest, VanishedDeviceIsReportedGoneAndNeverBlocks) {
    TermiosPComm api;
    ASSERT_EQ(api.sio_open(3), 0);
    ASSERT_EQ(api.sio_ioctl(3, 12, 0x03), 0);
    std::uint8_t buf[64];
    EXPECT_EQ(api.sio_read(3, buf, sizeof buf), 0);  // nothing there yet
    // Closing the master hangs up the terminal side, much as pulling out an adapter does.
    pty.CloseMaster();
    EXPECT_EQ(api.sio_read(3, buf, sizeof buf), serial::SIO_GONE);
    // Taken right after the read, before another call can change it. Any of three errors will do,
    // as a lost terminal can show itself in more than one way.
    const int err = api.sio_lasterror(3);
    EXPECT_TRUE(err == EIO || err == ENODEV || err == ENXIO) << err;
    // The loss must last and each read return at once. ASSERT stops at the first miss instead of
    // reporting a thousand.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(api.sio_read(3, buf, sizeof buf), serial::SIO_GONE);
    EXPECT_EQ(api.sio_write(3, buf, 4), serial::SIO_GONE);
    EXPECT_EQ(api.sio_close(3), 0);
}

// sio_wait answers 1 for input, 0 when the time runs out and SIO_GONE for a lost device, so the
// test can tell an emptied queue from a dead one.
TEST_F(SerialPtyTest, WaitSeesInputAndFlushDropsWhatIsQueued) {
    TermiosPComm api;
    ASSERT_EQ(api.sio_open(3), 0);
    ASSERT_EQ(api.sio_ioctl(3, 12, serial::mode::kData8), 0);
    EXPECT_EQ(api.sio_wait(3, 20), 0);
    ASSERT_TRUE(pty.Write({0x01, 0x02, 0x03}));
    // Makes sure that the bytes have crossed before the flush; one that ran too early would find
    // nothing, and they would turn up afterwards.
    ASSERT_EQ(api.sio_wait(3, 2000), 1);
    // Stale bytes in the system's queue, never polled: the flush drops them.
    EXPECT_EQ(api.sio_flush(3, serial::flush::kInput), 0);
    EXPECT_EQ(api.sio_wait(3, 20), 0);
    std::uint8_t buf[8];
    EXPECT_EQ(api.sio_read(3, buf, sizeof buf), 0);
    ASSERT_TRUE(pty.Write({0x04}));
    ASSERT_EQ(api.sio_wait(3, 2000), 1);
    EXPECT_EQ(api.sio_read(3, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 0x04);
    // An unknown selector on an open port is a bad parameter; a valid one on a port that is not
    // open is a bad port.
    EXPECT_EQ(api.sio_flush(3, 7), serial::SIO_BADPARM);
    EXPECT_EQ(api.sio_flush(4, serial::flush::kBoth), serial::SIO_BADPORT);
    EXPECT_EQ(api.sio_wait(4, 0), serial::SIO_BADPORT);

    pty.CloseMaster();
    EXPECT_EQ(api.sio_wait(3, 2000), serial::SIO_GONE);
    EXPECT_EQ(api.sio_failure(3).kind, serial::PortError::Gone);
    EXPECT_EQ(api.sio_flush(3, serial::flush::kInput), serial::SIO_GONE);
    EXPECT_EQ(api.sio_close(3), 0);
}

TEST_F(SerialPtyTest, WriteGivesUpAtTheTotalTimeOut) {
    TermiosPComm api;
    ASSERT_EQ(api.sio_open(3), 0);
    ASSERT_EQ(api.sio_ioctl(3, 16, 0x03), 0);
    ASSERT_EQ(api.sio_SetWriteTimeouts(3, 50), 0);
    // Nobody reads the master: the queue fills and the rest cannot go out in time.
    const ByteArray big(1 << 20, 0x55);
    const int n = api.sio_write(3, big.data(), static_cast<int>(big.size()));
    // How much the system queues is not fixed, so the test asks only for less than the whole
    // 1,048,576 bytes.
    EXPECT_LT(n, static_cast<int>(big.size()));
    EXPECT_EQ(api.sio_lasterror(3), ETIMEDOUT);
}

TEST_F(SerialPtyTest, FrameFromTheDeviceReachesThePortObjectThroughThePoll) {
    toolkit::Timer timer;
    cComm comm;
    comm.InitObject(&timer);
    ASSERT_EQ(comm.OpenComm(3, 9600, 1, 0), 0);
    // For these arguments the port object has to choose two stop bits.
    EXPECT_TRUE((pty.SlaveTermios()->c_cflag & CSTOPB) != 0);

    int frames = 0;
    QEventLoop loop;
    // The loop is the context of the connection, so the lambda is not called once the loop is
    // gone. Quitting on the first frame ends the wait early.
    QObject::connect(&comm, &cComm::OnComm, &loop, [&] {
        ++frames;
        loop.quit();
    });
    // Ends the loop if no frame comes; frames is then still 0 and the check below fails instead of
    // hanging.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    const ByteArray reply{0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
    // The reply comes in two parts, 3 bytes now and 4 after 20 ms. The port object has to join
    // them and report one frame of 7.
    ASSERT_TRUE(pty.Write({reply.begin(), reply.begin() + 3}));
    QTimer::singleShot(20, [&] { pty.Write({reply.begin() + 3, reply.end()}); });
    // The second part and the polling both hang on timers, which run only while this loop does.
    loop.exec();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(comm.GetData(), reply);

    const ByteArray request{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    EXPECT_TRUE(comm.SendData(request));
    EXPECT_EQ(pty.Read(request.size(), 2000), request);
    comm.CloseComm();
}

}  // namespace

namespace {

using serial::PortError;

// Another program on the terminal: its own descriptor and line settings, no lock.
struct Holder {
    // Opened before the backend sets the exclusive flag. That flag stops only new opens, so this
    // descriptor can go on looking at the terminal.
    explicit Holder(const std::string& path)
        : fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~Holder() {
        if (fd >= 0)
            close(fd);
    }
    // Line settings belong to the terminal and not to a descriptor, so this shows what the backend
    // has set through its own.
    termios Line() const {
        termios t{};
        tcgetattr(fd, &t);
        return t;
    }
    // Gives -1 when the query fails, which matches neither of the expected values.
    int Exclusive() const {
        int excl = -1;
        ioctl(fd, TIOCGEXCL, &excl);
        return excl;
    }
    int fd;
};

// Compared field by field, as a plain memory compare would also take in padding and control
// characters that do not matter here.
bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Waits until the terminal side has n bytes queued for reading.
bool Queued(int fd, int n) {
    // Gives up after 200 looks 5 ms apart, about a second.
    for (int i = 0; i < 200; ++i) {
        int q = 0;
        if (ioctl(fd, FIONREAD, &q) == 0 && q >= n)
            return true;
        usleep(5000);
    }
    return false;
}

TEST(SerialTermiosProbe, OpenAndCloseLeaveAPortInUseAsItWas) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    Holder holder(pty.SlavePath());
    ASSERT_GE(holder.fd, 0);
    termios t = holder.Line();
    // The opposite of the raw line the backend uses, and at another speed, so that any change it
    // makes is seen.
    t.c_lflag |= ICANON | ECHO;
    cfsetospeed(&t, B4800);
    cfsetispeed(&t, B4800);
    ASSERT_EQ(tcsetattr(holder.fd, TCSANOW, &t), 0);
    // Read back after setting, so the comparisons use what the terminal really took.
    const termios before = holder.Line();
    // The holder's reply, not read yet.
    ASSERT_TRUE(pty.Write({'o', 'k', '\n'}));
    // In canonical mode only complete lines count as queued, so the newline is needed for all 3
    // bytes to be seen.
    ASSERT_TRUE(Queued(holder.fd, 3));

    serial::TermiosPComm api({{1, pty.SlavePath()}});
    ASSERT_EQ(api.sio_open(1), 0);
    EXPECT_TRUE(SameLine(holder.Line(), before));
    // The open takes the flag but leaves the line alone; that changes only with sio_ioctl.
    EXPECT_EQ(holder.Exclusive(), 1);
    ASSERT_EQ(api.sio_close(1), 0);
    EXPECT_TRUE(SameLine(holder.Line(), before));
    EXPECT_EQ(holder.Exclusive(), 0);
    char buf[8] = {};
    // All 3 bytes are still there, so neither the open nor the close has flushed the queue.
    EXPECT_EQ(read(holder.fd, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "ok\n");

    // The port object's set-up is what makes the line raw and drops what came before it.
    ASSERT_TRUE(pty.Write({0x11, '\n'}));
    ASSERT_TRUE(Queued(holder.fd, 2));
    ASSERT_EQ(api.sio_open(1), 0);
    ASSERT_EQ(api.sio_ioctl(1, 12, serial::mode::kData8), 0);
    EXPECT_EQ(holder.Line().c_lflag & (ICANON | ECHO), 0u);
    std::uint8_t got[8];
    // The two bytes queued before the set-up are gone, although the open alone would have kept
    // them.
    EXPECT_EQ(api.sio_read(1, got, sizeof got), 0);
    ASSERT_EQ(api.sio_close(1), 0);
    EXPECT_TRUE(SameLine(holder.Line(), before));
}

// A program that holds the port's lock keeps it, flag and line as they were, even against
// root. A flag without a lock is what a killed run leaves while the other end keeps the
// terminal open: it is cleared, the open says so, and the port works.
TEST(SerialTermiosProbe, AHolderOfTheLockKeepsThePortALeftoverFlagIsCleared) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "held with its lock" : "a leftover flag");
        // A new terminal for each round, so that no flag or lock is carried over.
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        Holder holder(pty.SlavePath());
        ASSERT_GE(holder.fd, 0);
        // Set in both rounds: the lock alone decides whether the flag counts as someone's.
        ASSERT_EQ(ioctl(holder.fd, TIOCEXCL), 0);
        if (locked) {
            ASSERT_EQ(flock(holder.fd, LOCK_EX | LOCK_NB), 0);
        }
        const termios before = holder.Line();

        serial::TermiosPComm api({{1, pty.SlavePath()}});
        if (locked) {
            EXPECT_EQ(api.sio_open(1), serial::SIO_OPENFAIL);
            EXPECT_EQ(api.sio_failure(1).kind, PortError::Busy);
            EXPECT_EQ(holder.Exclusive(), 1);
            EXPECT_TRUE(SameLine(holder.Line(), before));
            // The rest needs an open port, which this round must not get.
            continue;
        }
        ASSERT_EQ(api.sio_open(1), 0);
        EXPECT_EQ(api.sio_failure(1).kind, PortError::None);
        // The open succeeded, so the cleared flag is told as a fault beside a kind of None.
        EXPECT_EQ(api.sio_failure(1).fault, serial::PortFault::ExclusiveCleared);
        ASSERT_EQ(api.sio_ioctl(1, 12, serial::mode::kData8), 0);
        // The temporary vector lives until the end of the whole statement, so its data is valid
        // during the call.
        ASSERT_EQ(api.sio_write(1, std::vector<std::uint8_t>{0x42}.data(), 1), 1);
        EXPECT_EQ(pty.Read(1, 2000), ByteArray{0x42});
        ASSERT_EQ(api.sio_close(1), 0);
        // Closed, the port is free for the next program.
        EXPECT_EQ(holder.Exclusive(), 0);
    }
}

TEST(SerialTermiosProbe, OnlyTerminalsAreOpenedCheckedBeforeTheOpen) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    QTemporaryDir fakeSys;
    ASSERT_TRUE(fakeSys.isValid());
    // A sysfs where /dev/null (1:3) claims to be a tty: the check reads the root it is given.
    ASSERT_TRUE(QDir(fakeSys.path()).mkpath("class/tty"));
    ASSERT_TRUE(QDir(fakeSys.path()).mkpath("dev/char/1:3"));
    // The target is read from the link's own directory, dev/char/1:3: three steps up reach the
    // root of the fake tree, and class/tty lies below it.
    ASSERT_TRUE(QFile::link("../../../class/tty", fakeSys.filePath("dev/char/1:3/subsystem")));

    struct Case {
        std::string path;
        bool realSys;
        bool opened;  // the device was opened at all
        int result;
    };
    // /dev/null appears twice to show which check refuses it. With the real tree it is never
    // opened; with the fake one it passes as a tty, is opened and then fails for want of line
    // settings.
    const Case cases[] = {
        {pty.SlavePath(), true, true, 0},
        {pty.SlavePath(), false, true, 0},  // a pty slave has no sysfs node of its own
        {"/dev/ptmx", true, false, serial::SIO_OPENFAIL},
        {"/dev/tty", true, false, serial::SIO_OPENFAIL},
        {"/dev/null", true, false, serial::SIO_OPENFAIL},
        {"/dev/null", false, true, serial::SIO_OPENFAIL},  // opened, then no termios
        {"/dev/zero", false, false, serial::SIO_OPENFAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.realSys ? " /sys" : " fake sysfs"));
        std::vector<std::string> opened;
        serial::Syscalls sys;
        // Notes the path before the real call, so an open that the system refuses would count as
        // well.
        sys.open = [&opened, real = sys.open](const char* path, int flags) {
            opened.push_back(path);
            return real(path, flags);
        };
        serial::TermiosPComm api({{1, c.path}}, sys,
                                 c.realSys ? "/sys" : fakeSys.path().toStdString());
        EXPECT_EQ(api.sio_open(1), c.result);
        EXPECT_EQ(!opened.empty(), c.opened);
        if (c.result != 0) {
            EXPECT_EQ(api.sio_lasterror(1), ENOTTY);
        }
        // Not checked, because the port is open only in the cases that expect 0.
        api.sio_close(1);
    }
}

}  // namespace
