#pragma once
// CDateTimeCtrl: the date-time picker (window class "SysDateTimePick32"),
// with the "no date" check box of DTS_SHOWNONE.

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Wnd.h"

class CDateTimeCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(DATETIMEPICK_CLASSW, nullptr, style | WS_CHILD, rect, parent, id);
  }
  // GDT_VALID with the time, or GDT_NONE when the "no date" box is clear.
  DWORD GetTime(SYSTEMTIME* time) const {
    return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
  }
  BOOL SetTime(const SYSTEMTIME* time) {
    return static_cast<BOOL>(
        SendMessage(DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time)));
  }
  BOOL SetRange(const SYSTEMTIME* lower, const SYSTEMTIME* upper);
  BOOL SetFormat(LPCTSTR format) {
    return static_cast<BOOL>(SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format)));
  }
};

namespace ui::detail {
void RegisterDateTimeCtrl();
}
