// The velta-sim program as a user runs it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ModbusMaster.h"

// Runs the simulator as a child process and checks its exit codes, its output and the Modbus
// replies on the terminal it announces. Runs that end by themselves go through RunToEnd, which
// chains Spawn, ReadFrom and Wait. The serving tests call Spawn directly, take the port's path
// from the first output line, talk to it through ModbusMaster, then signal the child and expect
// exit code 0. The caller of Spawn owns both read descriptors and has to reap the process.
extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;  // read ends
    int err = -1;
};

Child Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), VELTA_SIM_PROGRAM);
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipe ends are close-on-exec, but the copies made here on 1 and 2 are not, so the child
    // keeps just those.
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change until the spawn; the
    // list has to end in a null.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child r;
    if (posix_spawn(&r.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        r.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write ends, or ReadFrom would never see end of file after the child
    // exits.
    close(outPipe[1]);
    close(errPipe[1]);
    r.out = outPipe[0];
    r.err = errPipe[0];
    return r;
}

// Reads until end of file or a newline (when line is set), with a deadline.
std::string ReadFrom(int fd, bool line, int timeoutMs = 5000) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        // One byte at a time, so that nothing after the newline is taken from the pipe. At end of
        // file read returns 0 and the loop ends.
        if (read(fd, &c, 1) != 1)
            break;
        text.push_back(c);
        if (line && c == '\n')
            break;
    }
    return text;
}

// Polls for about 5 s (500 rounds of 10 ms). A child ended by a signal gives 128 plus its number,
// so an unhandled SIGTERM (15) shows as 143 and not as a clean 0. One still running is killed,
// reaped and reported as -1.
int Wait(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

struct Finished {
    int code;
    std::string out, err;
};

Finished RunToEnd(std::vector<std::string> args) {
    Child r = Spawn(std::move(args));
    // Braced initialisers run left to right: standard output is read to its end first, then
    // standard error, each with its own deadline.
    Finished f{-1, ReadFrom(r.out, false), ReadFrom(r.err, false)};
    f.code = Wait(r.pid);
    close(r.out);
    close(r.err);
    return f;
}

TEST(VeltaSimProgram, HelpPrintsUsageAndSucceeds) {
    const Finished f = RunToEnd({"--help"});
    EXPECT_EQ(f.code, 0);
    EXPECT_NE(f.out.find("Usage: velta-sim"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("--link PATH"), std::string::npos);
    EXPECT_EQ(f.err, "");
}

TEST(VeltaSimProgram, BadArgumentsExitWithAMessage) {
    // Besides unknown options and malformed values, some cases clash only in combination, such as
    // a fault for station 7 on a bus of 1 to 3.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"stray"},
        {"--station"},
        {"--station", "0"},
        {"--station", "248"},
        {"--station", "1x"},
        {"--baud", "7200"},
        {"--baud", "fast"},
        {"--stop-bits", "3"},
        {"--temperature", "warm"},
        {"--temperature", "99999"},
        {"--fault", "gremlins"},
        {"--id", "65536"},
        {"--delay", "-1"},
        {"--stations", "0-3"},
        {"--stations", "1,1"},
        {"--stations", "5-2"},
        {"--stations", "1,"},
        {"--station", "1", "--stations", "2,3"},
        {"--stations", "1-3", "--fault-stations", "7"},
        {"--turnaround", "-1"},
    };
    for (const auto& args : cases) {
        const Finished f = RunToEnd(args);
        EXPECT_EQ(f.code, 2) << args[0];
        EXPECT_NE(f.err.find("velta-sim: "), std::string::npos) << args[0] << ": " << f.err;
        EXPECT_EQ(f.out, "") << args[0];
    }
    // An unknown option is named as such, not as one that lacks its value.
    EXPECT_NE(RunToEnd({"--bogus"}).err.find("unknown option '--bogus'"), std::string::npos);
}

TEST(VeltaSimProgram, RefusesALinkPathThatIsNotItsToTake) {
    // The process id keeps test processes running side by side off each other's link.
    const std::string path = testing::TempDir() + "velta-sim-taken-" + std::to_string(getpid());
    unlink(path.c_str());
    ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);  // someone's own link
    const Finished f = RunToEnd({"--link", path});
    EXPECT_EQ(f.code, 1);
    EXPECT_NE(f.err.find("velta-sim: " + path + ": already links to /dev/null"), std::string::npos)
        << f.err;
    // The refused link must be left as it was. readlink writes no terminator, hence the zeroed
    // array and the byte held back.
    char target[64] = {};
    EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null");
    unlink(path.c_str());
}

// The parameter is the number of the signal that stops the program.
class RunningProgram : public testing::TestWithParam<int> {};

TEST_P(RunningProgram, ServesAndStopsCleanlyOnSignal) {
    const std::string link = testing::TempDir() + "velta-sim-prog-" + std::to_string(getpid()) +
                             "-" + std::to_string(GetParam());
    unlink(link.c_str());
    Child r = Spawn({"--station", "3", "--temperature", "-12.5", "--link", link});
    ASSERT_GT(r.pid, 0);
    const std::string line = ReadFrom(r.out, true);
    ASSERT_EQ(line.rfind("velta-sim: module on /dev/pts/", 0), 0u) << line;
    ASSERT_EQ(line.back(), '\n');
    // Drops the newline as well: with "/dev/" at 21 in a line of 32 characters, 32 - 21 - 1 leaves
    // the 10 of "/dev/pts/4".
    const std::string path = line.substr(line.find("/dev/"), line.size() - line.find("/dev/") - 1);

    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);
    {
        peers::ModbusMaster m(link, 9600, 'N', 1, 3);
        std::uint16_t v = 0;
        ASSERT_TRUE(m.Read(0, v)) << m.LastErrorText();
        // The register holds tenths of a degree in two's complement: -12.5 arrives as 65411, which
        // is -125 once signed.
        EXPECT_EQ(static_cast<std::int16_t>(v), -125);
    }

    kill(r.pid, GetParam());
    EXPECT_EQ(Wait(r.pid), 0);
    struct stat st {};
    // lstat looks at the link itself; stat would also fail on a leftover link whose terminal is
    // gone.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
    close(r.out);
    close(r.err);
}

TEST(VeltaSimProgram, PlaysABusWithFaultsPerModule) {
    Child r = Spawn({"--stations", "2-3,7", "--temperature", "20.0", "--fault", "silent",
                     "--fault-stations", "3"});
    ASSERT_GT(r.pid, 0);
    const std::string line = ReadFrom(r.out, true);
    ASSERT_EQ(line.rfind("velta-sim: module on /dev/pts/", 0), 0u) << line;
    const std::string path = line.substr(line.find("/dev/"), line.size() - line.find("/dev/") - 1);
    struct Row {
        int station;
        bool answers;
        std::int16_t temperature;
    };
    // Station 3 is made silent and station 1 is not on the bus; both must show as a failed read.
    // Station 7, third in the list, is expected at 22.0 where station 2 has the 20.0 given.
    for (Row row : {Row{2, true, 200}, Row{3, false, 0}, Row{7, true, 220}, Row{1, false, 0}}) {
        peers::ModbusMaster m(path, 9600, 'N', 1, row.station);
        // Two of the four reads run into this timeout, so it is kept short.
        m.SetTimeoutMs(200);
        std::uint16_t v = 0;
        ASSERT_EQ(m.Read(0, v), row.answers) << row.station << ": " << m.LastErrorText();
        if (row.answers) {
            EXPECT_EQ(static_cast<std::int16_t>(v), row.temperature) << row.station;
        }
    }
    kill(r.pid, SIGTERM);
    EXPECT_EQ(Wait(r.pid), 0);
    close(r.out);
    close(r.err);
}

INSTANTIATE_TEST_SUITE_P(Signals, RunningProgram, testing::Values(SIGTERM, SIGINT));

}  // namespace
