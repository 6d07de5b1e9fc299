// velta.exe's output in a Windows console: UTF-16 through WriteConsoleW, so Chinese and "°C"
// show right whatever the console's code page; read back from the console's own screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <iostream>
#include <string>

#include "Platform.h"

namespace {

std::wstring ScreenRow(HANDLE console, SHORT row) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info))
        return L"<no screen buffer>";
    std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD n = 0;
    ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(text.size()), {0, row},
                                &n);
    text.resize(n);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

TEST(ConsoleOutput, ChineseAndDegreesReachAConsoleInAnyCodePage) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    SetConsoleOutputCP(437);  // the OEM code page a Western console starts with
    std::streambuf* pipe = std::cout.rdbuf();

    cli::SetUpConsoleOutput();
    EXPECT_NE(std::cout.rdbuf(), pipe);
    // The degree sign cut between two writes still arrives whole.
    std::cout << "温度 23.4 \xC2" << std::flush << "\xB0"
              << "C\n"
              << std::flush;

    // Chinese takes two cells of a console row: compare without the second ones.
    std::wstring shown;
    for (wchar_t c : ScreenRow(console, 0))
        if (shown.empty() || c != shown.back() || c < 0x2E80)
            shown.push_back(c);
    EXPECT_EQ(shown, L"温度 23.4 °C");

    std::cout.rdbuf(pipe);
    SetStdHandle(STD_OUTPUT_HANDLE, before);
    CloseHandle(console);
    FreeConsole();
}

}  // namespace
