#pragma once
// Message boxes whose text is made at run time (a language text with lines
// or values after it), for the boxes that are not a single language text.
// They open on the GUI thread whichever thread asks, owned by the main
// window, with the program's name as caption.

#include "gui/LangManager.h"
#include "platform/ui/WinUser.h"
#include "util/KString.h"
#include "util/KStringArray.h"

// The button pressed (IDOK, IDYES, ...).
int ShowTextMessage(const TCHAR* text, UINT style);

// A box with the information icon: the header, an empty line, then every
// line of the list.
void ShowMessageWithList(const TCHAR* header, const KStringArray& lines);

