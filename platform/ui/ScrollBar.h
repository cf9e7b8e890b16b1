#pragma once
// CScrollBar: the scroll bar control (window class "ScrollBar"). As on
// Windows, the bar does not move by itself: a click or a key sends the
// parent WM_HSCROLL or WM_VSCROLL with an SB_* code, and the parent sets
// the new position. Only while the thumb is dragged does it follow the
// mouse (SB_THUMBTRACK), settling where the parent puts it afterwards.

#include "platform/ui/Wnd.h"

class CScrollBar : public CWnd {
 public:
  // style: SBS_HORZ or SBS_VERT with the window styles.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(u"ScrollBar", nullptr, style | WS_CHILD, rect, parent, id);
  }
  int GetScrollPos() const { return static_cast<int>(SendMessage(SBM_GETPOS)); }
  // The previous position.
  int SetScrollPos(int pos, BOOL redraw = TRUE) {
    return static_cast<int>(SendMessage(SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
  }
  void GetScrollRange(LPINT minPos, LPINT maxPos) const {
    SendMessage(SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos), reinterpret_cast<LPARAM>(maxPos));
  }
  void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) {
    SendMessage(redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
  }
  BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) {
    return info && (SendMessage(SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)), TRUE);
  }
  BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) const;
  // The largest position the page allows: max - (page - 1).
  int GetScrollLimit() const;
  BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) {
    return static_cast<BOOL>(SendMessage(SBM_ENABLE_ARROWS, arrows));
  }
  void ShowScrollBar(BOOL show = TRUE) { ShowWindow(show ? SW_SHOW : SW_HIDE); }
};

namespace ui::detail {
void RegisterScrollBar();
}
