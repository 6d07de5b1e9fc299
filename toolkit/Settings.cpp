#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include "Paths.h"
#include "Running.h"

namespace toolkit {

QString SettingsFile(const QString& app) {
    return QString::fromStdString(SettingsPath(app.toStdString()));
}

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue) {
    const auto v = ReadSetting(app.toStdString(), section.toStdString(), key.toStdString());
    return v ? QString::fromStdString(*v) : defaultValue;
}

QStringList GetSectionKeys(const QString& app, const QString& section) {
    QStringList keys;
    for (const std::string& k : SectionKeys(app.toStdString(), section.toStdString()))
        keys << QString::fromStdString(k);
    return keys;
}

bool StoreSetting(const QString& app, const QString& section, const QString& key,
                  const QString& value) {
    const QString path = SettingsFile(app);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    // The lock Qt's own store takes, so a console of an older build saving at the same time
    // does not write over this change.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(2000))
        return false;
    const auto text =
        IniWithValue(ReadWholeFile(path.toStdString()).value_or(std::string()),
                     section.toStdString(), key.toStdString(), value.toStdString(), StoreRules());
    if (!text)
        return false;
    // Written beside and renamed over: a full disk or a crash never leaves half a file.
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    return out.open(QIODevice::WriteOnly) &&
           out.write(text->data(), static_cast<qint64>(text->size())) ==
               static_cast<qint64>(text->size()) &&
           out.commit();
}

QString ExeName() {
    return QString::fromStdString(ProgramName());
}

}  // namespace toolkit
