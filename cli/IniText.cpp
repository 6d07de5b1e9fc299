#include "IniText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Command.h"

namespace cli {
namespace {

// A person's file of a few lines: anything much bigger is the wrong file.
constexpr std::size_t kMaxBytes = 64 * 1024;
constexpr std::size_t kMaxLine = 1000;

std::string FileText(const std::string& path, const std::string& what) {
    // The name is UTF-8 (on Windows the wide file calls take it so, any name Windows allows).
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec)
        throw UsageError{"cannot read " + what + " " + path + ": " + ec.message()};
    if (!std::filesystem::is_regular_file(status))
        throw UsageError{what + " " + path + " is not a regular file"};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw UsageError{"cannot read " + what + " " + path + ": " + std::strerror(errno)};
    // One byte more than the limit is asked for: 65537 bytes read prove the file too large, while
    // a file of exactly 65536 passes.
    std::string text(kMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxBytes)
        throw UsageError{what + " " + path + " is larger than " + std::to_string(kMaxBytes / 1024) +
                         " KiB"};
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

}  // namespace

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    // With nothing but blanks a is npos, and substr would throw on it.
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

void ReadIniLines(const std::string& path, const std::string& what,
                  const std::function<void(const IniLine&)>& take) {
    std::istringstream in(FileText(path, what));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string where = path + ":" + std::to_string(n) + ": ";
        if (line.size() > kMaxLine)
            throw UsageError{where + "longer than " + std::to_string(kMaxLine) + " bytes"};
        // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from passing for
        // control bytes. A carriage return is allowed because the binary read leaves it at the end
        // of CRLF lines until Trim.
        if (std::any_of(line.begin(), line.end(), [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') ||
                       c == 0x7F;
            }))
            throw UsageError{where + "holds control bytes: not a text file"};
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        take({n, where, text});
    }
}

}  // namespace cli
