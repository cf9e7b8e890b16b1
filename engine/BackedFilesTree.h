#pragma once
// CBackedFilesTree: the backed-up files of a CBackedFilesList as folders and
// files (CBackedFileTreeItem), for browsing and choosing what to restore.
// Registry keys of a set's file list (backslash-separated, "HKEY_..." first)
// form a tree of their own.
//
// Building reports through the controller: PM_TREE_TOTAL with the number of
// files, PM_TREE_ITEM per file, PM_ACTION with the percentage done.
#include <deque>

#include "engine/BackedFilesList.h"

class IProcessMessageController;

class CBackedFileTreeItem {
 public:
  const KString& GetTitle() const { return m_strTitle; }
  CBackedFileTreeItem* GetFirstChildItem() const { return m_pFirstChild; }
  CBackedFileTreeItem* GetNextItem() const { return m_pNext; }
  BOOL IsDirectory() const { return m_pFile == nullptr || m_bFolder; }
  // The file of a file item; for a folder the record of the folder saved
  // for itself (one that held nothing, its name ending with '/'), else null.
  // Restoring an item restores its record.
  CBackedUpFileInfo* GetFileInfo() const { return m_pFile; }

 private:
  friend class CBackedFilesTree;
  KString m_strTitle;
  CBackedUpFileInfo* m_pFile = nullptr;
  bool m_bFolder = false;
  CBackedFileTreeItem* m_pFirstChild = nullptr;
  CBackedFileTreeItem* m_pNext = nullptr;
};

class CBackedFilesTree {
 public:
  // The list must outlive the tree (file items point into it).
  CBackedFilesTree(CBackedFilesList& list, IProcessMessageController* controller);
  CBackedFilesTree(const CBackedFilesTree&) = delete;
  CBackedFilesTree& operator=(const CBackedFilesTree&) = delete;

  // The root folder "/" of the files; its children are the top folders.
  CBackedFileTreeItem* GetRootFileItem() { return &m_Items[0]; }
  // The root of the registry keys; it has no children when the set backed
  // up none.
  CBackedFileTreeItem* GetRootRegistryItem() { return &m_Items[1]; }
  // The item of a full path (a folder path may end with its separator);
  // null when there is none.
  CBackedFileTreeItem* FindItem(const TCHAR* path);
  int GetItemCount() const { return static_cast<int>(m_Items.size()); }

 private:
  CBackedFileTreeItem* NewItem(const TCHAR* title, int length, CBackedUpFileInfo* file);
  std::deque<CBackedFileTreeItem> m_Items;  // stable addresses, few allocations
};
