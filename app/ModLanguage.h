#pragma once
// Which language the window speaks, and the translations that make it so.

#include <optional>

#include "Language.h"

namespace ModLanguage {

// Loads the console's translation and Qt's own texts for the language, and sets the fonts to
// follow it. Once, after the application object exists and before the first window.
void Use(toolkit::Language language);

// The language of a start: the one asked on the command line; else the setting "Language" of
// "Config"; else Chinese.
toolkit::Language Chosen(std::optional<toolkit::Language> asked);

// The chosen language put to use; one asked on the command line is then kept as the setting
// for the next starts.
toolkit::Language Start(std::optional<toolkit::Language> asked);

}  // namespace ModLanguage
