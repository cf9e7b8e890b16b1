#pragma once
// Texts from outside (set names, paths, server names, file-type names) put
// into the program's HTML texts, into pages of the full HTML view and into
// the XML files the program writes. Markup characters, quotes and the
// backslash become numeric character references, which the program's own
// renderer, the HTML view and XML readers all turn back into the character
// (so the text is shown as it is and never read as markup, an attribute's
// end or a script string's end); line breaks become blanks.
#include "util/KString.h"

KString MakeHtmlSafeText(const TCHAR* text);
