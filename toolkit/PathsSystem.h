#pragma once
// What Paths.cpp asks of each system.

#include <string>

namespace toolkit {

// The folder that holds the user's settings stores, as Qt finds it.
std::string UserSettingsFolder();
// path from the current folder when relative.
std::string AbsolutePath(const std::string& path);

}  // namespace toolkit
