/*
 * Answers the folder questions from Windows' known folders and converts text between UTF-8 and the
 * system's wide form. KnownFolder underlies the settings, cache and state folders, each of which
 * treats its empty result in its own way.
 */
#include <windows.h>
// After windows.h: it needs its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "Paths.h"
#include "PathsSystem.h"

namespace toolkit {
namespace {

// Qt's reading of a known folder: not checked for existence, '/' between names, empty when
// the system does not say.
std::string KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK)
        out = Utf8(path);
    // Freed on failure too, when path may still be null; CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // terminator is counted, and empty text measures 0 and stays empty.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(std::wstring_view wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                            nullptr, nullptr);
    return s;
}

std::string UserSettingsFolder() {
    const std::string base = KnownFolder(FOLDERID_RoamingAppData);
    // Qt's own fallback when the profile has no such folder.
    return base.empty() ? "C:/temp/qt-user" : base;
}

std::string AbsolutePath(const std::string& path) {
    // "C:/x" is already absolute, but "C:x" is relative to that drive's current folder and goes on
    // to GetFullPathNameW, as does "/x", which lacks a drive.
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\'))
        return path;
    if (path.size() >= 2 && (path[0] == '/' || path[0] == '\\') &&
        (path[1] == '/' || path[1] == '\\'))
        return path;
    std::wstring buf(32768, L'\0');
    const DWORD n =
        GetFullPathNameW(Wide(path).c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    // On success n excludes the terminator; 0 means failure, and a buffer too small yields the
    // size needed. In both of those cases path is returned unchanged. A resolved path has
    // backslashes, which CleanPath turns into '/'.
    return n > 0 && n < buf.size() ? Utf8(std::wstring_view(buf.data(), n)) : path;
}

std::string CacheFolder() {
    const std::string local = KnownFolder(FOLDERID_LocalAppData);
    // An unknown folder stays empty instead of becoming "/cache" at the root of the current drive.
    return local.empty() ? local : local + "/cache";
}

std::string StateFolder() {
    return KnownFolder(FOLDERID_LocalAppData);
}

}  // namespace toolkit
