#pragma once
// Which language the window speaks, and the translations that make it so.

#include <optional>

#include "Language.h"

namespace ModLanguage {

// Loads the console's translation and Qt's own texts for the language, and sets the fonts to
// follow it. Once, after the application object exists and before the first window.
void Use(toolkit::Language language);

// The language of this start, put to use: the one asked on the command line, which is then
// kept as the setting "Language" of "Config" for the next starts; else that setting; else
// Chinese.
toolkit::Language Start(std::optional<toolkit::Language> asked);

}  // namespace ModLanguage
