#pragma once
// The per-user folders and files, where Qt's own rules put them (QSettings' user-scope INI
// file, QStandardPaths' writable locations), so that the command line, which loads no Qt,
// finds what the window and earlier builds keep there. Paths are UTF-8 with '/' between
// names on every system, as Qt gives them.

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

// The settings store of app: QSettings(IniFormat, UserScope, app, app).fileName().
std::string SettingsPath(std::string_view app);
// QStandardPaths::GenericCacheLocation: $XDG_CACHE_HOME, else ~/.cache; on Windows the local
// application data's "cache".
std::string CacheFolder();
// Where state that outlives a run is kept (a broker's spool): $XDG_STATE_HOME when absolute,
// else ~/.local/state; on Windows the local application data (QStandardPaths'
// GenericDataLocation there).
std::string StateFolder();

// Tests: the folder that holds every program's store instead of the user's (what
// QSettings::setPath does for Qt's); empty gives the user's back.
void SetSettingsFolder(std::string folder);

// QDir::cleanPath: no "." or empty names, ".." taken back where it can be, no '/' at the end.
std::string CleanPath(std::string_view path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

#ifdef _WIN32
// The system's wide text and the UTF-8 inside.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
#endif

}  // namespace toolkit
