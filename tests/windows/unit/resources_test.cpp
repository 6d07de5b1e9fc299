// The resources of the built program files, read back as Windows reads them: version
// information, the manifest (Windows 10/11, per-monitor DPI awareness) and the icon. With
// VELTA_SETUP naming the installer (scripts/windows package), its version information too.
#include <gtest/gtest.h>

#include <windows.h>

#include <QString>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const char* s) {
    return QString::fromUtf8(s).toStdWString();
}

struct Translation {
    WORD language, codePage;
};

// The version resource of the given language (the one Windows picks when not given).
std::vector<unsigned char> VersionInfo(const std::wstring& file, std::optional<WORD> language) {
    if (!language) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        std::vector<unsigned char> data(size);
        if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
            return {};
        return data;
    }
    std::vector<unsigned char> data;
    HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m)
        return data;
    if (HRSRC r = FindResourceExW(m, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), *language)) {
        const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(m, r)));
        // Room behind it, as GetFileVersionInfo leaves for VerQueryValue's own use.
        if (p)
            data.assign(p, p + SizeofResource(m, r)), data.resize(data.size() * 2);
    }
    FreeLibrary(m);
    return data;
}

// The languages and code pages a version resource says its string tables are in.
std::vector<Translation> Translations(const std::vector<unsigned char>& data) {
    Translation* t = nullptr;
    UINT len = 0;
    if (data.empty() || !VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                                        reinterpret_cast<void**>(&t), &len))
        return {};
    return std::vector<Translation>(t, t + len / sizeof *t);
}

// A value of the string table of translation t; "" when absent.
std::wstring TableString(const std::vector<unsigned char>& data, Translation t,
                         const wchar_t* name) {
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t.language, t.codePage, name);
    wchar_t* value = nullptr;
    UINT len = 0;
    if (data.empty() ||
        !VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &len) || !value)
        return L"";
    return value;
}

// A value of the first string table of the version information Windows picks.
std::wstring VersionString(const std::wstring& file, const wchar_t* name) {
    const std::vector<unsigned char> data = VersionInfo(file, std::nullopt);
    const std::vector<Translation> all = Translations(data);
    return all.empty() ? L"" : TableString(data, all.front(), name);
}

// The languages of the version resources themselves.
std::vector<WORD> ResourceLanguages(const std::wstring& file) {
    std::vector<WORD> languages;
    HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m)
        return languages;
    EnumResourceLanguagesW(
        m, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1),
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) -> BOOL {
            reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    FreeLibrary(m);
    return languages;
}

// Each version resource says it is in its own language and has a string table in it.
void ExpectResourcesInTheirLanguages(const std::wstring& file,
                                     const std::map<WORD, std::wstring>& products) {
    const std::vector<WORD> languages = ResourceLanguages(file);
    std::map<WORD, std::wstring> found;
    for (WORD language : languages) {
        SCOPED_TRACE(language);
        const std::vector<unsigned char> data = VersionInfo(file, language);
        const std::vector<Translation> t = Translations(data);
        const auto own = std::find_if(t.begin(), t.end(),
                                      [&](const Translation& x) { return x.language == language; });
        ASSERT_NE(own, t.end());
        found[language] = TableString(data, *own, L"ProductName");
    }
    EXPECT_EQ(found, products);
}

std::string Manifest(const std::wstring& file) {
    HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m)
        return "";
    std::string text;
    if (HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        HGLOBAL g = LoadResource(m, r);
        const char* p = static_cast<const char*>(LockResource(g));
        if (p)
            text.assign(p, SizeofResource(m, r));
    }
    FreeLibrary(m);
    return text;
}

bool HasIcon(const std::wstring& file) {
    HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m)
        return false;
    const bool found = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) != nullptr;
    FreeLibrary(m);
    return found;
}

TEST(Resources, BothProgramsCarryVersionManifestAndIcon) {
    struct Program {
        std::wstring path;
        const wchar_t* file;
    } programs[] = {{Wide(CONSOLE_EXE), L"velta-console.exe"}, {Wide(VELTA_EXE), L"velta.exe"}};
    for (const Program& p : programs) {
        SCOPED_TRACE(QString::fromStdWString(p.file).toStdString());
        EXPECT_EQ(VersionString(p.path, L"ProductName"), L"VELTA 调试软件");
        EXPECT_EQ(VersionString(p.path, L"CompanyName"), L"HALVERN");
        EXPECT_EQ(VersionString(p.path, L"FileVersion"), Wide(VELTA_VERSION) + L".0.0");
        EXPECT_EQ(VersionString(p.path, L"ProductVersion"), Wide(VELTA_VERSION) + L".0.0");
        EXPECT_EQ(VersionString(p.path, L"OriginalFilename"), p.file);
        EXPECT_NE(VersionString(p.path, L"LegalCopyright").find(L"HALVERN"), std::wstring::npos);
        const std::string manifest = Manifest(p.path);
        EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos) << manifest;
        EXPECT_TRUE(HasIcon(p.path));
        // Chinese strings, said to be Chinese (simplified) by the table and the resource.
        ExpectResourcesInTheirLanguages(p.path, {{0x0804, L"VELTA 调试软件"}});
    }
}

TEST(Resources, TheInstallerCarriesItsVersion) {
    const QString setup = qEnvironmentVariable("VELTA_SETUP");
    if (setup.isEmpty())
        GTEST_SKIP() << "VELTA_SETUP names the installer (scripts/windows package)";
    const std::wstring path = setup.toStdWString();
    EXPECT_EQ(VersionString(path, L"CompanyName"), L"HALVERN");
    EXPECT_EQ(VersionString(path, L"ProductVersion"), Wide(VELTA_VERSION));
    EXPECT_EQ(VersionString(path, L"FileVersion"), Wide(VELTA_VERSION) + L".0.0");
    // One per language the installer speaks, each in its own words.
    ExpectResourcesInTheirLanguages(path,
                                    {{0x0804, L"VELTA 调试软件"}, {0x0409, L"VELTA Console"}});
}

}  // namespace
