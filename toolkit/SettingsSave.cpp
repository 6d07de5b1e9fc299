// Saving apart from reading: a failed save is said in a message box, and programs that only
// read the store (the command line) are linked without the widgets behind it.
#include <QCoreApplication>
#include <QDir>

#include "MessageBox.h"
#include "Settings.h"

namespace toolkit {
namespace {
// Said once per run: every later save fails the same way, and the user has been told.
bool g_unsavedReported = false;
}  // namespace

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value) {
    if (!StoreSetting(app, section, key, value) && !g_unsavedReported) {
        g_unsavedReported = true;
        MsgBox(QCoreApplication::translate("toolkit", "设置无法保存: %1\n请检查该文件夹是否可写。")
                   .arg(QDir::toNativeSeparators(SettingsFile(app))),
               MsgIcon::Information, QCoreApplication::translate("toolkit", "警告"));
    }
}

}  // namespace toolkit
