#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>

#include "IniAsWritten.h"
#include "Running.h"

namespace toolkit {
namespace {

// Windows matches sections and keys without regard to case, and its editors write CR LF.
#ifdef Q_OS_WIN
constexpr IniRules kRules{true, "\r\n"};
#else
constexpr IniRules kRules{false, "\n"};
#endif

std::string ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

QString SettingsFile(const QString& app) {
    // Where Qt's user-scope INI store lives, so the file stays where it always was.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, app, app).fileName();
}

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue) {
    const auto v =
        IniValue(ReadAll(SettingsFile(app)), section.toStdString(), key.toStdString(), kRules);
    return v ? QString::fromStdString(*v) : defaultValue;
}

QStringList GetSectionKeys(const QString& app, const QString& section) {
    QStringList keys;
    for (const std::string& k : IniKeys(ReadAll(SettingsFile(app)), section.toStdString(), kRules))
        keys << QString::fromStdString(k);
    return keys;
}

std::vector<std::pair<std::string, std::string>> GetSectionEntries(const QString& app,
                                                                   const QString& section) {
    const std::string text = ReadAll(SettingsFile(app)), name = section.toStdString();
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::string& k : IniKeys(text, name, kRules)) {
        std::string value = IniValue(text, name, k, kRules).value_or(std::string());
        entries.emplace_back(std::move(k), std::move(value));
    }
    return entries;
}

bool SameKey(std::string_view a, std::string_view b) {
    return IniSameName(a, b, kRules);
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
    const auto text = IniWithValue(ReadAll(path), section.toStdString(), key.toStdString(),
                                   value.toStdString(), kRules);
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
    // velta makes no QCoreApplication: its start-up would cost every run of it.
    const QString path =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : ProgramFile();
    const QString name = QFileInfo(path).completeBaseName();
    return name.isEmpty() ? QStringLiteral("velta-console") : name;
}

}  // namespace toolkit
