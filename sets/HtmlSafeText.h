#pragma once
// Texts from outside (set names, paths, server names) placed into the HTML
// texts of the program's windows. The renderer reads every '<' as the start
// of a tag and knows no character entities, so a name holding '<' or '>'
// would be taken as markup: they are shown as the look-alike angle quotes
// instead. Line breaks become blanks.
#include "util/KString.h"

KString MakeHtmlSafeText(const TCHAR* text);

// The same for pages of a full HTML view, which knows character entities:
// markup characters and quotes become entities (safe inside attributes and
// script strings too), line breaks blanks.
KString MakeHtmlEntityText(const TCHAR* text);
