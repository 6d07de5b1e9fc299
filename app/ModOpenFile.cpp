/*
 * Sends an open request to the hook when one is set and otherwise to the desktop; both functions
 * reach that hook through one static.
 */
#include "ModOpenFile.h"

#include <QDesktopServices>
#include <QUrl>

namespace ModOpenFile {
namespace {
ShellOpenHook& Hook() {
    static ShellOpenHook hook;
    return hook;
}
}  // namespace

void ShellOpen(const QString& file, const QString& dir, int showMode) {
    if (Hook()) {
        Hook()(file, dir, showMode);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(file, dir, QUrl::AssumeLocalFile));
}

void SetShellOpenHook(ShellOpenHook hook) {
    Hook() = std::move(hook);
}

}  // namespace ModOpenFile
