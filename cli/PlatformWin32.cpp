#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <streambuf>
#include <string>

#include "Paths.h"
#include "Platform.h"

namespace cli {
namespace {

void (*gHandler)(int) = nullptr;

// The C runtime sets a signal back to its default before it calls the handler: arm it again,
// or a second Ctrl-C would end the program in the middle of a module.
void OnSignal(int sig) {
    std::signal(sig, OnSignal);
    gHandler(sig);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    gHandler(SIGINT);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The window closes, the user logs off or the system shuts down: the system ends the
    // process as soon as this returns, so wait here while the run completes its row and
    // releases the port; the end of the program ends this wait (the system allows 5 s).
    Sleep(10000);
    return TRUE;
}

}  // namespace

void CatchInterrupts(void (*handler)(int)) {
    gHandler = handler;
    for (int sig : {SIGINT, SIGTERM, SIGBREAK}) std::signal(sig, OnSignal);
    // Installed after the C runtime's own console handler, so it is called first: Ctrl-C,
    // Ctrl-Break and the closing console all reach the handler, none ends the program.
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void CatchHangup(void (*)(int)) {
    // Windows has no SIGHUP: a moved log file is noticed before the next row all the same.
}

void SleepSliceUs(std::int64_t us) {
    Sleep(static_cast<DWORD>((us + 999) / 1000));
}

bool IsLocalDevice(const std::string& path) {
    // A device of the Win32 namespace (\\.\COM3, \\.\CNCA0) that the system knows.
    if (path.rfind("\\\\.\\", 0) != 0 || path.size() <= 4)
        return false;
    wchar_t target[512];
    const std::wstring name(path.begin() + 4, path.end());
    return QueryDosDeviceW(name.c_str(), target, 512) != 0;
}

}  // namespace cli

namespace cli {

bool LineIsTimed(const std::string&) {
    // Wine maps a COM port to any Unix device, a pseudo-terminal included, and cannot say
    // which: there the line time is unknown.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

const std::string_view kPortValue = "COM<n>|NAME";
const std::string_view kPortHelp =
    "the port: COM3 (or 3) of 'velta ports', a device name (\\\\.\\CNCA0),\n"
    "or tcp://HOST:PORT, rfc2217://HOST:PORT, mbtcp://HOST[:PORT] (default: the only port)";

namespace {

// Writes the program's UTF-8 to a console as UTF-16. A character cut between two writes
// waits for its remaining bytes; bytes that are no UTF-8 show as U+FFFD.
class ConsoleBuf : public std::streambuf {
public:
    explicit ConsoleBuf(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            pending_.push_back(static_cast<char>(c));
            if (c == '\n' || pending_.size() >= 4096)
                Flush();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.find('\n') != std::string::npos || pending_.size() >= 4096)
            Flush();
        return n;
    }
    int sync() override {
        Flush();
        return 0;
    }

private:
    void Flush() {
        // Up to the last whole character.
        std::size_t end = pending_.size();
        for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const auto b = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if ((b & 0xC0) != 0x80) {
                const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                if (need > back)
                    end = pending_.size() - back;
                break;
            }
        }
        if (end == 0)
            return;
        const int n =
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), wide.data(), n);
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(console_, wide.data() + done, chunk, &written, nullptr) ||
                written == 0)
                break;
            done += written;
        }
        pending_.erase(0, end);
    }

    HANDLE console_;
    std::string pending_;
};

void ToConsole(DWORD which, std::ostream& stream) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !h || !GetConsoleMode(h, &mode))
        return;  // a pipe or a file: UTF-8 bytes
    stream.flush();
    // Never freed: the streams are flushed at exit after main's objects are gone.
    stream.rdbuf(new ConsoleBuf(h));
}

}  // namespace

std::vector<std::string> CommandArguments(int, char**) {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide)
        return args;
    for (int i = 1; i < n; ++i) args.push_back(toolkit::Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

void SetUpConsoleOutput() {
    ToConsole(STD_OUTPUT_HANDLE, std::cout);
    ToConsole(STD_ERROR_HANDLE, std::cerr);
}

const PlatformWords& Words() {
    static const PlatformWords words{"no such port", "access denied", "no such port"};
    return words;
}

}  // namespace cli
