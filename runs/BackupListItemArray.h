#pragma once
// The source entries behind the tree of backup sources: each a path (a
// folder ending with its separator, a file, or a registry key) with a
// recursive flag and the file types it includes and excludes. An entry
// with include types, and every registry entry, is an inclusion; any other
// entry is an exclusion (exclusions carry no include types).
//
// File paths use '/' and compare exactly, as paths do on this system;
// registry paths use '\' and compare ignoring case, as key names do.
#include <memory>
#include <vector>

#include "platform/ui/TreeCtrl.h"
#include "util/KStringArray.h"

class CBackupListItemInfo {
 public:
  enum { KIND_FOLDER = 1, KIND_REGISTRY = 3, KIND_FILE = 4 };

  BOOL IsInclusion() const { return m_IncludeTypes.GetSize() > 0 || m_nKind == KIND_REGISTRY; }
  void CopyFrom(const CBackupListItemInfo& other);
  // An inclusion whose include types hold the all-files type is cut down
  // to that type alone; TRUE when the entry holds it.
  BOOL ReduceToAllFiles(const TCHAR* allFilesType);
  BOOL IncludesType(const TCHAR* type) const;

  int m_bRecursive = 1;
  KString m_strPath;
  KStringArray m_IncludeTypes;
  KStringArray m_ExcludeTypes;
  HTREEITEM m_hItem = nullptr;
  int m_nKind = KIND_FOLDER;
};

// A path of the tree: '/' separates files, '\' registry keys.
BOOL IsRegistrySourcePath(const TCHAR* path);
// The same path (exactly for files, ignoring case for registry keys).
BOOL IsSameSourcePath(const TCHAR* a, const TCHAR* b);
// `inner` is longer than `outer` and begins with it (the same comparison).
BOOL IsBelowSourcePath(const TCHAR* outer, const TCHAR* inner);

class CBackupListItemArray {
 public:
  int GetSize() const { return static_cast<int>(m_Items.size()); }
  CBackupListItemInfo* operator[](int index) const { return m_Items[static_cast<size_t>(index)].get(); }
  CBackupListItemInfo* GetAt(int index) const { return (*this)[index]; }
  int Add(std::unique_ptr<CBackupListItemInfo> item);
  void RemoveAt(int index);
  void RemoveAll() { m_Items.clear(); }

  // The entry with that path; -1 when none.
  int FindByPath(const TCHAR* path) const;
  // The first entry at or after `start` that lies below the path; -1 when none.
  int FindBelow(int start, const TCHAR* path) const;
  // A new entry for a tree item's path: AddItem takes the recursive flag
  // and no types; AddItemWithAllFiles is recursive and, when asked,
  // includes the all-files type.
  int AddItem(const TCHAR* path, HTREEITEM item, int kind, int recursive);
  int AddItemWithAllFiles(const TCHAR* path, HTREEITEM item, int kind, BOOL allFiles, const TCHAR* allFilesType);
  void RemoveByPath(const TCHAR* path);
  // Removes the entries below the path: inclusions (`inclusions` TRUE) or
  // exclusions.
  void RemoveBelow(const TCHAR* path, BOOL inclusions);
  void RemoveAllBelow(const TCHAR* path);
  // Drops every exclusion that no shorter inclusion covers (last to first).
  void PruneExclusions();

  // What the last finished file-type wizard chose; a new inclusion starts
  // from them.
  KStringArray m_DefaultIncludeTypes;
  KStringArray m_DefaultExcludeTypes;

 private:
  std::vector<std::unique_ptr<CBackupListItemInfo>> m_Items;
};
