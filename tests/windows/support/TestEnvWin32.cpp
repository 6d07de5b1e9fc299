// The private settings store of a test process on Windows: the INI files of the user scope
// are redirected into a temporary folder (Windows has no XDG_CONFIG_HOME).
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "Paths.h"
#include "Settings.h"
#include "TestEnv.h"

namespace testenv {
namespace {
std::unique_ptr<QTemporaryDir>& Home() {
    static std::unique_ptr<QTemporaryDir> home;
    return home;
}
}  // namespace

void IsolateSettings() {
    Home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velta-test-XXXXXX");
    if (Home()->isValid()) {
        // Qt's store (ClearSettings) and ours (every read, velta's too) in the same folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Home()->path());
        toolkit::SetSettingsFolder(Home()->path().toStdString());
    }
}

QString ConfigHome() {
    return Home() ? Home()->path() : QString();
}

void ClearSettings() {
    const QString app = toolkit::ExeName();
    QSettings s(QSettings::IniFormat, QSettings::UserScope, app, app);
    s.clear();
    s.sync();
}

}  // namespace testenv
