#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace toolkit {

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
