#pragma once
// The parameter catalogue's words as the window shows them (the lists' captions, the meaning a
// message names), in the window's language. The catalogue itself is plain C++ and knows
// nothing of translations.

#include <QString>
#include <string_view>

QString CatalogueWord(std::string_view text);
