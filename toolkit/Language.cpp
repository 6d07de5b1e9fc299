/*
 * Keeps the interface language in one process-wide variable, Chinese until set, and converts it to
 * and from its code.
 */
#include "Language.h"

namespace toolkit {
namespace {
Language g_language = Language::Chinese;
}  // namespace

std::optional<Language> LanguageOf(const QString& code) {
    // The match is exact: "EN" or "zh_CN" gives nothing.
    if (code == QLatin1String("zh"))
        return Language::Chinese;
    if (code == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

QString LanguageCode(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

Language UiLanguage() {
    return g_language;
}

void SetUiLanguage(Language language) {
    g_language = language;
}

}  // namespace toolkit
