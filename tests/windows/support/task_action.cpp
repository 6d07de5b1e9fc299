// task_action TASK.xml: starts the task's Exec action as the Task Scheduler does (its Command
// with its Arguments, environment variables expanded, in its WorkingDirectory), waits for it
// and exits with its code. Wine's Task Scheduler keeps no actions, so it cannot run the task.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Decodes a task file by its first two bytes: FF FE means UTF-16LE, whose mark is dropped;
// anything else is read as UTF-8.
std::wstring Text(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / 2);
    // UTF-8 never needs more UTF-16 units than it has bytes, so this size is enough; the returned
    // count then trims it.
    std::wstring wide(bytes.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    wide.data(), static_cast<int>(wide.size())));
    return wide;
}

// Takes the text of the first element whose opening tag is exactly the name without attributes,
// decodes its entities, then expands environment variables; empty when either tag is not found.
std::wstring Element(const std::wstring& xml, const std::wstring& name) {
    const std::wstring open = L"<" + name + L">", close = L"</" + name + L">";
    const auto from = xml.find(open);
    const auto to = xml.find(close, from);
    if (from == std::wstring::npos || to == std::wstring::npos)
        return {};
    std::wstring v = xml.substr(from + open.size(), to - from - open.size());
    // &amp; must come last: &amp;lt; then ends as the text &lt;, where decoding it first would go
    // on to make <.
    for (const auto& [entity, c] : {std::pair<std::wstring, wchar_t>{L"&lt;", L'<'},
                                    {L"&gt;", L'>'},
                                    {L"&quot;", L'"'},
                                    {L"&apos;", L'\''},
                                    {L"&amp;", L'&'}})
        for (auto at = v.find(entity); at != std::wstring::npos; at = v.find(entity, at + 1))
            v.replace(at, entity.size(), 1, c);
    wchar_t expanded[4096];
    const DWORD n = ExpandEnvironmentStringsW(v.c_str(), expanded, 4096);
    // The count includes the terminating null; above 4096 the buffer was too small, and the
    // unexpanded text is returned.
    return n > 0 && n <= 4096 ? std::wstring(expanded) : v;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: task_action TASK.xml\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::wstring xml =
        Text(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    const std::wstring command = Element(xml, L"Command");
    const std::wstring dir = Element(xml, L"WorkingDirectory");
    // The quotes keep a path with spaces as one argv[0]: C:\a b\x.exe with the argument run gives
    // "C:\a b\x.exe" run. CreateProcessW may write into this buffer, so it cannot be const.
    std::wstring line = L"\"" + command + L"\" " + Element(xml, L"Arguments");
    if (command.empty()) {
        std::fprintf(stderr, "task_action: no Command in the task\n");
        return 2;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(command.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
        std::fprintf(stderr, "task_action: CreateProcess failed (%lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Stays 2, as for this program's own failures, if the exit code cannot be read.
    DWORD code = 2;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
