#pragma once
// A child window that shows a bitmap resource clipped to the picture's
// shape: every pixel of the key colour is cut out of the window.

#include "gui/BitmapRgn.h"
#include "platform/ui/Wnd.h"

class CBitmapStatic : public CWnd {
 public:
  CBitmapStatic() = default;
  ~CBitmapStatic() override = default;  // the window owns the region it was given

  // Creates the window (create it with the picture's size) and sets its
  // picture; TRUE only when both succeed.
  BOOL Create(const RECT& rect, CWnd* parent, UINT id, LPCWSTR bitmapName, COLORREF key);
  // Loads the picture and shapes the window to it. On a missing picture
  // the old one is gone and FALSE returned; a picture entirely of the key
  // colour leaves the window's shape and visibility as they were.
  BOOL SetBitmap(LPCWSTR name, COLORREF key);
  BOOL SetBitmap(UINT id, COLORREF key) { return SetBitmap(MAKEINTRESOURCEW(id), key); }

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  const MessageMap* GetMessageMap() const override;
  // The shape object: holds the traced points; its region belongs to the
  // window once given.
  const CBitmapRgn& Shape() const { return m_rgn; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);

 private:
  CBitmapRgn m_rgn;
  CBitmap m_bitmap;
};
