#pragma once
// CFileFilterList: the file filter of a set, a list of CIncludeFileFilterItem.
// A set has two: the inclusions (what it backs up) and the exclusions (what
// it leaves out of that).
//
// An item names a file, a folder (its path ends with '/') or a registry key
// (CBackupFileNames::IsRegPath). A folder item takes the files directly in
// the folder, or, recursive, those at any depth below it; of those, the files
// whose name matches one of the include masks and none of the exclude masks.
// Masks are file-name patterns with '*' and '?' ("*.doc"), compared ignoring
// case as users of mask lists expect; paths compare exactly.
#include <cstdint>
#include <vector>

#include "engine/base/FieldRecord.h"
#include "util/FileSearcher.h"
#include "util/KStringArray.h"

class CIncludeFileFilterItem {
 public:
  CIncludeFileFilterItem() = default;
  // The type lists are masks separated by ';' ("*.doc;*.txt;"); empty or
  // "*.*" includes every file.
  CIncludeFileFilterItem(BOOL recursive, const TCHAR* path, const TCHAR* includeTypes, const TCHAR* excludeTypes);

  BOOL IsRecursive() const { return m_bRecursive; }
  const KString& GetPath() const { return m_strPath; }
  BOOL IsFolder() const;
  BOOL IsRegistryPath() const;
  // No include mask restricts the files.
  BOOL IsAllFiles() const;
  // The include masks one by one.
  KStringArray GetIncludeExts() const;
  KStringArray GetExcludeExts() const;
  const KString& GetIncludeFileTypes() const { return m_strIncludeTypes; }
  const KString& GetExcludeFileTypes() const { return m_strExcludeTypes; }

  // The file at this full path is taken by the item (path and masks).
  BOOL Matches(const TCHAR* path) const;
  // The folder (full path, ending with '/' or not) must be searched for this
  // item: it lies on the way to the item or inside its reach.
  BOOL IsFolderToScan(const TCHAR* folder) const;

  // One field text: "recursive&path&include&exclude" (CDBParser escaping).
  KString ToField() const;
  BOOL FromField(const TCHAR* text);

 private:
  BOOL m_bRecursive = TRUE;
  KString m_strPath;
  KString m_strIncludeTypes;
  KString m_strExcludeTypes;
};

// A file-name mask match ('*' any run, '?' one character), ignoring case.
BOOL MatchFilterMask(const TCHAR* mask, const TCHAR* name);

class CFileFilterList {
 public:
  enum { EXCLUSIONS = 0, INCLUSIONS = 1 };
  explicit CFileFilterList(int inclusions = INCLUSIONS) : m_nKind(inclusions) {}

  int GetSize() const { return static_cast<int>(m_Items.size()); }
  BOOL IsInclusions() const { return m_nKind == INCLUSIONS; }
  // Copies item `index` out; FALSE past the end.
  BOOL GetInfo(int index, CIncludeFileFilterItem& item) const;
  const CIncludeFileFilterItem* GetItem(int index) const;
  void Add(BOOL recursive, const TCHAR* path, const TCHAR* includeTypes, const TCHAR* excludeTypes);
  // A whole file or folder (recursive is 1 for a folder tree).
  void Add(const TCHAR* path, int recursive);
  void Add(const CIncludeFileFilterItem& item) { m_Items.push_back(item); }
  void RemoveAt(int index);
  void Clear() { m_Items.clear(); }

  // Some item takes the file at this full path.
  BOOL Matches(const TCHAR* path) const;
  // The same for a searched entry whose m_strName is a full path. Folders
  // are never matched as files.
  BOOL Matches(const CFileSearcher::CFileInfo& info) const;
  // Some item needs this folder searched.
  BOOL IsFolderToScan(const TCHAR* folder) const;

  // As indexed fields "<prefix>.0", "<prefix>.1", ... of a record (old ones
  // of that prefix are replaced).
  void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
  void LoadFields(const CFieldRecord& record, const TCHAR* prefix);

 private:
  int m_nKind;
  std::vector<CIncludeFileFilterItem> m_Items;
};
