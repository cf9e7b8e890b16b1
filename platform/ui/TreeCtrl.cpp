// CTreeCtrl's helpers over the tree view's messages.

#include "platform/ui/TreeCtrl.h"

// Packs the arguments into one structure for the message. The mask decides which of them count, so
// callers may pass zeros for fields they leave out of it.
HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCTSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM param, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = after;
  ins.item.mask = mask;
  ins.item.pszText = const_cast<LPWSTR>(text);
  ins.item.iImage = image;
  ins.item.iSelectedImage = selectedImage;
  ins.item.state = state;
  ins.item.stateMask = stateMask;
  ins.item.lParam = param;
  return InsertItem(&ins);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  // Room for 4095 characters and the terminator; a longer text comes back cut.
  std::u16string buf(4096, u'\0');
  TVITEMW it{};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = buf.data();
  it.cchTextMax = static_cast<int>(buf.size());
  if (!GetItem(&it)) return CString();
  return CString(buf.c_str());
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCTSTR text) {
  TVITEMW it{};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  // The structure serves reading as well as writing, so its text pointer is not const; the cast
  // only satisfies that type.
  it.pszText = const_cast<LPWSTR>(text);
  return SetItem(&it);
}

// 0 means either that the item could not be read or that its stored value is 0.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW it{};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW it{};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  it.lParam = static_cast<LPARAM>(data);
  return SetItem(&it);
}

// On failure both references keep the values the caller gave them.
BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  TVITEMW it{};
  it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = item;
  if (!GetItem(&it)) return FALSE;
  image = it.iImage, selectedImage = it.iSelectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  TVITEMW it{};
  it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = item;
  it.iImage = image;
  it.iSelectedImage = selectedImage;
  return SetItem(&it);
}

// Only the bits set in mask change: state 0x2000 with mask 0xF000 sets the state image to 2 and
// leaves bold or expanded alone.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  TVITEMW it{};
  it.mask = TVIF_STATE;
  it.hItem = item;
  it.state = state;
  it.stateMask = mask;
  return SetItem(&it);
}

// Tests the item's cChildren field instead of looking for a first child, so an item whose children
// are made on demand can answer TRUE before any is inserted.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  TVITEMW it{};
  it.mask = TVIF_CHILDREN;
  it.hItem = item;
  return GetItem(&it) && it.cChildren != 0;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
  // The message takes its item through the same memory that receives the result: the handle is
  // written over the start of the rectangle before sending. What the caller had in rect is
  // therefore lost, even when the call fails.
  if (!rect) return FALSE;
  *reinterpret_cast<HTREEITEM*>(rect) = item;
  return Send(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect));
}

// The point is in client coordinates. The flags are read after the message has filled them in, and
// tell which part of the item or window was hit.
HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  TVHITTESTINFO info{};
  info.pt = point;
  HTREEITEM h = HitTest(&info);
  if (flags) *flags = info.flags;
  return h;
}

// A null list sends a null handle, which takes the current list away. The return value is the list
// that was set before.
CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  auto old = reinterpret_cast<HIMAGELIST>(SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which),
                                                      reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
  return CImageList::FromHandle(old);
}
