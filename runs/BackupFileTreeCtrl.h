#pragma once
// CBackupFileTreeCtrl: the check tree in which a set's sources are chosen:
// the computer with its volumes, mounted network shares and folders, and
// the registry with its hives and keys. Folders and keys are listed when
// their branch opens. Behind the tree stand the source entries
// (CBackupListItemArray), filled from the set's two filter lists and
// written back to them; each item's check box shows how the entries cover
// it:
//   0 not saved, 1 saved with everything below it, 2 not saved itself but
//   something below it is, 3 saved but something below it is excluded or
//   chosen separately.
// Clicks and the context menu change the entries (BackupFileTreeChoices.cpp).
#include <memory>
#include <vector>

#include "engine/core/FileFilterList.h"
#include "gui/CheckTreeCtrl.h"
#include "platform/ui/ImageList.h"
#include "runs/BackupListItemArray.h"

class CDirInfo;
class CReserveSet;
class CBackupFileListCtrl;

// The tree's record of an item (placeholders "+" have none).
struct CBackupFileListItemInfo {
  int m_nKind = -1;
  KString m_strPath;
  HTREEITEM m_hItem = nullptr;
};

// Refills the global drive list (g_DriveArray) from the mounted volumes.
void RefreshDriveList();
// The folder where a tree path's files are read: the path itself for a
// folder of a volume or a network share; empty for the computer, a
// registry key, or anything else.
KString ResolveDrivePath(const TCHAR* path);

class CBackupFileTreeCtrl : public CCheckTreeCtrl {
 public:
  enum { KIND_FOLDER = 1, KIND_REGISTRY = 3, KIND_FILE = 4 };
  // The text of the placeholder child that gives a closed branch its button.
  static constexpr const TCHAR* kPlaceholder = _T("+");
  // Context menu commands.
  enum {
    ID_TOGGLE_SUBFOLDERS = 24102,
    ID_EDIT_FILE_TYPES = 24103,
    ID_SAVE_FOLDER = 24105,
    ID_FORGET_BELOW = 24106,
    ID_FILE_TYPE_FIRST = 24200,
  };

  CBackupFileTreeCtrl();
  ~CBackupFileTreeCtrl() override;

  void Fill(CReserveSet* set, CBackupFileListCtrl* fileList);
  void FillFromFilters(const CFileFilterList& include, const CFileFilterList& exclude, CBackupFileListCtrl* fileList);
  // Writes every inclusion (`inclusions` TRUE) or exclusion into the list.
  void GetFileFilterList(CFileFilterList& list, BOOL inclusions);
  BOOL AddNetworkFolder(const TCHAR* path);
  void AskAndAddNetworkFolder();

  int FindCoveringInclusion(const TCHAR* path) const;
  void RefreshStates();
  void UpdateStatesUpward(HTREEITEM item, int state);
  void ResetStateChain(HTREEITEM item, int state);
  void SetBranchState(HTREEITEM item, int state);

  // The item of a path (its folder's for a file), filling branches on the
  // way; null when the path is not in the tree.
  HTREEITEM FindPathItem(const TCHAR* path, int kind);
  // Lists the children of an item (folders or keys) when it has none yet.
  void FillItemChildren(HTREEITEM item);

  CBackupListItemArray& GetEntries() { return m_Entries; }
  CBackupFileListItemInfo* GetRecord(HTREEITEM item) const;
  HTREEITEM GetComputerRoot() const { return m_hComputerRoot; }
  HTREEITEM GetRegistryRoot() const { return m_hRegistryRoot; }
  BOOL IsFilling() const { return m_bFilling; }
  CBackupFileListCtrl* GetFileList() const { return m_pFileList; }

  // The click rules of the check boxes and the context menu.
  void OnCheckClicked(HTREEITEM item, int oldState, int newState) override;
  void CheckFolder(CBackupFileListItemInfo* record, HTREEITEM item, int newState);
  void UncheckFolder(CBackupFileListItemInfo* record);
  // The context menu of an item: shown at `screen`, the chosen command run.
  void ShowContextMenu(HTREEITEM item, CPoint screen);
  // Runs a context-menu command for the context item.
  void RunMenuCommand(UINT command);
  void OnToggleSubfolders();
  void OnEditFileTypes();
  void CheckContextItem();
  // The file-type wizard on an entry; 1 when it finished.
  int EditFileTypes(CBackupListItemInfo* entry);
  // The network-drive dialogs of another system; here they do nothing.

  const MessageMap* GetMessageMap() const override;

 protected:
  HTREEITEM AddTreeItem(int kind, const TCHAR* path, HTREEITEM parent);
  void RemovePlaceholder(HTREEITEM item);
  void ExpandFolder(HTREEITEM item);
  void ExpandRegistryKey(HTREEITEM item);
  HTREEITEM FindChildByText(HTREEITEM parent, const KString& part) const;
  void LoadChoices(const CFileFilterList& list);
  void RefreshChoiceState(CBackupListItemInfo* entry);
  int ComputeState(HTREEITEM item);
  void ShowFolderInList(HTREEITEM item);
  void CreateImageLists();
  int IconOfDrive(const KString& root);
  void OnItemExpanded(NMHDR* header, LRESULT* result);
  void OnRightClick(NMHDR* header, LRESULT* result);
  void OnGetInfoTip(NMHDR* header, LRESULT* result);
  void InvalidateTree();

  std::vector<std::unique_ptr<CBackupFileListItemInfo>> m_Records;
  CBackupListItemArray m_Entries;
  CBackupFileListCtrl* m_pFileList = nullptr;  // not owned
  CImageList m_Icons;
  CImageList m_Checks;
  int m_nIconComputer = 0, m_nIconRegistry = 0, m_nIconRegFolder = 0, m_nIconRegFolderOpen = 0, m_nIconFolder = 0,
      m_nIconFolderOpen = 0, m_nIconHdd = 0, m_nIconNetwork = 0, m_nIconRemovable = 0, m_nIconCdrom = 0;
  BOOL m_bImageLists = FALSE;
  BOOL m_bFilling = FALSE;
  HTREEITEM m_hContextItem = nullptr;
  HTREEITEM m_hComputerRoot = nullptr;
  HTREEITEM m_hRegistryRoot = nullptr;
  KStringArray m_MenuTypes;
  std::vector<unsigned> m_MenuFlags;
};
