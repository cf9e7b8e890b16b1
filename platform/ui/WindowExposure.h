#pragma once
// Whether the display shows a window: a top-level window just shown is
// painted once the display server says that it shows it; until then an
// update paints nothing.
#include "platform/ui/WinUser.h"

namespace ui {
// Whether the display shows the top-level window of `hwnd`.
bool IsWindowExposed(HWND hwnd);
}  // namespace ui
