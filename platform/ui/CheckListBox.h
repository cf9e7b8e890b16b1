#pragma once
// CCheckListBox: a list box with a check box before every item.

#include "platform/ui/ListBox.h"

// Notification of a check-list box to its parent (WM_COMMAND code) when a
// person changed a check box.
constexpr UINT CLBN_CHKCHANGE = 40;

class CCheckListBox : public CListBox {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetCheckStyle(UINT style);
  void SetCheck(int index, int check);
  int GetCheck(int index) const;
  void Enable(int index, BOOL enabled = TRUE);
  BOOL IsEnabled(int index) const;
  void PreSubclassWindow() override;
};

namespace ui::detail {
// The list box's own messages for check boxes (not in the system's range).
constexpr UINT LB_OV_SETCHECKSTYLE = 0x1E0, LB_OV_SETCHECK = 0x1E1, LB_OV_GETCHECK = 0x1E2, LB_OV_ENABLE = 0x1E3,
               LB_OV_ISENABLED = 0x1E4;
}  // namespace ui::detail
