#pragma once
// CButton: push buttons, check boxes, radio buttons and group boxes (window
// class "Button"). Each call is a message, so a subclass sees it in its map.

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Wnd.h"

class CButton : public CWnd {
 public:
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  HBITMAP SetBitmap(HBITMAP b) {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b)));
  }
  // Owner-drawn buttons are painted here, reflected from the parent.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) override;
};

namespace ui {
// The inside of a group box's frame in screen coordinates, as GetWindowRect
// gives rectangles: below its title and within its lines, where the
// controls it frames lie whole. The layer draws the frame's top line
// through the title, as templates expect; the inside starts below the
// title whatever the style draws. FALSE when `h` is no group box.
BOOL GetGroupBoxInside(HWND h, RECT* rect);
}  // namespace ui

namespace ui::detail {
void RegisterButton();
}
