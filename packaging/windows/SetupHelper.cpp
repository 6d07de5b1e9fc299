// setup-helper.exe: what the installer cannot do safely in its own language, whose strings
// stop at 1024 characters (a longer PATH would be cut or lost).
//   setup-helper path-add DIR              DIR once at the end of the user's PATH: exit 0
//                                          added, 2 added as a new PATH, 3 already there
//   setup-helper path-remove DIR [created] that one entry out again, the rest byte for byte
//                                          ("created": a PATH left empty goes as it came):
//                                          exit 0 removed, 3 not there
//   setup-helper language zh|en            the console's language in the user's settings file,
//                                          its other lines untouched: exit 0
//   setup-helper remove-when-done PID FILE DIR
//                                          FILE (the uninstaller) once process PID has ended,
//                                          then DIR if it is empty
// Exit 1, with the reason on standard output, when nothing was changed.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "IniAsWritten.h"

namespace {

constexpr int kCreated = 2, kNothingToDo = 3;

// What Windows takes as one environment variable.
constexpr std::size_t kMaxPath = 32767;

int Fail(const std::string& why) {
    std::printf("%s\n", why.c_str());
    return 1;
}

std::string Utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// One PATH entry as Windows resolves it: no quotes, blanks or trailing backslash, variables
// expanded, letter case aside.
std::wstring Canonical(std::wstring e) {
    while (!e.empty() && (e.back() == L' ' || e.back() == L'"' || e.back() == L'\\')) e.pop_back();
    std::size_t b = 0;
    while (b < e.size() && (e[b] == L' ' || e[b] == L'"')) ++b;
    e.erase(0, b);
    wchar_t expanded[kMaxPath + 1];
    const DWORD n = ExpandEnvironmentStringsW(e.c_str(), expanded, kMaxPath + 1);
    if (n > 0 && n <= kMaxPath + 1)
        e = expanded;
    while (!e.empty() && e.back() == L'\\') e.pop_back();
    CharLowerBuffW(e.data(), static_cast<DWORD>(e.size()));
    return e;
}

// The user's PATH value: its text, the NULs that end it (kept as they were), its type.
struct PathValue {
    bool exists = false;
    DWORD type = REG_EXPAND_SZ;
    std::wstring text, end = std::wstring(1, L'\0');
};

class Environment {
public:
    Environment() {
        ok_ = RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                              nullptr) == ERROR_SUCCESS;
    }
    ~Environment() {
        if (ok_)
            RegCloseKey(key_);
    }

    // Any length: asked for its size first, again if it grew meanwhile.
    bool Read(PathValue* v, std::string* why) {
        if (!ok_)
            return *why = "the user's environment cannot be opened", false;
        for (int tries = 0; tries < 4; ++tries) {
            DWORD type = 0, size = 0;
            LONG rc = RegQueryValueExW(key_, L"Path", nullptr, &type, nullptr, &size);
            if (rc == ERROR_FILE_NOT_FOUND) {
                v->exists = false;
                return true;
            }
            if (rc != ERROR_SUCCESS)
                return *why = "PATH cannot be read (error " + std::to_string(rc) + ")", false;
            if (type != REG_SZ && type != REG_EXPAND_SZ)
                return *why = "PATH is not text (registry type " + std::to_string(type) + ")",
                       false;
            if (size % 2 != 0)
                return *why = "PATH holds an odd number of bytes", false;
            std::wstring data(size / 2, L'\0');
            rc = RegQueryValueExW(key_, L"Path", nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
            if (rc == ERROR_MORE_DATA)
                continue;
            if (rc != ERROR_SUCCESS)
                return *why = "PATH cannot be read (error " + std::to_string(rc) + ")", false;
            data.resize(size / 2);
            std::size_t text = data.size();
            while (text > 0 && data[text - 1] == L'\0') --text;
            v->exists = true;
            v->type = type;
            v->text = data.substr(0, text);
            v->end = data.substr(text);
            return true;
        }
        return *why = "PATH kept changing while it was read", false;
    }

    bool Write(const PathValue& v, std::string* why) {
        const std::wstring data = v.text + v.end;
        const LONG rc =
            RegSetValueExW(key_, L"Path", 0, v.type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size() * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS)
            return *why = "PATH cannot be written (error " + std::to_string(rc) + ")", false;
        return true;
    }

    bool Delete(std::string* why) {
        const LONG rc = RegDeleteValueW(key_, L"Path");
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return *why = "PATH cannot be removed (error " + std::to_string(rc) + ")", false;
        return true;
    }

private:
    HKEY key_{};
    bool ok_ = false;
};

// Programs started from now on see the change.
void Announce() {
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 1000, nullptr);
}

struct Entry {
    std::size_t begin, end;  // in the text, without its separator
};

// The first entry that names dir, if any.
bool Find(const std::wstring& text, const std::wstring& dir, Entry* found) {
    const std::wstring want = Canonical(dir);
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(L';', begin);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > begin && Canonical(text.substr(begin, end - begin)) == want) {
            *found = {begin, end};
            return true;
        }
        begin = end + 1;
    }
    return false;
}

int PathAdd(const std::wstring& dir) {
    Environment env;
    PathValue v;
    std::string why;
    if (!env.Read(&v, &why))
        return Fail(why);
    Entry e{};
    if (v.exists && Find(v.text, dir, &e)) {
        std::printf("present\n");
        return kNothingToDo;
    }
    // A PATH that ends in ";" keeps that habit, so taking the entry out restores it exactly.
    std::wstring text = v.text.empty()          ? dir
                        : v.text.back() == L';' ? v.text + dir + L";"
                                                : v.text + L";" + dir;
    if (text.size() > kMaxPath)
        return Fail("PATH would be longer than the " + std::to_string(kMaxPath) +
                    " characters Windows takes");
    const bool created = !v.exists;
    v.text = text;
    if (!env.Write(v, &why))
        return Fail(why);
    Announce();
    std::printf(created ? "created\n" : "added\n");
    return created ? kCreated : 0;
}

int PathRemove(const std::wstring& dir, bool created) {
    Environment env;
    PathValue v;
    std::string why;
    if (!env.Read(&v, &why))
        return Fail(why);
    Entry e{};
    if (!v.exists || !Find(v.text, dir, &e)) {
        std::printf("absent\n");
        return kNothingToDo;
    }
    // With the separator after it, or else the one before it: the way it was added.
    if (e.end < v.text.size())
        v.text.erase(e.begin, e.end + 1 - e.begin);
    else
        v.text.erase(e.begin > 0 ? e.begin - 1 : 0, e.end - (e.begin > 0 ? e.begin - 1 : 0));
    const bool ok = created && v.text.empty() ? env.Delete(&why) : env.Write(v, &why);
    if (!ok)
        return Fail(why);
    Announce();
    std::printf("removed\n");
    return 0;
}

bool ReadFile(const std::wstring& path, std::string* bytes) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    char buf[65536];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ::ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) bytes->append(buf, n);
    CloseHandle(h);
    return ok;
}

int Language(const std::wstring& lang) {
    if (lang != L"zh" && lang != L"en")
        return Fail("the language is zh or en");
    PWSTR appData = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &appData) != S_OK)
        return Fail("the user's application data folder is unknown");
    const std::wstring folder = std::wstring(appData) + L"\\velta-console";
    CoTaskMemFree(appData);
    const std::wstring file = folder + L"\\velta-console.ini";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::string text;
    if (!ReadFile(file, &text))
        return Fail("cannot read " + Utf8(file));
    const auto out = toolkit::IniWithValue(text, "Config", "Language", Utf8(lang), {true, "\r\n"});
    if (!out)
        return Fail("cannot set the language");
    // Written beside and moved over it, so the user's file is never left half written.
    const std::wstring temp = file + L".new";
    const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Fail("cannot write " + Utf8(temp));
    DWORD n = 0;
    const bool written = WriteFile(h, out->data(), static_cast<DWORD>(out->size()), &n, nullptr) &&
                         n == out->size() && FlushFileBuffers(h);
    CloseHandle(h);
    if (!written || !MoveFileExW(temp.c_str(), file.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        return Fail("cannot write " + Utf8(file));
    }
    return 0;
}

int RemoveWhenDone(DWORD pid, const std::wstring& file, const std::wstring& dir) {
    if (const HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        WaitForSingleObject(p, 60000);
        CloseHandle(p);
    }
    // The system may hold the file a moment after its process has gone.
    for (int i = 0; i < 50 && !DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND;
         ++i)
        Sleep(100);
    // Only when empty: files the user keeps there stay, and so does their folder.
    RemoveDirectoryW(dir.c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"path-add" && argc == 3)
        return PathAdd(argv[2]);
    if (cmd == L"path-remove" && (argc == 3 || argc == 4))
        return PathRemove(argv[2], argc == 4 && std::wstring(argv[3]) == L"created");
    if (cmd == L"language" && argc == 3)
        return Language(argv[2]);
    if (cmd == L"remove-when-done" && argc == 5)
        return RemoveWhenDone(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)), argv[3],
                              argv[4]);
    return Fail(
        "usage: setup-helper path-add DIR | path-remove DIR [created] | language zh|en | "
        "remove-when-done PID FILE DIR");
}
