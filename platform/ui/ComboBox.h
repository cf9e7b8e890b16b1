#pragma once
// CComboBox: drop-down lists and combo boxes with an edit field (window
// class "ComboBox").

#include "platform/ui/Wnd.h"

class CComboBox : public CWnd {
 public:
  int AddString(LPCTSTR s) { return Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); }
  int InsertString(int i, LPCTSTR s) {
    return Send(CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s));
  }
  int DeleteString(UINT i) { return Send(CB_DELETESTRING, i); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return Send(CB_GETCOUNT); }
  int GetCurSel() const { return Send(CB_GETCURSEL); }
  int SetCurSel(int i) { return Send(CB_SETCURSEL, static_cast<WPARAM>(i)); }
  void GetLBText(int i, CString& text) const;
  int GetLBTextLen(int i) const { return Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)); }
  DWORD_PTR GetItemData(int i) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i)));
  }
  int SetItemData(int i, DWORD_PTR d) {
    return Send(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d));
  }
  int FindString(int start, LPCTSTR s) const {
    return Send(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s));
  }
  int FindStringExact(int start, LPCTSTR s) const {
    return Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s));
  }
  int SelectString(int start, LPCTSTR s) {
    return Send(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s));
  }
  BOOL LimitText(int max) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max))); }
  // The selection of the edit field: from `start` to before `end` (-1: to
  // the end; a start of -1 selects nothing). FALSE for a box without one.
  BOOL SetEditSel(int start, int end) {
    return Send(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end))) == TRUE;
  }
  // Its first character in the low word, the one after its last in the high.
  DWORD GetEditSel() const { return static_cast<DWORD>(SendMessage(CB_GETEDITSEL)); }

 private:
  int Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return static_cast<int>(SendMessage(msg, w, l)); }
};

namespace ui::detail {
void RegisterComboBox();
}
