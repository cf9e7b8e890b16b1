#pragma once
// A memory DC drawing into a colour bitmap of the given size, filled with
// one colour: to draw into and check pixel by pixel.

#include "platform/ui/DC.h"
#include "platform/ui/WinApi.h"

namespace ui::test {

class Canvas {
 public:
  Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255)) {
    ui::EnsureApplication();
    CClientDC screen(nullptr);
    dc.CreateCompatibleDC(&screen);
    bitmap.CreateCompatibleBitmap(&screen, width, height);
    old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, width, height, fill);
  }
  ~Canvas() { Release(); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  // The pixels of the colour inside the rectangle.
  int Count(COLORREF c, const CRect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += dc.GetPixel(x, y) == c;
    return n;
  }
  // The bitmap, let go from the DC to be used elsewhere.
  CBitmap& Release() {
    if (old) dc.SelectObject(old);
    old = nullptr;
    return bitmap;
  }
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

}  // namespace ui::test
