#pragma once
// The small INI files a person writes for velta (provisioning plans, the service's config),
// read under one set of rules: a regular file of at most 64 KiB, its byte-order mark (which
// Windows editors write) skipped, no line longer than 1000 bytes, no control bytes; blank
// lines and comments (# or ;) skipped. A breach throws a UsageError "FILE:LINE: reason".

#include <functional>
#include <string>

namespace cli {

struct IniLine {
    int number = 0;
    std::string where;  // "FILE:LINE: "
    std::string text;   // trimmed
};

// Calls take for each line with content; what names the file in messages ("the plan").
void ReadIniLines(const std::string& path, const std::string& what,
                  const std::function<void(const IniLine&)>& take);

std::string Trim(const std::string& s);

}  // namespace cli
