#include "runs/CopyTargetCombo.h"

#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApi.h"

namespace {
// Selects the text once the toolkit is done with the event at hand: a
// focus that comes with a click, and the click itself, put the caret
// where the mouse is after the window hears of them.
constexpr UINT WM_SELECT_ALL = WM_APP + 0x93;
}  // namespace

const MessageMap* CCopyTargetCombo::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCopyTargetCombo>(CComboBox::GetMessageMap())
                                    .Message(WM_SETFOCUS, &CCopyTargetCombo::OnSetFocus)
                                    .Message(WM_KILLFOCUS, &CCopyTargetCombo::OnKillFocus)
                                    .Message(WM_LBUTTONUP, &CCopyTargetCombo::OnButtonUp)
                                    .Message(WM_KEYDOWN, &CCopyTargetCombo::OnKey)
                                    .Message(WM_CHAR, &CCopyTargetCombo::OnKey)
                                    .Message(WM_SELECT_ALL, &CCopyTargetCombo::OnSelectAll);
  return &map;
}

LRESULT CCopyTargetCombo::OnSetFocus(WPARAM, LPARAM) {
  m_bSelectOnClick = true;
  PostMessage(WM_SELECT_ALL);
  return Default();
}

LRESULT CCopyTargetCombo::OnKillFocus(WPARAM, LPARAM) {
  m_bSelectOnClick = false;
  return Default();
}

LRESULT CCopyTargetCombo::OnKey(WPARAM, LPARAM) {
  m_bSelectOnClick = false;
  return Default();
}

LRESULT CCopyTargetCombo::OnButtonUp(WPARAM, LPARAM) {
  if (m_bSelectOnClick) {
    m_bSelectOnClick = false;
    // A part of the text dragged over is the user's own choice.
    const DWORD selection = GetEditSel();
    const int start = LOWORD(selection), end = HIWORD(selection);
    if (start == end || (start == 0 && end == GetWindowTextLength())) PostMessage(WM_SELECT_ALL);
  }
  return Default();
}

LRESULT CCopyTargetCombo::OnSelectAll(WPARAM, LPARAM) {
  SetEditSel(0, -1);
  return 0;
}
