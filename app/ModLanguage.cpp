#include "ModLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "Settings.h"

namespace ModLanguage {
namespace {
const QString kSection = QStringLiteral("Config");
const QString kKey = QStringLiteral("Language");

// Qt's own texts (standard buttons, the file dialog): beside the program in the Windows
// package, in Qt's folder on Linux.
void LoadQtTexts(QTranslator* translator, const QString& locale) {
    const QStringList folders = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_") + locale, folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
}
}  // namespace

void Use(toolkit::Language language) {
    if (language == toolkit::Language::English) {
        auto* own = new QTranslator(QCoreApplication::instance());
        if (own->load(QStringLiteral(":/i18n/velta-console_en.qm"))) {
            QCoreApplication::installTranslator(own);
            toolkit::SetUiLanguage(language);
            return;
        }
        // Built into the program, so this does not happen; if it did, the window stays whole
        // in Chinese rather than Chinese words in English faces.
        delete own;
    }
    toolkit::SetUiLanguage(toolkit::Language::Chinese);
    // The console's texts are written in Chinese; only Qt's own need a translation.
    LoadQtTexts(new QTranslator(QCoreApplication::instance()), QStringLiteral("zh_CN"));
}

toolkit::Language Chosen(std::optional<toolkit::Language> asked) {
    if (asked)
        return *asked;
    // Anything but the two codes, written by hand, means the default.
    return toolkit::LanguageOf(
               toolkit::GetSetting(toolkit::ExeName(), kSection, kKey).trimmed().toLower())
        .value_or(toolkit::Language::Chinese);
}

toolkit::Language Start(std::optional<toolkit::Language> asked) {
    const toolkit::Language language = Chosen(asked);
    Use(language);
    // Saved after the translation is in, so that a store that cannot be written is said in
    // the language asked.
    if (asked)
        toolkit::SaveSetting(toolkit::ExeName(), kSection, kKey, toolkit::LanguageCode(*asked));
    return language;
}

}  // namespace ModLanguage
