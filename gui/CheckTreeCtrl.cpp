/*
 * Puts a check box in front of each tree item's icon by keeping one combined picture for each pair
 * of icon and check state. An inserted item's lParam points to a record from m_Records, which
 * holds the caller's data, the state and the item handle. StoreState changes the state and keeps
 * m_nCheckedCount in step, and ShowState picks the matching picture. A click runs from
 * OnLButtonDown through OnClick and OnCheckClicked to SetCheck, which carries the state down the
 * branch. FindItems searches from a given item onward.
 */
#include "gui/CheckTreeCtrl.h"

#include <algorithm>

#include "gui/ScopedWaitCursor.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/WinApi.h"

CCheckTreeCtrl::CCheckTreeCtrl() = default;

CCheckTreeCtrl::~CCheckTreeCtrl() = default;

const MessageMap* CCheckTreeCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCheckTreeCtrl>(CTreeCtrl::GetMessageMap())
                                    .NotifyReflect(NM_CLICK, &CCheckTreeCtrl::OnClick)
                                    .On(WM_LBUTTONDOWN, &CCheckTreeCtrl::OnLButtonDown);
  return &map;
}

void CCheckTreeCtrl::SetImageLists(CImageList* checkImages, CImageList* iconImages, int iconWidth, int iconHeight,
                                   COLORREF transparent) {
  // Only the pointers are kept, so both lists must stay alive while this control uses them. The
  // combined pictures are not drawn here but when GetCompositeImage first needs them.
  m_pCheckImages = checkImages;
  m_pIconImages = iconImages;
  m_nIconWidth = iconWidth;
  m_nIconHeight = iconHeight;
  m_nCheckImageCount = checkImages ? checkImages->GetImageCount() : 0;
  m_CompositeImages.DeleteImageList();
  m_nCompositeIcons = 0;
  m_crTransparent = transparent;
  m_CompositeImages.Create(iconWidth + kCheckWidth, iconHeight, ILC_COLOR8 | ILC_MASK, 50, 25);
  // Without a window there is nothing to attach to yet; PreSubclassWindow does it later.
  if (m_hWnd) AttachComposites();
}

void CCheckTreeCtrl::AttachComposites() {
  CTreeCtrl::SetImageList(&m_CompositeImages, TVSIL_NORMAL);
  // The check box widens every item by its own width, which the indent
  // gives back; a level keeps at least the room of its expand button.
  const int indent = static_cast<int>(SendMessage(TVM_GETINDENT));
  SendMessage(TVM_SETINDENT, static_cast<WPARAM>(std::max(indent - kCheckWidth, kMinimumIndent)));
}

void CCheckTreeCtrl::PreSubclassWindow() {
  CTreeCtrl::PreSubclassWindow();
  // Lists set before the control was bound to its window.
  if (m_CompositeImages.GetSafeHandle()) AttachComposites();
}

// The walks over a whole tree (checking a folder, clearing the records
// below a deleted item, inserting) send a few messages per item; going
// through SendMessage, each looked the window up twice and walked this
// object's message maps, which at a million items was most of the time.
// No class of the check trees handles the tree view's own messages, so
// they go straight to the tree view's procedure. A call from another
// thread still goes through SendMessage, which carries it over to the GUI
// thread.
LRESULT CCheckTreeCtrl::TreeMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  if (!ui::IsGuiThread()) return SendMessage(msg, wParam, lParam);
  return const_cast<CCheckTreeCtrl*>(this)->CWnd::DefWindowProc(msg, wParam, lParam);
}

// ---- records ----

CHECK_ITEM_INFO* CCheckTreeCtrl::GetItemRecord(HTREEITEM item) const {
  if (!item || !m_hWnd) return nullptr;
  TVITEMW it{};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  // The item's lParam is the record's address, not the value the caller passed in; that value is
  // in dwData.
  return TreeMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? reinterpret_cast<CHECK_ITEM_INFO*>(it.lParam)
                                                                      : nullptr;
}

DWORD_PTR CCheckTreeCtrl::GetItemData(HTREEITEM item) const {
  const CHECK_ITEM_INFO* record = GetItemRecord(item);
  return record ? record->dwData : 0;
}

BOOL CCheckTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  CHECK_ITEM_INFO* record = GetItemRecord(item);
  if (!record) return FALSE;
  record->dwData = data;
  return TRUE;
}

int CCheckTreeCtrl::GetItemCheck(HTREEITEM item) const {
  const CHECK_ITEM_INFO* record = GetItemRecord(item);
  return record ? record->nState : 0;
}

DWORD_PTR CCheckTreeCtrl::GetCheckedItemDataAt(int index) const {
  // `index` is a position in the record pool, not the nth checked item. A record in another state
  // gives 0, which looks the same as stored data of 0.
  if (index < 0) return 0;
  const CHECK_ITEM_INFO* record = m_Records.GetAt(static_cast<size_t>(index));
  return record && record->nState == 1 ? record->dwData : 0;
}

BOOL CCheckTreeCtrl::StoreState(CHECK_ITEM_INFO* record, int state) {
  // The result tells callers whether the picture needs changing. Leaving here also keeps an item
  // set to state 1 twice from being counted twice.
  if (record->nState == state) return FALSE;
  // The counter follows the records in state 1, and only them: moving
  // between 0, 2 and 3 leaves it alone.
  if (record->nState == 1) --m_nCheckedCount;
  if (state == 1) ++m_nCheckedCount;
  record->nState = static_cast<BYTE>(state);
  return TRUE;
}

void CCheckTreeCtrl::ShowState(const CHECK_ITEM_INFO* record) {
  // hItem is null until the tree has accepted the item, and there is no picture to change before
  // that.
  if (!m_nCheckImageCount || !record->hItem) return;
  TVITEMW it{};
  it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = record->hItem;
  if (!TreeMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return;
  ShowState(record, it.iImage, it.iSelectedImage);
}

void CCheckTreeCtrl::ShowState(const CHECK_ITEM_INFO* record, int image, int selectedImage) {
  if (!m_nCheckImageCount || !record->hItem) return;
  TVITEMW it{};
  it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = record->hItem;
  // Dividing drops the old state and leaves the icon. With 4 check images, picture 9 is icon 2 in
  // state 1; 9 / 4 gives 2, and state 0 then makes it picture 8.
  it.iImage = GetCompositeImage(image / m_nCheckImageCount, record);
  it.iSelectedImage = GetCompositeImage(selectedImage / m_nCheckImageCount, record);
  TreeMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

BOOL CCheckTreeCtrl::SetItemCheckState(HTREEITEM item, int state) {
  CHECK_ITEM_INFO* record = GetItemRecord(item);
  if (!record) return FALSE;
  // Changes this item alone: unlike SetCheck it neither visits the children nor calls
  // OnItemCheckChanged.
  if (StoreState(record, state)) ShowState(record);
  return TRUE;
}

// ---- inserting and deleting ----

HTREEITEM CCheckTreeCtrl::InsertItem(const TVINSERTSTRUCT* insert) {
  if (!insert) return nullptr;
  // The record must exist before the item, because the insert request carries its address in
  // lParam. The item handle can be filled in only afterwards, from the tree's answer.
  CHECK_ITEM_INFO* record = m_Records.Alloc();
  record->dwData = static_cast<DWORD_PTR>(insert->item.lParam);
  TVINSERTSTRUCT request = *insert;
  // An image not marked in the mask may be unset, so icon 0 stands in for it.
  const int icon = (insert->item.mask & TVIF_IMAGE) ? insert->item.iImage : 0;
  const int selected = (insert->item.mask & TVIF_SELECTEDIMAGE) ? insert->item.iSelectedImage : 0;
  request.item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  request.item.lParam = reinterpret_cast<LPARAM>(record);
  request.item.iImage = GetCompositeImage(icon, record);
  request.item.iSelectedImage = GetCompositeImage(selected, record);
  record->hItem = reinterpret_cast<HTREEITEM>(TreeMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&request)));
  return record->hItem;
}

HTREEITEM CCheckTreeCtrl::InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent,
                                     HTREEITEM after) {
  TVINSERTSTRUCT insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<LPTSTR>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  return InsertItem(&insert);
}

HTREEITEM CCheckTreeCtrl::InsertItem(LPCTSTR text, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(text, 0, 0, parent, after);
}

void CCheckTreeCtrl::ClearRecordsBelow(HTREEITEM item) {
  // Goes down before clearing the child itself; `item` is left to the caller. StoreState is used
  // rather than a plain assignment so that the count of checked items drops too.
  for (HTREEITEM child = TreeNext(item, TVGN_CHILD); child; child = TreeNext(child, TVGN_NEXT)) {
    ClearRecordsBelow(child);
    if (CHECK_ITEM_INFO* record = GetItemRecord(child)) {
      StoreState(record, 0);
      record->dwData = 0;
    }
  }
}

BOOL CCheckTreeCtrl::DeleteItem(HTREEITEM item) {
  // A record outlives its item in the pool: a cleared record is what keeps
  // the enumeration of checked items from handing out the data of an item
  // that is gone.
  if (CHECK_ITEM_INFO* record = GetItemRecord(item)) {
    ClearRecordsBelow(item);
    StoreState(record, 0);
    record->dwData = 0;
  }
  // Has to come last: once the item is gone, its children can no longer be walked to reach their
  // records.
  return CTreeCtrl::DeleteItem(item);
}

BOOL CCheckTreeCtrl::DeleteAllItems() {
  BOOL result = m_hWnd ? CTreeCtrl::DeleteAllItems() : TRUE;
  // The records go after the items that point to them. Without a window they are still dropped,
  // and the result is TRUE.
  ResetItemRecords();
  return result;
}

void CCheckTreeCtrl::ResetItemRecords() {
  m_Records.RemoveAll();
  m_nCheckedCount = 0;
}

// ---- images ----

BOOL CCheckTreeCtrl::GetItem(TVITEM* item) const {
  if (!m_nCheckImageCount || !item) return FALSE;
  if (!CTreeCtrl::GetItem(item)) return FALSE;
  // Callers deal in icon numbers, the tree in combined ones, so the state part is divided out.
  if (item->mask & TVIF_IMAGE) item->iImage /= m_nCheckImageCount;
  if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage /= m_nCheckImageCount;
  return TRUE;
}

BOOL CCheckTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  if (!m_nCheckImageCount) return FALSE;
  if (!CTreeCtrl::GetItemImage(item, image, selectedImage)) return FALSE;
  image /= m_nCheckImageCount;
  selectedImage /= m_nCheckImageCount;
  return TRUE;
}

BOOL CCheckTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  const CHECK_ITEM_INFO* record = GetItemRecord(item);
  if (!record) return FALSE;
  // The current state goes into the new picture numbers, so a change of icon keeps the check box
  // as it was.
  return CTreeCtrl::SetItemImage(item, GetCompositeImage(image, record), GetCompositeImage(selectedImage, record));
}

int CCheckTreeCtrl::GetItemCompositeImage(HTREEITEM item, int icon) {
  const CHECK_ITEM_INFO* record = GetItemRecord(item);
  return record ? GetCompositeImage(icon, record) : 0;
}

int CCheckTreeCtrl::GetCompositeImage(int icon, const CHECK_ITEM_INFO* record) {
  if (!m_nCheckImageCount) return icon;
  if (icon >= m_nCompositeIcons) AddMissingComposites();
  // The pictures of one icon lie side by side, one per state: with 4 check images, icon 2 in state
  // 3 is 2 * 4 + 3 = 11. A state must stay below the number of check images, or the number would
  // fall on the next icon.
  return icon * m_nCheckImageCount + (record ? record->nState : 0);
}

void CCheckTreeCtrl::AddMissingComposites() {
  if (!m_pIconImages || !m_pCheckImages || !m_CompositeImages.GetSafeHandle()) return;
  const int icons = m_pIconImages->GetImageCount();
  const int have = m_CompositeImages.GetImageCount();
  m_nCompositeIcons = have / m_nCheckImageCount;
  // The icon list may have grown since the last call; only icons beyond those already combined are
  // drawn.
  if (have >= icons * m_nCheckImageCount) return;
  CClientDC screen(m_hWnd ? this : nullptr);
  CDC memory;
  if (!memory.CreateCompatibleDC(&screen)) return;
  const int width = m_nIconWidth + kCheckWidth;
  for (int icon = have / m_nCheckImageCount; icon < icons; ++icon) {
    // States run inside icons, which gives the order GetCompositeImage counts on.
    for (int state = 0; state < m_nCheckImageCount; ++state) {
      CBitmap picture;
      if (!picture.CreateCompatibleBitmap(&screen, width, m_nIconHeight)) return;
      CBitmap* old = memory.SelectObject(&picture);
      // The background is filled with the colour later passed to Add as the mask colour, so
      // whatever neither picture covers stays transparent.
      memory.FillSolidRect(0, 0, width, m_nIconHeight, m_crTransparent);
      if (m_pCheckImages->Draw(&memory, state, CPoint(0, 0), ILD_TRANSPARENT))
        m_pIconImages->Draw(&memory, icon, CPoint(kCheckWidth, 0), ILD_TRANSPARENT);
      // The bitmap must be out of the DC before Add, since an image list cannot take one that is
      // still selected.
      memory.SelectObject(old);
      m_CompositeImages.Add(&picture, m_crTransparent);
    }
    m_nCompositeIcons = icon + 1;
  }
}

// ---- checking ----

void CCheckTreeCtrl::OnLButtonDown(UINT, CPoint point) {
  // Stored before Default(), because the tree view can send NM_CLICK while it is still handling
  // the press.
  m_ptLastPress = point;
  m_bPressSeen = true;
  Default();
}

void CCheckTreeCtrl::OnClick(NMHDR*, LRESULT* result) {
  *result = 0;
  CPoint point = m_ptLastPress;
  // With no press recorded, the cursor's present position stands in. The flag is cleared below so
  // that a press serves one click only.
  if (!m_bPressSeen) {
    GetCursorPos(&point);
    ScreenToClient(&point);
  }
  m_bPressSeen = false;
  UINT flags = 0;
  HTREEITEM item = HitTest(point, &flags);
  if (!item) return;
  CRect text;
  if (GetItemRect(item, &text, TRUE)) {
    // The rectangle covers the text alone; the icon lies to its left and the check box left of
    // that. With text at 100, an icon 16 wide and a check width of, say, 14, the box spans x from
    // 70 to 83.
    const CRect checkArea(text.left - m_nIconWidth - kCheckWidth, text.top, text.left - m_nIconWidth, text.bottom);
    if (checkArea.PtInRect(point) && flags == TVHT_ONITEMICON) {
      const int oldState = GetItemCheck(item);
      // States 1 and 3 go to 0, states 0 and 2 to 1.
      OnCheckClicked(item, oldState, oldState == 1 || oldState == 3 ? 0 : 1);
    }
  }
  SelectItem(item);
}

void CCheckTreeCtrl::OnCheckClicked(HTREEITEM item, int, int newState) {
  CScopedWaitCursor wait(this);
  SetCheck(item, newState, 1);
}

void CCheckTreeCtrl::SetCheck(HTREEITEM item, int state, int) {
  if (!item || !m_hWnd) return;
  // The record and the pictures in one question.
  TVITEMW it{};
  it.mask = TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = item;
  if (!TreeMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return;
  auto* record = reinterpret_cast<CHECK_ITEM_INFO*>(it.lParam);
  // An item already in this state ends the walk here, and its children are not visited.
  if (!record || record->nState == state) return;
  StoreState(record, state);
  ShowState(record, it.iImage, it.iSelectedImage);
  // Called once the record and picture are updated but before the children, so the handler sees
  // the new state on this item and the old ones below.
  OnItemCheckChanged(item, state);
  for (HTREEITEM child = TreeNext(item, TVGN_CHILD); child; child = TreeNext(child, TVGN_NEXT)) SetCheck(child, state, 0);
}

void CCheckTreeCtrl::OnItemCheckChanged(HTREEITEM, int) {}

// Matches every item, so with this version a search without counting ends at the start item.
BOOL CCheckTreeCtrl::MatchItem(HTREEITEM, BOOL) { return TRUE; }

// ---- searching ----

int CCheckTreeCtrl::SearchSubtree(HTREEITEM item, BOOL isStart, BOOL count) {
  // A match counts as one and its children are not searched, so `count` gives the topmost matches,
  // not every match below them.
  if (MatchItem(item, isStart)) return 1;
  int found = 0;
  for (HTREEITEM child = TreeNext(item, TVGN_CHILD); child; child = TreeNext(child, TVGN_NEXT)) {
    found += SearchSubtree(child, FALSE, count);
    if (found && !count) return found;
  }
  return found;
}

int CCheckTreeCtrl::FindItems(HTREEITEM start, BOOL count) {
  if (!start) return 0;
  CScopedWaitCursor wait(this);
  int found = SearchSubtree(start, TRUE, count);
  if (found && !count) return 1;
  // Then what follows the start item in display order: its later siblings,
  // then its ancestors' later siblings, up to the top level.
  for (HTREEITEM level = start; level; level = TreeNext(level, TVGN_PARENT)) {
    // Items before the start are not searched; there is no wrap to the top. `start` itself was
    // covered above, so each level begins with its next sibling.
    for (HTREEITEM next = TreeNext(level, TVGN_NEXT); next; next = TreeNext(next, TVGN_NEXT)) {
      found += SearchSubtree(next, FALSE, count);
      if (found && !count) return 1;
    }
  }
  // Without `count` this is reached only when nothing matched, so the result is then 0.
  return found;
}
