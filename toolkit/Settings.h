#pragma once
// The per-user settings store: application, section, key; values are text.
// On Linux: $XDG_CONFIG_HOME/<app>/<app>.ini, on Windows %APPDATA%\<app>\<app>.ini, so
// tests redirect it with XDG_CONFIG_HOME or QStandardPaths::setTestModeEnabled. Values are
// read as written (IniAsWritten.h), and a save changes the one line of its key: a user's comments
// and own entries stay.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// The keys of a section with the values GetSetting gives them, in the order of
// GetSectionKeys, from one read of the store.
std::vector<std::pair<std::string, std::string>> GetSectionEntries(const QString& app,
                                                                   const QString& section);
// Whether two keys are one key of the store (Windows matches them without regard to case).
bool SameKey(std::string_view a, std::string_view b);

// The running program's file name without its extension ("velta-console").
QString ExeName();

}  // namespace toolkit
