/*
 * Gives typed C++ calls for a list view window. Nearly every method packs its arguments into one
 * LVM_ message and passes it through Send, which narrows the answer to int. The class adds no data
 * members of its own: rows, columns and colours stay with the window, so an object is only as good
 * as the handle it holds, and more than one object may name the same window. Notifications and
 * owner-draw requests travel the other way, from the control to its parent and back here through
 * OnChildNotify.
 */
#pragma once
// CListCtrl: the list view (window class "SysListView32") in report view,
// with columns, items carrying data, selection states, check boxes, small
// images, per-row colours through NM_CUSTOMDRAW and rows painted by the
// owner with LVS_OWNERDRAWFIXED. Every call is a message to the control.

#include "platform/ui/ImageList.h"
#include "platform/ui/Wnd.h"

#ifndef OV_POSITION_DEFINED
#define OV_POSITION_DEFINED
// Left incomplete in this header, so a POSITION is an opaque token that callers can hold, compare
// with null and hand back, but not look into.
struct __POSITION;
typedef __POSITION* POSITION;
#endif

class CListCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CHILD is added whatever the caller passes, so a style without it still makes a child of
    // parent.
    return CWnd::Create(WC_LISTVIEWW, nullptr, style | WS_CHILD, rect, parent, id);
  }

  // Columns.
  int InsertColumn(int col, const LVCOLUMNW* column) {
    return Send(LVM_INSERTCOLUMNW, col, reinterpret_cast<LPARAM>(column));
  }
  int InsertColumn(int col, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  BOOL DeleteColumn(int col) { return Send(LVM_DELETECOLUMN, col); }
  BOOL GetColumn(int col, LVCOLUMNW* column) const { return Send(LVM_GETCOLUMNW, col, reinterpret_cast<LPARAM>(column)); }
  BOOL SetColumn(int col, const LVCOLUMNW* column) { return Send(LVM_SETCOLUMNW, col, reinterpret_cast<LPARAM>(column)); }
  int GetColumnWidth(int col) const { return Send(LVM_GETCOLUMNWIDTH, col); }
  BOOL SetColumnWidth(int col, int width) { return Send(LVM_SETCOLUMNWIDTH, col, width); }

  // Items.
  int GetItemCount() const { return Send(LVM_GETITEMCOUNT); }
  void SetItemCount(int count) { Send(LVM_SETITEMCOUNT, count); }
  int InsertItem(const LVITEMW* item) { return Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)); }
  // The mask names just the text, so the zeros for state, image and data are placeholders that the
  // control is told to ignore.
  int InsertItem(int item, LPCTSTR text) { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }
  int InsertItem(int item, LPCTSTR text, int image) { return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0); }
  int InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image, LPARAM param);
  BOOL DeleteItem(int item) { return Send(LVM_DELETEITEM, item); }
  BOOL DeleteAllItems() { return Send(LVM_DELETEALLITEMS); }
  // wParam stays 0 because the row and column travel inside the LVITEMW; the caller fills iItem,
  // iSubItem and mask first.
  BOOL GetItem(LVITEMW* item) const { return Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)); }
  BOOL SetItem(const LVITEMW* item) { return Send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)); }
  BOOL SetItem(int item, int subItem, UINT mask, LPCTSTR text, int image, UINT state, UINT stateMask, LPARAM param);
  CString GetItemText(int item, int subItem) const;
  int GetItemText(int item, int subItem, LPTSTR text, int maxCount) const;
  BOOL SetItemText(int item, int subItem, LPCTSTR text);
  DWORD_PTR GetItemData(int item) const;
  BOOL SetItemData(int item, DWORD_PTR data);
  UINT GetItemState(int item, UINT mask) const { return static_cast<UINT>(Send(LVM_GETITEMSTATE, item, mask)); }
  BOOL SetItemState(int item, UINT state, UINT mask);
  // The check box is a state image index held in bits 12 to 15: 1 is unchecked, 2 is checked.
  // State 0x2000 gives 2 - 1 = 1, so TRUE. A row with no state image gives 0 - 1, which wraps as
  // unsigned to a huge value and so reads as FALSE.
  BOOL GetCheck(int item) const { return ((GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
  BOOL SetCheck(int item, BOOL check = TRUE) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
  }

  // Selection and navigation.
  int GetNextItem(int item, int flags) const { return Send(LVM_GETNEXTITEM, item, flags); }
  UINT GetSelectedCount() const { return static_cast<UINT>(Send(LVM_GETSELECTEDCOUNT)); }
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& pos) const;
  int GetSelectionMark() const { return Send(LVM_GETSELECTIONMARK); }
  // The row goes in lParam here, unlike the item calls around it that use wParam.
  int SetSelectionMark(int item) { return Send(LVM_SETSELECTIONMARK, 0, item); }
  BOOL EnsureVisible(int item, BOOL partialOk) { return Send(LVM_ENSUREVISIBLE, item, partialOk); }
  int GetTopIndex() const { return Send(LVM_GETTOPINDEX); }
  int GetCountPerPage() const { return Send(LVM_GETCOUNTPERPAGE); }
  BOOL RedrawItems(int first, int last) { return Send(LVM_REDRAWITEMS, first, last); }
  BOOL Update(int item) { return Send(LVM_UPDATE, item); }
  BOOL GetItemRect(int item, LPRECT rect, UINT code) const;
  BOOL GetSubItemRect(int item, int subItem, int code, CRect& rect) const;
  int HitTest(LVHITTESTINFO* info) const { return Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)); }
  int HitTest(CPoint point, UINT* flags = nullptr) const;
  int FindItem(LVFINDINFOW* find, int start = -1) const { return Send(LVM_FINDITEMW, start, reinterpret_cast<LPARAM>(find)); }
  // The compare function is handed the data values of two rows, not their indexes, so each row
  // needs data that identifies it before sorting.
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
    return Send(LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(compare));
  }
  // Here the compare function gets the current indexes of two rows instead of their data, which
  // suits lists whose rows carry no data.
  BOOL SortItemsEx(PFNLVCOMPARE compare, DWORD_PTR data) {
    return Send(LVM_SORTITEMSEX, data, reinterpret_cast<LPARAM>(compare));
  }

  // Look.
  CImageList* SetImageList(CImageList* list, int which);
  CImageList* GetImageList(int which) const {
    // Uses SendMessage directly because the answer is a handle: Send would cut it to int and lose
    // the upper half on 64-bit builds.
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which))));
  }
  // wParam is the mask, and 0 means that all extended styles are replaced. To add one bit, combine
  // it with GetExtendedStyle first.
  DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style)); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(Send(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  BOOL SetBkColor(COLORREF c) { return Send(LVM_SETBKCOLOR, 0, c); }
  COLORREF GetBkColor() const { return static_cast<COLORREF>(Send(LVM_GETBKCOLOR)); }
  BOOL SetTextColor(COLORREF c) { return Send(LVM_SETTEXTCOLOR, 0, c); }
  COLORREF GetTextColor() const { return static_cast<COLORREF>(Send(LVM_GETTEXTCOLOR)); }
  BOOL SetTextBkColor(COLORREF c) { return Send(LVM_SETTEXTBKCOLOR, 0, c); }

  // Owner-drawn rows arrive here, reflected from the parent.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) override;

 private:
  // Const because a message changes the window and not this object. The cast to int suits counts,
  // indexes, flags and 32-bit colours, but not pointers or handles.
  int Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const {
    return static_cast<int>(SendMessage(msg, w, l));
  }
};

namespace ui::detail {
void RegisterListCtrl();
}
