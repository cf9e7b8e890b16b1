/*
 * Gives typed calls over the messages of a list box. Each call packs its arguments into a message,
 * and the window procedure answers it from the widget, so the wrapper keeps no lines, selection or
 * data of its own. A bad index comes back as LB_ERR from the calls that take one to read or change
 * a line.
 */
#pragma once
// CListBox: the list box (window class "ListBox"), single or multiple
// selection, items with data.

#include "platform/ui/Wnd.h"

class CListBox : public CWnd {
 public:
  int AddString(LPCTSTR s) { return Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); }
  int InsertString(int i, LPCTSTR s) {
    return Send(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s));
  }
  int DeleteString(UINT i) { return Send(LB_DELETESTRING, i); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return Send(LB_GETCOUNT); }
  int GetCurSel() const { return Send(LB_GETCURSEL); }
  int SetCurSel(int i) { return Send(LB_SETCURSEL, static_cast<WPARAM>(i)); }
  int GetSel(int i) const { return Send(LB_GETSEL, static_cast<WPARAM>(i)); }
  // The message wants the state first and the line second, the reverse of the parameters here.
  int SetSel(int i, BOOL select = TRUE) { return Send(LB_SETSEL, select, i); }
  int GetSelCount() const { return Send(LB_GETSELCOUNT); }
  int GetSelItems(int max, LPINT items) const {
    return Send(LB_GETSELITEMS, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(items));
  }
  void GetText(int i, CString& text) const;
  int GetTextLen(int i) const { return Send(LB_GETTEXTLEN, static_cast<WPARAM>(i)); }
  // Goes past Send, whose cast to int would cut a 64-bit pointer kept as item data.
  DWORD_PTR GetItemData(int i) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i)));
  }
  int SetItemData(int i, DWORD_PTR d) {
    return Send(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d));
  }
  int FindString(int start, LPCTSTR s) const {
    return Send(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s));
  }
  int FindStringExact(int start, LPCTSTR s) const {
    return Send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s));
  }
  int SelectString(int start, LPCTSTR s) {
    return Send(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s));
  }
  int GetTopIndex() const { return Send(LB_GETTOPINDEX); }

 private:
  // Narrowing to int is enough for counts and indexes, and LB_ERR stays negative.
  int Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return static_cast<int>(SendMessage(msg, w, l)); }
};

namespace ui::detail {
void RegisterListBox();
}
