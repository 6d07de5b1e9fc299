/*
 * Cuts the program's path down to a bare name; folders go first, so a dot in a folder's name is
 * not taken for an extension.
 */
#include "Running.h"

namespace toolkit {

std::string ProgramName() {
    std::string name = ProgramFile();
#ifdef _WIN32
    const std::size_t slash = name.find_last_of("/\\");
#else
    const std::size_t slash = name.rfind('/');
#endif
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name.empty() ? "velta-console" : name;
}

}  // namespace toolkit
