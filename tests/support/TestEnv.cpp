#include "TestEnv.h"

#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Settings.h"

namespace testenv {
namespace {
std::string g_home;

// Without Qt: exit handlers run after Qt's own statics are gone, and a test may leave names
// that are not UTF-8.
void RemoveHome() {
    std::error_code ignored;
    if (!g_home.empty())
        std::filesystem::remove_all(g_home, ignored);
}
}  // namespace

void IsolateSettings() {
    std::error_code failed;
    std::string tmpl =
        (std::filesystem::temp_directory_path(failed) / "velta-test-XXXXXX").string();
    if (failed)
        tmpl = "/tmp/velta-test-XXXXXX";
    if (char* dir = mkdtemp(tmpl.data())) {
        g_home = dir;
        setenv("XDG_CONFIG_HOME", dir, 1);
        // velta keeps what a run owes a port in the cache folder and a service's spool in the
        // state folder: a test's runs keep theirs here, not in the user's own.
        setenv("XDG_CACHE_HOME", (g_home + "/cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (g_home + "/state").c_str(), 1);
        std::atexit(RemoveHome);
    }
}

QString ConfigHome() {
    return QString::fromStdString(g_home);
}

void ClearSettings() {
    const QString app = toolkit::ExeName();
    QSettings s(QSettings::IniFormat, QSettings::UserScope, app, app);
    s.clear();
    s.sync();
}

}  // namespace testenv
