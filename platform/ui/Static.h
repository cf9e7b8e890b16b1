#pragma once
// CStatic: texts, frames, pictures and owner-drawn statics (window class
// "Static").

#include "platform/ui/Wnd.h"

class CStatic : public CWnd {
 public:
  HBITMAP SetBitmap(HBITMAP b) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b)));
  }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
  HICON SetIcon(HICON i) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(i))); }
  // Owner-drawn statics are painted here, reflected from the parent.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) override;
};

class QString;

namespace ui::detail {
void RegisterStatic();
// The text a static shows: its text, or as much of it as an ellipsis style
// lets fit its width.
QString ShownStaticText(HWND static_);
}
