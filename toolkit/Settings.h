#pragma once
// The per-user settings store: application, section, key; values are text.
// On Linux: $XDG_CONFIG_HOME/<app>/<app>.ini (INI format), so tests redirect it with
// XDG_CONFIG_HOME or QStandardPaths::setTestModeEnabled.

#include <QString>
#include <QStringList>

namespace toolkit {

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
// A store that cannot be written (a read-only folder) is said once per run, in a message box.
void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value);
// Keys present in a section, for sections of free-form entries such as "Ports".
QStringList GetSectionKeys(const QString& app, const QString& section);

// The running program's file name without its extension ("velta-console").
QString ExeName();

}  // namespace toolkit
