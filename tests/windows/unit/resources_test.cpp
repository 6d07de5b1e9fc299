// The resources of the built program files, read back as Windows reads them: version
// information, the manifest (Windows 10/11, per-monitor DPI awareness) and the icon. With
// VELTA_SETUP naming the installer (scripts/windows package), its version information too.
#include <gtest/gtest.h>

#include <windows.h>

#include <QString>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const char* s) {
    return QString::fromUtf8(s).toStdWString();
}

// A value of the version information's first string table; "" when absent.
std::wstring VersionString(const std::wstring& file, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return L"";
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return L"";
    struct Translation {
        WORD language, codePage;
    }* t = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t),
                        &len) ||
        len < sizeof *t)
        return L"";
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &len) || !value)
        return L"";
    return value;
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
    }
}

TEST(Resources, TheInstallerCarriesItsVersion) {
    const QString setup = qEnvironmentVariable("VELTA_SETUP");
    if (setup.isEmpty())
        GTEST_SKIP() << "VELTA_SETUP names the installer (scripts/windows package)";
    const std::wstring path = setup.toStdWString();
    EXPECT_EQ(VersionString(path, L"ProductName"), L"VELTA 调试软件");
    EXPECT_EQ(VersionString(path, L"CompanyName"), L"HALVERN");
    EXPECT_EQ(VersionString(path, L"ProductVersion"), Wide(VELTA_VERSION));
    EXPECT_EQ(VersionString(path, L"FileVersion"), Wide(VELTA_VERSION) + L".0.0");
}

}  // namespace
