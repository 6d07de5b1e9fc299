// The per-user files where Qt puts them, with Qt itself as the judge: each environment in a
// child process of its own, since Qt keeps the store's folder once it has found it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Paths.h"
#include "SettingsRead.h"

namespace {

struct Env {
    const char* name;
    const char* value;  // nullptr: unset
};

// Ours and Qt's answers under env, one line each, from a child that set env and went to cwd.
std::string InChild(const std::vector<Env>& env, const char* cwd, std::string (*answers)()) {
    // fds[0] is the end the parent reads and fds[1] the end the child writes. The pipe must exist
    // before the fork so that both processes hold it.
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Entries apply in order, so a later one for the same name wins. An empty value is still
        // set, which is a different case from unset.
        for (const Env& e : env) e.value ? setenv(e.name, e.value, 1) : unsetenv(e.name);
        if (chdir(cwd) != 0)
            _exit(2);
        // Asked for only after the environment and working folder are in place, because an answer
        // that is found once and kept would otherwise come from the parent's surroundings.
        const std::string out = answers();
        // _exit skips the exit handlers and static destructors inherited from the test program,
        // which belong to the parent. A short write ends with status 3, so a cut-off answer is not
        // taken for a whole one.
        _exit(write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 3);
    }
    // The parent's copy of the write end has to go before the loop below: read reports the end of
    // the data only once no writer is left.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained. In the other order, a child with more output than
    // the pipe holds would block in write while the parent waited for it.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}

// Gives four lines in a fixed order: two settings files, the cache folder, the state folder. Qts
// must keep the same order, since the two texts are compared whole.
std::string Ours() {
    return toolkit::SettingsPath("velta-console") + "\n" + toolkit::SettingsPath("velta") + "\n" +
           toolkit::CacheFolder() + "\n" + toolkit::StateFolder() + "\n";
}

std::string Qts() {
    const auto store = [](const char* app) {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, app, app)
            .fileName()
            .toStdString();
    };
    // The spool's folder as velta found it with Qt before.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path counts as unset. With XDG_STATE_HOME "rel" and HOME "/home/t" the result is
    // /home/t/.local/state.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + "/.local/state";
    return store("velta-console") + "\n" + store("velta") + "\n" +
           QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString() +
           "\n" + state.toStdString() + "\n";
}

TEST(Paths, TheStoreTheCacheAndTheStateAreWhereQtPutsThem) {
    const std::vector<std::vector<Env>> cases = {
        {},
        {{"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""}, {"XDG_STATE_HOME", ""}},
        {{"XDG_CONFIG_HOME", "rel/x"}, {"XDG_CACHE_HOME", "rel"}, {"XDG_STATE_HOME", "rel"}},
        {{"XDG_CONFIG_HOME", "./r/../s/"}},
        {{"XDG_CONFIG_HOME", "/abs//x/../y/"}, {"XDG_CACHE_HOME", "/c/"}},
        {{"XDG_STATE_HOME", "/st/"}},
        {{"HOME", nullptr}},
        {{"HOME", ""}},
        {{"HOME", "/h//x/./../"}},
        {{"HOME", "rel/./a"}},
        {{"HOME", "/"}},
        {{"HOME", "/home/用户 é"}, {"XDG_CACHE_HOME", "/缓存"}},
        {{"XDG_CONFIG_HOME", "/../up"}},
    };
    for (const auto& env : cases) {
        // A base that hides whatever the machine running the test has set for these four names.
        std::vector<Env> full = {{"HOME", "/home/t"},
                                 {"XDG_CONFIG_HOME", nullptr},
                                 {"XDG_CACHE_HOME", nullptr},
                                 {"XDG_STATE_HOME", nullptr}};
        // Appended after the base so that a case overrides it: {"HOME", nullptr} first sets
        // /home/t and then unsets it.
        full.insert(full.end(), env.begin(), env.end());
        std::string said;
        for (const Env& e : env)
            said += std::string(e.name) + "=" + (e.value ? e.value : "(unset)") + " ";
        const std::string ours = InChild(full, "/tmp", Ours);
        // Two failed children would return the same "child failed" text and compare equal. That
        // text has no line end, so asking for four of them stops the case here.
        ASSERT_EQ(std::count(ours.begin(), ours.end(), '\n'), 4) << said << ours;
        // Both children start in /tmp, so an answer that depends on the working folder depends on
        // the same one.
        EXPECT_EQ(ours, InChild(full, "/tmp", Qts)) << said;
    }
}

TEST(Paths, CleanedAsQtCleansThem) {
    // QDir::cleanPath works on the text alone, so none of these paths has to exist. They cover
    // climbing above the root, climbing above a relative start, and names such as "..." that only
    // look like steps.
    for (const char* p : {"",
                          ".",
                          "./",
                          "/",
                          "//",
                          "/..",
                          "/../a",
                          "../a",
                          "a/..",
                          "a/../..",
                          "./a/./b/",
                          "/a//b/../../..",
                          "a/b/../../../c",
                          "..",
                          "../..",
                          "/a/../../b",
                          "//x",
                          "a/./../b",
                          "...",
                          "a/.../b",
                          "/./",
                          "/home/用户/./x/"})
        EXPECT_EQ(toolkit::CleanPath(p), QDir::cleanPath(QString::fromUtf8(p)).toStdString()) << p;
}

TEST(SettingsRead, ValuesAreTrimmedAsQtTrimsThem) {
    // Qt computes the expected text, so the list holds inputs only. The ideographic space U+3000
    // is trimmed, while the zero-width space U+200B is no space to Qt and stays.
    for (const char* v :
         {"", " ", "COM5", " \t/dev/ttyUSB0\r\n", "\u3000COM3\u3000", "\u00a0x\u0085", "a b",
          "\u2003\u2028y\u2029", "é", "中文", "x\u200b", "\u00e9 "})
        EXPECT_EQ(toolkit::Trimmed(v), QString::fromUtf8(v).trimmed().toStdString()) << v;
}

}  // namespace
