#pragma once
// Opening a document or web address with the desktop's default handler.

#include <QString>
#include <functional>

namespace ModOpenFile {

// Hands file to the desktop (a web address opens in the default browser). A relative file is
// taken from dir when one is given. showMode is the window show mode the caller asks for; the
// desktop decides how the handler's window appears, so it is passed to the hook only.
// Failures are not reported: nothing depends on the handler having started.
void ShellOpen(const QString& file, const QString& dir, int showMode);

using ShellOpenHook = std::function<void(const QString& file, const QString& dir, int showMode)>;
// Tests record the call instead of launching a browser; an empty hook restores the desktop.
void SetShellOpenHook(ShellOpenHook hook);

}  // namespace ModOpenFile
