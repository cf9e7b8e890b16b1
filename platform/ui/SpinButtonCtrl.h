/*
 * Turns calls into UDM_* messages to the control, which holds the range, position and buddy
 * itself; the C++ object keeps no copy. Set the range before the position, because a position is
 * clamped to the range in force when it arrives. An upper limit below the lower one is allowed and
 * reverses the arrows.
 */
#pragma once
// CSpinButtonCtrl: the up-down control (window class "msctls_updown32"),
// with a buddy field that shows its position.

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Wnd.h"

class CSpinButtonCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(UPDOWN_CLASSW, nullptr, style | WS_CHILD, rect, parent, id);
  }
  // Limits are 16-bit here; use SetRange32 for values beyond -32768 to 32767.
  void SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
  void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
  void GetRange32(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
  }
  // Uses the 32-bit message so that large positions are not cut, and returns the previous
  // position.
  int SetPos(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
  int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS32)); }
  int SetPos32(int pos) { return SetPos(pos); }
  int GetPos32() const { return GetPos(); }
  CWnd* SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(
        reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
  }
  CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
};

namespace ui::detail {
void RegisterSpinButtonCtrl();
}
