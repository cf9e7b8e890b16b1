#pragma once
// CBackedFilesTree: the backed-up files of a CBackedFilesList as folders and
// files (CBackedFileTreeItem), for browsing and choosing what to restore.
// Registry keys of a set's file list (backslash-separated, "HKEY_..." first)
// form a tree of their own.
//
// A folder's items are made the first time its children are asked for, from
// the run of the list's files below it (the list is sorted by name, so each
// folder's files come together): a million files show their top folder at
// once, and only the folders a user opens (or a walk visits) are ever made.
// The tree is used from one thread at a time.
//
// Building reports through the controller: PM_TREE_TOTAL with the number of
// files, PM_TREE_ITEM per file, PM_ACTION with the percentage done.
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/HugePageAllocator.h"

class IProcessMessageController;
class CBackedFilesTree;

class CBackedFileTreeItem {
 public:
  const KString& GetTitle() const { return m_strTitle; }
  // Makes the item's children on the first call.
  CBackedFileTreeItem* GetFirstChildItem() const;
  // Whether it has children, without making them.
  BOOL HasChildren() const;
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
  CBackedFilesTree* m_pTree = nullptr;
  CBackedFileTreeItem* m_pFirstChild = nullptr;
  CBackedFileTreeItem* m_pNext = nullptr;
  // The files below a folder not made yet: positions [m_nFirst, m_nEnd) of
  // its root's files.
  uint32_t m_nFirst = 0;
  uint32_t m_nEnd = 0;
  bool m_bFolder = false;
  bool m_bRegistry = false;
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
  // The items made so far (the roots and the children of every folder
  // opened).
  int GetItemCount() const { return static_cast<int>(m_Items.size()); }

 private:
  friend class CBackedFileTreeItem;
  // Makes the children of `folder` from its run of files.
  void Fill(CBackedFileTreeItem& folder);
  CBackedFileTreeItem* NewItem(std::string_view title, CBackedUpFileInfo* file, bool registry);

  CBackedFilesList& m_List;
  // The list's positions of the files (first) and of the registry keys
  // (second), each in list order.
  CHugeVector<uint32_t> m_Roots[2];
  // Beside each: where the name's entry in its folder made last ends (its
  // next entry starts after it). A folder's files are all given theirs
  // when the folder's parent is made, before the folder itself can be.
  CHugeVector<uint32_t> m_Offsets[2];
  std::deque<CBackedFileTreeItem> m_Items;  // stable addresses, few allocations
};
