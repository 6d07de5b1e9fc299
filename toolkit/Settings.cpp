#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "MessageBox.h"

namespace toolkit {
namespace {
// Said once per run: every later save fails the same way, and the user has been told.
bool g_unsavedReported = false;
}  // namespace

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, app, app);
    s.beginGroup(section);
    const QVariant v = s.value(key);
    // Only text counts; a list (an INI value with commas) or anything else is the default.
    if (!v.isValid() || v.typeId() != QMetaType::QString)
        return defaultValue;
    return v.toString();
}

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, app, app);
    s.beginGroup(section);
    s.setValue(key, value);
    s.endGroup();
    s.sync();
    if (s.status() != QSettings::NoError && !g_unsavedReported) {
        g_unsavedReported = true;
        MsgBox(QStringLiteral("设置无法保存: ") + QDir::toNativeSeparators(s.fileName()) +
                   QStringLiteral("\n请检查该文件夹是否可写。"),
               MsgIcon::Information, QStringLiteral("警告"));
    }
}

QStringList GetSectionKeys(const QString& app, const QString& section) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, app, app);
    s.beginGroup(section);
    return s.childKeys();
}

QString ExeName() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(path).completeBaseName();
    return name.isEmpty() ? QStringLiteral("velta-console") : name;
}

}  // namespace toolkit
