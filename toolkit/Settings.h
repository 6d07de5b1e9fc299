#pragma once
// The per-user settings store for the window: application, section, key; values are text,
// read by SettingsRead.h (which the command line uses alone) and saved here.
// On Linux: $XDG_CONFIG_HOME/<app>/<app>.ini, on Windows %APPDATA%\<app>\<app>.ini, so
// tests redirect it with XDG_CONFIG_HOME or QStandardPaths::setTestModeEnabled. Values are
// read as written (IniAsWritten.h), and a save changes the one line of its key: a user's comments
// and own entries stay.

#include <QString>
#include <QStringList>

#include "SettingsRead.h"

namespace toolkit {

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
// A store that cannot be written (a read-only folder) is said once per run, in a message box.
void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value);
// The same without a word: false when the store cannot be written.
bool StoreSetting(const QString& app, const QString& section, const QString& key,
                  const QString& value);
// The store's file.
QString SettingsFile(const QString& app);
// Keys present in a section, for sections of free-form entries such as "Ports".
QStringList GetSectionKeys(const QString& app, const QString& section);

// The running program's file name without its extension ("velta-console"): ProgramName().
QString ExeName();

}  // namespace toolkit
