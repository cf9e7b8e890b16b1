/*
 * Wraps an edit control's window messages in typed calls. Each member of CEdit sends one EM_
 * message and casts the reply, so text, selection and limits stay with the control.
 */
#pragma once
// CEdit: single- and multi-line edit fields (window class "Edit").

#include "platform/ui/Wnd.h"

class CEdit : public CWnd {
 public:
  // An end of -1 reaches to the end of the text, so (0, -1) selects everything; a negative start
  // puts the caret after the last character.
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end), (void)noScroll;
  }
  void GetSel(int& start, int& end) const;
  void ReplaceSel(LPCTSTR text, BOOL undo = FALSE) { SendMessage(EM_REPLACESEL, undo, reinterpret_cast<LPARAM>(text)); }
  void SetLimitText(UINT max) { SendMessage(EM_SETLIMITTEXT, max); }
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
  BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  void SetPasswordChar(WCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
};

namespace ui::detail {
void RegisterEdit();
}
