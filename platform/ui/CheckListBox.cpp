// The check-list box: a "ListBox" window whose items carry check boxes.

#include "platform/ui/CheckListBox.h"

using ui::detail::LB_OV_ENABLE;
using ui::detail::LB_OV_GETCHECK;
using ui::detail::LB_OV_ISENABLED;
using ui::detail::LB_OV_SETCHECK;
using ui::detail::LB_OV_SETCHECKSTYLE;

// Gives a "ListBox" window check boxes by sending it the LB_OV_ messages. The class holds no state
// of its own: check marks and enabled flags are set and read through the window, so it must exist
// before the other calls are of use.
BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(u"ListBox", nullptr, style | WS_CHILD | LBS_HASSTRINGS, rect, parent, id)) return FALSE;
  SetCheckStyle(BS_AUTOCHECKBOX);
  return TRUE;
}

// Sets the same style as Create, once the base class has done its part.
void CCheckListBox::PreSubclassWindow() {
  CListBox::PreSubclassWindow();
  SetCheckStyle(BS_AUTOCHECKBOX);
}

void CCheckListBox::SetCheckStyle(UINT style) { SendMessage(LB_OV_SETCHECKSTYLE, style); }

void CCheckListBox::SetCheck(int index, int check) { SendMessage(LB_OV_SETCHECK, static_cast<WPARAM>(index), check); }

int CCheckListBox::GetCheck(int index) const {
  return static_cast<int>(SendMessage(LB_OV_GETCHECK, static_cast<WPARAM>(index)));
}

void CCheckListBox::Enable(int index, BOOL enabled) {
  SendMessage(LB_OV_ENABLE, static_cast<WPARAM>(index), enabled);
}

BOOL CCheckListBox::IsEnabled(int index) const {
  return static_cast<BOOL>(SendMessage(LB_OV_ISENABLED, static_cast<WPARAM>(index)));
}
