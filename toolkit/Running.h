#pragma once
// What the system knows of the running program: that it runs, its file and its name. Plain
// C++, so that the command line asks the system without loading Qt.

#include <string>

namespace toolkit {

inline constexpr wchar_t kRunningMutex[] = L"Global\\velta-console-running";

// Tells the Windows installer and uninstaller that a VELTA program runs, so that they refuse
// to replace its files under it: a named mutex held for the life of the process
// (packaging/windows/velta-console.nsi looks for the same name). Nothing on other systems.
void MarkRunning();

// The running program's file as the system records it, in UTF-8 (what Qt's
// applicationFilePath gives); empty when the system does not say.
std::string ProgramFile();

// That file's name without its last extension ("velta-console"), which names the program's
// settings store; "velta-console" when the system does not say.
std::string ProgramName();

}  // namespace toolkit
