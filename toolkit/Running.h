#pragma once
// What the system knows of the running program: that it runs, and its file.

#include <QString>

namespace toolkit {

inline constexpr wchar_t kRunningMutex[] = L"Global\\velta-console-running";

// Tells the Windows installer and uninstaller that a VELTA program runs, so that they refuse
// to replace its files under it: a named mutex held for the life of the process
// (packaging/windows/velta-console.nsi looks for the same name). Nothing on other systems.
void MarkRunning();

// The running program's file, as the system records it (what Qt's applicationFilePath gives,
// for a program that makes no QCoreApplication); empty when the system does not say.
QString ProgramFile();

}  // namespace toolkit
