// SIGTERM, SIGINT and SIGHUP end the console as closing its window does: the port it holds gets
// its line settings back and loses the exclusive flag, and the process ends by that signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Pty.h"
#include "Settings.h"

extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Starts a program with its standard output and error on one pipe.
Child Spawn(const char* program) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    char* argv[] = {const_cast<char*>(program), nullptr};
    Child c;
    if (posix_spawn(&c.pid, program, &fa, nullptr, argv, environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    c.out = p[0];
    return c;
}

// Output until it holds `want`, or until the deadline.
std::string ReadUntil(int fd, const std::string& want, int timeoutMs) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// The child's wait status, or -1 when it has not ended in time (it is killed then).
int WaitEnd(const Child& c, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            close(c.out);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &status, 0);
    close(c.out);
    return -1;
}

std::string Describe(int status) {
    if (status == -1)
        return "still running";
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

bool Exclusive(int fd) {
    int excl = 0;
    return ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0;
}

class SignalEnd : public ::testing::TestWithParam<int> {};

TEST_P(SignalEnd, ClosesTheOpenPortAndEndsBySignal) {
    const int sig = GetParam();
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    // A descriptor of the test's own to watch the line; it never reads.
    const int watch = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Line settings that no console chooses, so that their return shows.
    termios before{};
    ASSERT_EQ(tcgetattr(watch, &before), 0);
    cfsetspeed(&before, B1200);
    before.c_cflag |= CSTOPB;
    before.c_lflag |= ICANON;
    before.c_cc[VMIN] = 1;
    before.c_cc[VTIME] = 5;
    ASSERT_EQ(tcsetattr(watch, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(watch, &before), 0);

    const QString app = QStringLiteral("app_signal_console");
    toolkit::SaveSetting(app, "Ports", "Detect", "0");
    toolkit::SaveSetting(app, "Ports", "COM1", QString::fromStdString(pty.SlavePath()));
    toolkit::SaveSetting(app, "Config", "Baudrate", "5");

    Child c = Spawn(SIGNAL_CONSOLE);
    ASSERT_GT(c.pid, 0);
    const std::string out = ReadUntil(c.out, "open ", 15000);
    ASSERT_NE(out.find("open 1"), std::string::npos) << out;
    termios held{};
    ASSERT_EQ(tcgetattr(watch, &held), 0);
    EXPECT_EQ(cfgetospeed(&held), B9600) << "the console configured the line";
    EXPECT_TRUE(Exclusive(watch));

    ASSERT_EQ(kill(c.pid, sig), 0);
    const int status = WaitEnd(c, 10000);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig) << Describe(status);

    EXPECT_FALSE(Exclusive(watch)) << "the exclusive flag is left set";
    termios after{};
    ASSERT_EQ(tcgetattr(watch, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B1200);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], 1);
    EXPECT_EQ(after.c_cc[VTIME], 5);
    close(watch);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// velta-console itself, signalled at moments where a close could go wrong: during the splash,
// and while the main window's load waits on its modal "未发现串口!" box.
TEST(VeltaConsoleSignal, EndsBySignalDuringTheSplashAndUnderTheLoadMessage) {
    struct Case {
        const char* moment;
        bool port;
        int afterMs;
        int sig;
    };
    const Case cases[] = {
        {"during the splash", true, 300, SIGTERM},
        {"under the no-port message", false, 3000, SIGINT},
        {"with the main window up", true, 3000, SIGHUP},
    };
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.moment);
        const QString app = QStringLiteral("velta-console");
        toolkit::SaveSetting(app, "Ports", "Detect", "0");
        toolkit::SaveSetting(app, "Ports", "COM1",
                             k.port ? QString::fromStdString(pty.SlavePath()) : QString());
        Child c = Spawn(VELTA_CONSOLE);
        ASSERT_GT(c.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(k.afterMs));
        ASSERT_EQ(kill(c.pid, k.sig), 0);
        const int status = WaitEnd(c, 10000);
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == k.sig)
            << Describe(status);
    }
}

}  // namespace
