/*
 * Wraps the tree view's window messages in typed calls. The class holds no data of its own: items,
 * selection and images live in the control and are reached through item handles. Helpers build on
 * a few basic calls, so inserts end in the structure form of InsertItem, item fields go through
 * GetItem and SetItem, and walking the tree goes through GetNextItem. Check boxes are not a
 * separate property but state image numbers kept in the item's state bits. Results that are
 * handles use SendMessage directly, while numbers and flags go through the narrower Send.
 */
#pragma once
// CTreeCtrl: the tree view (window class "SysTreeView32") with items that
// carry data, images, state images (check boxes of two or more states),
// children made on demand (cChildren and TVN_ITEMEXPANDING) and texts
// asked from the parent (LPSTR_TEXTCALLBACK and TVN_GETDISPINFO).

#include "platform/ui/ImageList.h"
#include "platform/ui/Wnd.h"

class CTreeCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CHILD is added here, so callers pass only the tree's own styles and the usual window
    // ones.
    return CWnd::Create(WC_TREEVIEWW, nullptr, style | WS_CHILD, rect, parent, id);
  }

  // The other overloads end here. The result is the new item's handle, or null when the insert
  // failed.
  HTREEITEM InsertItem(const TVINSERTSTRUCTW* insert) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
  }
  HTREEITEM InsertItem(UINT mask, LPCTSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                       LPARAM param, HTREEITEM parent, HTREEITEM after);
  HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
    // Only TVIF_TEXT is in the mask, so the zeros for images, state and data are ignored and not
    // stored as values.
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
  }
  HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
  }
  BOOL DeleteItem(HTREEITEM item) { return Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)); }
  // TVI_ROOT stands for the whole tree, so deleting it empties the control.
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM item, UINT code) { return Send(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)); }
  UINT GetCount() const { return static_cast<UINT>(Send(TVM_GETCOUNT)); }

  // The caller sets hItem and mask first; for text it also supplies the buffer and its size, as
  // GetItemText does.
  BOOL GetItem(TVITEMW* item) const { return Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)); }
  BOOL SetItem(const TVITEMW* item) { return Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)); }
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCTSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  // Here the item travels in wParam and the mask in lParam, unlike most messages of this class,
  // which carry the item in lParam.
  UINT GetItemState(HTREEITEM item, UINT mask) const {
    return static_cast<UINT>(Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
  }
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  // The state image index (0 none, 1 unchecked, 2 checked, more for own lists).
  UINT GetStateImage(HTREEITEM item) const { return GetItemState(item, TVIS_STATEIMAGEMASK) >> 12; }
  // The index sits in bits 12 to 15 of the state, so 2 becomes 0x2000 and 15 is the highest that
  // fits. The mask keeps the other state bits unchanged.
  BOOL SetStateImage(HTREEITEM item, UINT index) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(index), TVIS_STATEIMAGEMASK);
  }
  // Only index 2 counts as checked; an item without a box (0) and the further states of an own
  // list (3 and up) answer FALSE.
  BOOL GetCheck(HTREEITEM item) const { return GetStateImage(item) == 2; }
  // Clearing sets index 1, the empty box; index 0 would remove the box itself.
  BOOL SetCheck(HTREEITEM item, BOOL check = TRUE) { return SetStateImage(item, check ? 2 : 1); }
  BOOL ItemHasChildren(HTREEITEM item) const;

  // Uses SendMessage and not Send, because the int that Send returns would cut a 64-bit handle.
  // Null means there is no such item, which ends a walk over siblings or parents.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
  HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
  HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
  // The code picks what moves: TVGN_CARET the selection, TVGN_DROPHILITE only the drop highlight.
  // A null item clears it.
  BOOL Select(HTREEITEM item, UINT code) { return Send(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)); }
  BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
  BOOL SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
  BOOL EnsureVisible(HTREEITEM item) { return Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)); }
  BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;
  // Returns the item at info->pt, or null, and fills in the structure's flags and hItem.
  HTREEITEM HitTest(TVHITTESTINFO* info) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
  }
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  BOOL SortChildren(HTREEITEM item) { return Send(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item)); }
  // The structure names the parent whose children are sorted and the compare function, which
  // receives the lParam of two items and not their handles, so the items need meaningful data
  // first.
  BOOL SortChildrenCB(const TVSORTCB* sort) { return Send(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(sort)); }
  UINT GetVisibleCount() const { return static_cast<UINT>(Send(TVM_GETVISIBLECOUNT)); }

  CImageList* SetImageList(CImageList* list, int which);
  CImageList* GetImageList(int which) const {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(which))));
  }
  // Returns the colour set before. A trip through int keeps all 32 bits, so a result of -1 comes
  // back as 0xFFFFFFFF.
  COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(Send(TVM_SETBKCOLOR, 0, c)); }
  COLORREF SetTextColor(COLORREF c) { return static_cast<COLORREF>(Send(TVM_SETTEXTCOLOR, 0, c)); }
  // Returns the previous height in pixels.
  int SetItemHeight(int h) { return Send(TVM_SETITEMHEIGHT, static_cast<WPARAM>(h)); }
  int GetItemHeight() const { return Send(TVM_GETITEMHEIGHT); }

 private:
  // For results that fit an int: flags, counts, colours and heights. A message that returns a
  // handle or pointer must use SendMessage, or its upper half is lost on 64-bit builds.
  int Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return static_cast<int>(SendMessage(msg, w, l)); }
};

namespace ui::detail {
void RegisterTreeCtrl();
}
