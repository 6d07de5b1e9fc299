#pragma once
// The window's language: Chinese, the texts as written in the code, or English through the
// translation loaded at start. Fonts follow it: "宋体" stays for Chinese, English takes the
// platform's own UI font at the same size.

#include <QString>
#include <optional>

namespace toolkit {

enum class Language { Chinese, English };

// "zh" or "en", as the setting and the command line spell it; nothing for any other text.
std::optional<Language> LanguageOf(const QString& code);
QString LanguageCode(Language language);

Language UiLanguage();
// Fonts made after this follow the language; call it before the first window is built.
void SetUiLanguage(Language language);

}  // namespace toolkit
