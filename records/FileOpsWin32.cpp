#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FileOps.h"

namespace records::fileops {
namespace {

std::wstring Wide(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string SystemText(DWORD code) {
    wchar_t buf[256] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, buf, 256, nullptr);
    const int len =
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), len, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

bool Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info);
}

}  // namespace

int Open(const std::string& path, bool* created, std::string* error) {
    *created = false;
    const std::wstring name = Wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // A link or a junction may point anywhere: refused, as O_NOFOLLOW refuses it elsewhere.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *error = "is a symbolic link: not followed";
        return -1;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "is a directory";
        return -1;
    }
    constexpr int kFlags = _O_RDWR | _O_APPEND | _O_BINARY | _O_NOINHERIT;
    int fd = _wopen(name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        fd = _wopen(name.c_str(), kFlags | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
        *created = fd >= 0;
    }
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    // A pipe, a console or a device is no file of rows.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) {
        _close(fd);
        *error = "is not a regular file";
        errno = EINVAL;
        return -1;
    }
    return fd;
}

void Close(int fd) {
    if (fd >= 0)
        _close(fd);
}

bool SameFile(int fd, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    if (!Identity(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &open))
        return false;
    const HANDLE h =
        CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool same =
        Identity(h, &named) && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
        open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return same;
}

void RemoveIfSame(int fd, const std::string& path) {
    if (!SameFile(fd, path))
        return;
    // Windows deletes an open file only once it is closed: the caller closes it next.
    DeleteFileW(Wide(path).c_str());
}

std::int64_t Size(int fd) {
    return _filelengthi64(fd);
}

std::optional<PathInfo> Stat(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
    ULARGE_INTEGER t;
    t.LowPart = data.ftLastWriteTime.dwLowDateTime;
    t.HighPart = data.ftLastWriteTime.dwHighDateTime;
    const std::int64_t ms = static_cast<std::int64_t>(t.QuadPart / 10000) - 11644473600000LL;
    const std::int64_t size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) |
                              static_cast<std::int64_t>(data.nFileSizeLow);
    return PathInfo{size, ms, ms};
}

long ReadSomeAt(int fd, std::int64_t offset, char* buf, std::size_t n) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    return _read(fd, buf, static_cast<unsigned>(n));
}

long WriteSome(int fd, const char* buf, std::size_t n) {
    return _write(fd, buf, static_cast<unsigned>(n));
}

bool Cut(int fd, std::int64_t size) {
    return _chsize_s(fd, size) == 0;
}

bool Sync(int fd) {
    return _commit(fd) == 0;
}

int Duplicate(int fd) {
    return _dup(fd);
}

bool ReplaceBeside(int*, const std::string&, const std::string&, bool) {
    errno = ENOTSUP;
    return false;
}

bool ReadWhole(const std::string& path, std::size_t max, std::string* text) {
    const int fd = _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return false;
    const bool ok = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK &&
                    ReadAt(fd, 0, max, text);
    _close(fd);
    return ok;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    const std::wstring name = Wide(path);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ec);
    // A name of its own, so that two runs writing at once never write into one new file.
    static std::atomic<unsigned> serial{0};
    const std::wstring temp = name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++) + L".new";
    const int fd = _wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return false;
    const bool ok = WriteAtEnd(fd, text) && Sync(fd);
    _close(fd);
    if (!ok || !MoveFileExW(temp.c_str(), name.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

void Remove(const std::string& path) {
    DeleteFileW(Wide(path).c_str());
}

bool TryLock(int, const std::string& path, void** held, bool* busy, std::string* error) {
    *busy = false;
    if (*held)
        return true;
    // A lock file held open without sharing stands for flock: the system lets it go with the
    // handle, even when the run dies. The file itself stays (deleting it on close would make
    // a second opener fail as "access denied" while the delete is pending).
    const HANDLE h = CreateFileW(Wide(path + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *busy = code == ERROR_SHARING_VIOLATION;
        *error = SystemText(code);
        return false;
    }
    *held = h;
    return true;
}

void Unlock(int, void** held) {
    if (*held)
        CloseHandle(static_cast<HANDLE>(*held));
    *held = nullptr;
}

std::string ErrorText(int errnum) {
    return std::strerror(errnum);
}

}  // namespace records::fileops
