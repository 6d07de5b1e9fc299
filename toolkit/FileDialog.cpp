/*
 * Gets a save path from the hook or from Qt's dialog, then remembers its folder, so one choice
 * decides where the next dialog opens.
 */
#include "FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace toolkit {
namespace {
SaveFileHook& Hook() {
    static SaveFileHook hook;
    return hook;
}
QString& LastFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString SaveFileFolder() {
    // With nothing chosen yet, Documents is used, or the home folder when the system names no
    // Documents.
    if (!LastFolder().isEmpty())
        return LastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                     bool confirmOverwrite) {
    QString chosen;
    if (Hook()) {
        chosen = Hook()(caption, filter);
    } else {
        const QFileDialog::Options options =
            confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
        chosen = QFileDialog::getSaveFileName(parent, caption, SaveFileFolder(), filter, nullptr,
                                              options);
    }
    // A cancelled choice is empty and must not overwrite the remembered folder; a hook's answer
    // updates it just as the dialog's does.
    if (!chosen.isEmpty())
        LastFolder() = QFileInfo(chosen).absolutePath();
    return chosen;
}

void SetSaveFileHook(SaveFileHook hook) {
    Hook() = std::move(hook);
}

}  // namespace toolkit
