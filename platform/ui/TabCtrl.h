/*
 * Turns calls on a tab row into the TCM_ messages of the common tab control and casts the answers
 * back. The object keeps no tab state of its own: items, selection and picture list belong to the
 * window, so Create has to come before the other calls. An owner inserts its tabs, then uses
 * AdjustRect to find where its pages go.
 */
#pragma once
// CTabCtrl: a row of tabs over a framed display area (window class
// "SysTabControl32"); the pages are the owner's sibling windows.

#include "platform/ui/CommCtrl.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Wnd.h"

class CTabCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TABCONTROLW, nullptr, style | WS_CHILD, rect, parent, id);
  }
  // The mask names the text alone, so no picture or item data is set. The const_cast is needed
  // because TCITEMW uses one writable pointer for both setting and reading.
  LONG InsertItem(int item, LPCTSTR text) {
    TCITEMW t{};
    t.mask = TCIF_TEXT;
    t.pszText = const_cast<LPWSTR>(text);
    return InsertItem(item, &t);
  }
  LONG InsertItem(int item, const TCITEMW* t) {
    return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(t)));
  }
  // t works both ways: its mask must say on entry which fields are wanted.
  BOOL GetItem(int item, TCITEMW* t) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(t)));
  }
  BOOL SetItem(int item, const TCITEMW* t) {
    return static_cast<BOOL>(SendMessage(TCM_SETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(t)));
  }
  BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(item))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  // Returns the tab selected before.
  int SetCurSel(int item) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(item))); }
  BOOL GetItemRect(int item, LPRECT rect) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
  }
  // larger FALSE: the display area inside a window rectangle; TRUE: the reverse.
  void AdjustRect(BOOL larger, LPRECT rect) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect)); }
  // A null list sends a null handle, which leaves the tabs without pictures.
  CImageList* SetImageList(CImageList* list) {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
  }
};

namespace ui::detail {
void RegisterTabCtrl();
}
