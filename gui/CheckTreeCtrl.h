#pragma once
// CCheckTreeCtrl: the tree view with a check box of four states in front of
// every item's icon, the base of every check tree of the program (sources,
// backed-up files, registry backups, storages, computers).
//
// Each item inserted through the control gets a CHECK_ITEM_INFO record from
// a pool; the item's own parameter word holds the record's address, and the
// caller's data lives in the record. Check box and icon are shown as one
// picture of a composite image list: for icon i and state s the picture at
// i * (number of check images) + s. States 0 (unchecked) and 1 (checked) are
// the base's; 2 and 3 are grey boxes whose meaning derived classes decide.
// GetCheckedCount is the number of records in state 1, whichever operation
// put them there or took them out.

#include "gui/ClassMassAllocList.h"
#include "platform/ui/TreeCtrl.h"

struct CHECK_ITEM_INFO {
  HTREEITEM hItem;
  BYTE nState;        // 0-3
  DWORD_PTR dwData;   // the caller's data; never freed by the control
};

class CCheckTreeCtrl : public CTreeCtrl {
 public:
  // Records come in blocks of this many.
  static constexpr int kRecordBlock = 256;
  // Width of one check picture, in pixels.
  static constexpr int kCheckWidth = 16;
  // The narrowest indent of a level, in pixels.
  static constexpr int kMinimumIndent = 19;

  CCheckTreeCtrl();
  ~CCheckTreeCtrl() override;

  // Both lists stay owned by the caller. Builds the composite list anew and
  // narrows the tree's indent by the check picture's width (at every call).
  void SetImageLists(CImageList* checkImages, CImageList* iconImages, int iconWidth, int iconHeight,
                     COLORREF transparent = RGB(255, 255, 255));

  // The request's parameter is the caller's data; the item starts unchecked.
  HTREEITEM InsertItem(const TVINSERTSTRUCT* insert);
  HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  // Clears the records of the item and of everything below it, then
  // deletes the item.
  BOOL DeleteItem(HTREEITEM item);
  // Deletes every item and frees every record.
  BOOL DeleteAllItems();
  void ResetItemRecords();

  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  int GetItemCheck(HTREEITEM item) const;
  // Stores the state and shows it; no descendants, no notification.
  BOOL SetItemCheckState(HTREEITEM item, int state);

  // Called for a click on the item's check box: under the wait cursor,
  // SetCheck(item, newState, 1).
  virtual void OnCheckClicked(HTREEITEM item, int oldState, int newState);
  // Sets the state of the item and of its descendants, stopping the descent
  // at a descendant that already has the state. `fromClick` is 1 for the
  // clicked item, 0 for its descendants.
  virtual void SetCheck(HTREEITEM item, int state, int fromClick);
  virtual void OnItemCheckChanged(HTREEITEM item, int newState);
  // The test of FindItems; `isStart` is TRUE for the item the search starts at.
  virtual BOOL MatchItem(HTREEITEM item, BOOL isStart);

  int GetCheckedCount() const { return m_nCheckedCount; }
  int GetRecordCount() const { return static_cast<int>(m_Records.GetCount()); }
  // The data of record `index` when its state is 1, else null.
  DWORD_PTR GetCheckedItemDataAt(int index) const;

  // As the tree's own, with icon indexes in place of composite ones; 0 when
  // no check images are set.
  BOOL GetItem(TVITEM* item) const;
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  int GetCompositeImage(int icon, const CHECK_ITEM_INFO* record);
  int GetItemCompositeImage(HTREEITEM item, int icon);

  // Searches from `start` in display order without wrapping (see MatchItem):
  // 1 at the first match or, with `count`, the number of matches; the
  // descendants of a match are not searched.
  int FindItems(HTREEITEM start, BOOL count);

  const MessageMap* GetMessageMap() const override;
  void PreSubclassWindow() override;

 protected:
  CHECK_ITEM_INFO* GetItemRecord(HTREEITEM item) const;
  void OnClick(NMHDR* header, LRESULT* result);
  void OnLButtonDown(UINT flags, CPoint point);

  CImageList* m_pCheckImages = nullptr;
  CImageList* m_pIconImages = nullptr;
  CImageList m_CompositeImages;
  int m_nIconWidth = 0;
  int m_nIconHeight = 0;
  int m_nCheckImageCount = 0;
  int m_nCheckedCount = 0;
  // Icons whose composite pictures exist (all check states of each).
  int m_nCompositeIcons = 0;
  COLORREF m_crTransparent = RGB(255, 255, 255);
  ClassMassAllocList<CHECK_ITEM_INFO, kRecordBlock> m_Records;

 private:
  // A message to the tree view itself, past this object's message map (see
  // the definition).
  LRESULT TreeMessage(UINT msg, WPARAM wParam, LPARAM lParam) const;
  HTREEITEM TreeNext(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(TreeMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  // Moves the record to `state`, keeping the checked count and the shown
  // pictures; TRUE when the state changed.
  BOOL StoreState(CHECK_ITEM_INFO* record, int state);
  void ShowState(const CHECK_ITEM_INFO* record);
  // ShowState for an item whose composite pictures are known.
  void ShowState(const CHECK_ITEM_INFO* record, int image, int selectedImage);
  void AddMissingComposites();
  void AttachComposites();
  void ClearRecordsBelow(HTREEITEM item);
  // Pre-order search of the subtree of `item`; FindItems' walk.
  int SearchSubtree(HTREEITEM item, BOOL isStart, BOOL count);

  // Where the last left button press landed: the click that follows is
  // judged by it.
  CPoint m_ptLastPress{-1, -1};
  bool m_bPressSeen = false;
};
