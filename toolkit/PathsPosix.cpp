#include <unistd.h>

#include <cstdlib>

#include "Paths.h"
#include "PathsSystem.h"

namespace toolkit {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// QDir::homePath: $HOME cleaned, the root without one.
std::string HomeFolder() {
    const std::string home = Env("HOME");
    return home.empty() ? "/" : CleanPath(home);
}

std::string CurrentFolder() {
    std::string buf(4096, '\0');
    while (!getcwd(buf.data(), buf.size())) {
        if (buf.size() > (1u << 20))
            return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.c_str();
}

}  // namespace

std::string UserSettingsFolder() {
    const std::string base = Env("XDG_CONFIG_HOME");
    return base.empty() ? HomeFolder() + "/.config" : base;
}

std::string AbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/' ? path : CurrentFolder() + "/" + path;
}

std::string CacheFolder() {
    // As given, relative or with a '/' at the end: the owed files have always been there.
    const std::string cache = Env("XDG_CACHE_HOME");
    return cache.empty() ? HomeFolder() + "/.cache" : cache;
}

std::string StateFolder() {
    const std::string state = Env("XDG_STATE_HOME");
    return !state.empty() && state.front() == '/' ? state : HomeFolder() + "/.local/state";
}

}  // namespace toolkit
