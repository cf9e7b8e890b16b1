#pragma once
// The cue of an empty line field: a grey text the field shows while it is
// empty, saying what leaving it empty means ("Not set: no limit"). It is
// never the field's text: GetWindowText of an empty field stays empty.
#include <string>

#include "platform/win32/WinTypes.h"

namespace ui {

// FALSE when `edit` is no single-line edit field.
BOOL SetCueBanner(HWND edit, const std::u16string& cue);
// Empty when there is none, or `edit` is no single-line edit field.
std::u16string GetCueBanner(HWND edit);

}  // namespace ui
