#pragma once
// How well a window's controls stand out from the face they lie on, read
// off the window as it is drawn: the edge of each field, check box, radio
// button, combo box, spin box, button and framed list or tree that shows
// and can be used, against the face just outside it.

#include <string>
#include <vector>

#include "platform/ui/WinUser.h"

namespace ui::test {

struct ControlEdge {
  HWND control = nullptr;
  std::u16string what;    // the control's kind and text, to name it in a failure
  double contrast = 0.0;  // the weaker of its left and right sides (1 to 21)
};

// Every such control of the window, its descendants' too.
std::vector<ControlEdge> ControlEdges(HWND window);

}  // namespace ui::test
