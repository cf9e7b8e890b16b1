#pragma once
// CRestoreFilesTreeCtrl: what a backup set holds (the engine's
// CBackedFilesTree: files and folders, and registry keys) as a check tree
// from which the user picks what to restore. Levels are inserted only when
// they are opened, checked or searched, so sets with very many files open at
// once; a folder of more than 20002 entries is split into nodes of the same
// name. The tree keeps the size of the newest versions of what is checked.
#include <cstdint>

#include "engine/catalog/BackedFilesTree.h"
#include "gui/CheckTreeCtrl.h"
#include "gui/FindDialog.h"
#include "util/KStringArray.h"

class CRestoreInfo;

class CRestoreFilesTreeCtrl : public CCheckTreeCtrl {
 public:
  // Entries of one node before the rest go to a node of the same name.
  static constexpr int kSplitCount = 20000;

  CRestoreFilesTreeCtrl();
  ~CRestoreFilesTreeCtrl() override;

  // Shows the engine tree (null empties the control). The tree stays the
  // caller's and must outlive its showing here.
  void SetTree(CBackedFilesTree* tree);
  CBackedFilesTree* GetTree() const { return m_pTree; }
  BOOL HasContent() const;
  HTREEITEM GetFilesRoot() const { return m_hFilesRoot; }
  HTREEITEM GetRegistryRoot() const { return m_hRegistryRoot; }

  // The newest version of each checked file (or of every file the engine
  // tree holds, shown or not) into the request, which is emptied first.
  void AddCheckedFilesToRestoreInfo(CRestoreInfo& info);
  void AddAllFilesToRestoreInfo(CRestoreInfo& info);
  void GetCheckedFileNames(KStringArray& names);

  CBackedFileTreeItem* GetEngineItem(HTREEITEM item) const;
  CBackedUpFileInfo* GetItemFileInfo(HTREEITEM item) const;
  KString GetItemFileName(HTREEITEM item) const;
  // Inserts the item's children when they are not there yet.
  void EnsureChildren(HTREEITEM item);

  // The search: pattern, CheckFound (bOption1: check every match), FilesOnly
  // (bOption2: folders never match), date condition (nCondition 1 newer, 2
  // older, 3 on the day) and the date.
  CFindCriteria& GetCriteria() { return m_Criteria; }
  // From the selected item on; 1 when something matched.
  int FindNext();
  BOOL HasSelection();
  BOOL NeedsCriteria() const;

  KString GetStatusText() const;
  void UpdateStatusText();
  void SelectItem(HTREEITEM item);
  uint64_t GetCheckedSize() const { return m_nCheckedSize; }

  void OnCheckClicked(HTREEITEM item, int oldState, int newState) override;
  void SetCheck(HTREEITEM item, int state, int fromClick) override;
  void OnItemCheckChanged(HTREEITEM item, int newState) override;
  BOOL MatchItem(HTREEITEM item, BOOL isStart) override;

  const MessageMap* GetMessageMap() const override;
  // The tip of a file's item: the size and time of its newest version;
  // empty for folders and roots.
  KString GetItemInfoTip(HTREEITEM item) const;

 protected:
  void OnGetDispInfo(NMHDR* header, LRESULT* result);
  void OnItemExpanding(NMHDR* header, LRESULT* result);
  void OnGetInfoTip(NMHDR* header, LRESULT* result);

 private:
  HTREEITEM InsertRoot(int textNumber, int icon, CBackedFileTreeItem* engine);
  HTREEITEM InsertEngineItem(CBackedFileTreeItem* engine, HTREEITEM parent, HTREEITEM after);
  void InsertChildren(HTREEITEM parent, CBackedFileTreeItem* engine);
  static void AddSubtree(CBackedFileTreeItem* item, CRestoreInfo& info);
  void ShowStatesUpward(HTREEITEM item);

  enum { ICON_FOLDER = 0, ICON_FILE, ICON_FILES_ROOT, ICON_REGISTRY };

  CFindCriteria m_Criteria;
  KString m_strUpperPattern;
  CImageList m_Icons;
  CImageList m_Checks;
  BOOL m_bImagesMade = FALSE;
  HTREEITEM m_hFilesRoot = nullptr;
  HTREEITEM m_hRegistryRoot = nullptr;
  uint64_t m_nCheckedSize = 0;
  CBackedFilesTree* m_pTree = nullptr;
  BOOL m_bFilling = FALSE;
  // The state an item had before SetCheck changed it, for the size sum.
  int m_nOldState = 0;
};
