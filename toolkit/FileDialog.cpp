#include "FileDialog.h"

#include <QFileDialog>

namespace toolkit {
namespace {
SaveFileHook& Hook() {
    static SaveFileHook hook;
    return hook;
}
}  // namespace

QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                     bool confirmOverwrite) {
    if (Hook())
        return Hook()(caption, filter);
    const QFileDialog::Options options =
        confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr, options);
}

void SetSaveFileHook(SaveFileHook hook) {
    Hook() = std::move(hook);
}

}  // namespace toolkit
