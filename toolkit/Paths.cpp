/*
 * Builds the path of a program's settings file and supplies the path cleaning and file reading it
 * shares with other code. SettingsPath takes the override folder or the system's, makes the result
 * absolute and then cleans it. CleanPath works on the text alone and never looks at the disk.
 */
#include "Paths.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "PathsSystem.h"

namespace toolkit {
namespace {
std::string g_settingsFolder;
}  // namespace

void SetSettingsFolder(std::string folder) {
    g_settingsFolder = std::move(folder);
}

std::string SettingsPath(std::string_view app) {
    // For app "velta" this gives base/velta/velta.ini. A relative base is joined to the current
    // folder first, so that its ".." names have something to take back.
    const std::string base = g_settingsFolder.empty() ? UserSettingsFolder() : g_settingsFolder;
    // Qt names the file by its absolute, cleaned path.
    return CleanPath(AbsolutePath(base + "/" + std::string(app) + "/" + std::string(app) + ".ini"));
}

std::string CleanPath(std::string_view path) {
    std::string text(path);
#ifdef _WIN32
    for (char& c : text)
        if (c == '\\')
            c = '/';
#endif
    if (text.empty())
        return text;
    // What stays in front of the names: the root, a drive ("C:/"), a server's share ("//").
    std::string prefix;
    std::size_t at = 0;
#ifdef _WIN32
    if (text.size() >= 2 && text[1] == ':') {
        prefix = text.substr(0, 2);
        at = 2;
    } else if (text.compare(0, 2, "//") == 0) {
        // Only one '/' is set here; the step below adds the second, so "//server/share" keeps
        // both.
        prefix = "/";
        at = 1;
    }
#endif
    if (at < text.size() && text[at] == '/') {
        prefix += '/';
        ++at;
    }
    // These are views into text, which must stay unchanged until out is built. "/a/./b/../c/"
    // leaves the names a and c, giving "/a/c".
    std::vector<std::string_view> names;
    const std::string_view rest = std::string_view(text).substr(at);
    for (std::size_t begin = 0; begin <= rest.size();) {
        std::size_t end = rest.find('/', begin);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view name = rest.substr(begin, end - begin);
        // ".." takes back the name before it; with none to take back it stays, as Qt keeps it.
        if (name == ".." && !names.empty() && names.back() != "..")
            names.pop_back();
        else if (!name.empty() && name != ".")
            names.push_back(name);
        begin = end + 1;
    }
    std::string out = prefix;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += '/';
        out += names[i];
    }
    // "a/.." leaves no names and no prefix, so it becomes ".".
    return out.empty() ? "." : out;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
#ifdef _WIN32
    std::unique_ptr<FILE, int (*)(FILE*)> f(_wfopen(Wide(path).c_str(), L"rb"), &std::fclose);
#else
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rbe"), &std::fclose);
#endif
    // Only a failed open gives nothing here; an empty file gives an empty string.
    if (!f)
        return std::nullopt;
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    // fread returns 0 at the end and on an error alike; this check keeps a partly read file from
    // passing as whole.
    if (std::ferror(f.get()))
        return std::nullopt;
    return text;
}

}  // namespace toolkit
