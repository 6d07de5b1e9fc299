#include "TestEnv.h"

#include <QDir>
#include <QSettings>
#include <cstdlib>
#include <string>

#include "Settings.h"

namespace testenv {
namespace {
std::string g_home;

void RemoveHome() {
    if (!g_home.empty())
        QDir(QString::fromStdString(g_home)).removeRecursively();
}
}  // namespace

void IsolateSettings() {
    char tmpl[] = "/tmp/velta-test-XXXXXX";
    if (char* dir = mkdtemp(tmpl)) {
        g_home = dir;
        setenv("XDG_CONFIG_HOME", dir, 1);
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
