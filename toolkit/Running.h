#pragma once
// Tells the Windows installer and uninstaller that a VELTA program runs, so that they refuse
// to replace its files under it: a named mutex held for the life of the process
// (packaging/windows/velta-console.nsi looks for the same name). Nothing on other systems.

namespace toolkit {

inline constexpr wchar_t kRunningMutex[] = L"Global\\velta-console-running";

void MarkRunning();

}  // namespace toolkit
