/*
 * Compares source paths and keeps the list of included and excluded sources built on those
 * comparisons. Lookups and removals all rest on two tests, same path and below path, so a change
 * to either shifts what every one of them matches. The array owns its entries: removing one
 * destroys it and moves later indexes down, so pointers and indexes taken before a removal must
 * not be reused.
 */
#include "runs/BackupListItemArray.h"

#include "engine/base/BackupFileNames.h"
#include "util/CaseTables.h"

BOOL IsRegistrySourcePath(const TCHAR* path) { return CBackupFileNames::IsRegPath(path); }

BOOL IsSameSourcePath(const TCHAR* a, const TCHAR* b) {
  if (!a || !b) return FALSE;
  // One registry path is enough to make the whole comparison ignore case.
  if (IsRegistrySourcePath(a) || IsRegistrySourcePath(b)) return CompareStringsNoCase(a, b) == 0;
  return KString(a) == b;
}

BOOL IsBelowSourcePath(const TCHAR* outer, const TCHAR* inner) {
  if (!outer || !inner) return FALSE;
  const KString o(outer), i(inner);
  // Strictly longer, so a path is never below itself. The rest is a plain prefix test: "/home/a/"
  // holds "/home/a/x" but not "/home/ab/", which only the final separator tells apart.
  if (i.GetLength() <= o.GetLength()) return FALSE;
  if (IsRegistrySourcePath(inner)) return CompareStringsNoCaseLen(o, i, static_cast<unsigned>(o.GetLength())) == 0;
  return i.Left(o.GetLength()) == o;
}

void CBackupListItemInfo::CopyFrom(const CBackupListItemInfo& other) {
  m_bRecursive = other.m_bRecursive;
  m_strPath = other.m_strPath;
  m_IncludeTypes = other.m_IncludeTypes;
  m_ExcludeTypes = other.m_ExcludeTypes;
  m_hItem = other.m_hItem;
  m_nKind = other.m_nKind;
}

BOOL CBackupListItemInfo::IncludesType(const TCHAR* type) const { return m_IncludeTypes.FindNoCase(type, 0) >= 0; }

// The exclude types stay as they are; only the include list shrinks.
BOOL CBackupListItemInfo::ReduceToAllFiles(const TCHAR* allFilesType) {
  if (!IsInclusion() || !IncludesType(allFilesType)) return FALSE;
  m_IncludeTypes.RemoveAll();
  m_IncludeTypes.Add(allFilesType);
  return TRUE;
}

int CBackupListItemArray::Add(std::unique_ptr<CBackupListItemInfo> item) {
  m_Items.push_back(std::move(item));
  return GetSize() - 1;
}

void CBackupListItemArray::RemoveAt(int index) {
  // An index out of range is ignored, including the -1 of a failed search.
  if (index >= 0 && index < GetSize()) m_Items.erase(m_Items.begin() + index);
}

int CBackupListItemArray::FindByPath(const TCHAR* path) const {
  for (int i = 0; i < GetSize(); ++i)
    if (IsSameSourcePath(m_Items[static_cast<size_t>(i)]->m_strPath, path)) return i;
  return -1;
}

int CBackupListItemArray::FindBelow(int start, const TCHAR* path) const {
  // A negative start counts as 0. To visit every match, search again from the last result plus 1.
  for (int i = start < 0 ? 0 : start; i < GetSize(); ++i)
    if (IsBelowSourcePath(path, m_Items[static_cast<size_t>(i)]->m_strPath)) return i;
  return -1;
}

// With no include types, a folder or file entry made here counts as an exclusion until types are
// added; a registry entry is an inclusion at once.
int CBackupListItemArray::AddItem(const TCHAR* path, HTREEITEM item, int kind, int recursive) {
  auto entry = std::make_unique<CBackupListItemInfo>();
  entry->m_strPath = path;
  entry->m_hItem = item;
  entry->m_nKind = kind;
  entry->m_bRecursive = recursive;
  return Add(std::move(entry));
}

int CBackupListItemArray::AddItemWithAllFiles(const TCHAR* path, HTREEITEM item, int kind, BOOL allFiles,
                                              const TCHAR* allFilesType) {
  const int index = AddItem(path, item, kind, 1);
  if (allFiles) (*this)[index]->m_IncludeTypes.Add(allFilesType);
  return index;
}

void CBackupListItemArray::RemoveByPath(const TCHAR* path) {
  // Only the first match goes; a duplicate of the path would stay.
  const int index = FindByPath(path);
  if (index >= 0) RemoveAt(index);
}

void CBackupListItemArray::RemoveBelow(const TCHAR* path, BOOL inclusions) {
  // Runs backwards because erasing entry i shifts only the entries after it, which are already
  // checked.
  for (int i = GetSize() - 1; i >= 0; --i) {
    const CBackupListItemInfo* entry = (*this)[i];
    // Both sides are reduced to TRUE or FALSE, so any nonzero flag selects the inclusions.
    if (IsBelowSourcePath(path, entry->m_strPath) && (entry->IsInclusion() ? TRUE : FALSE) == (inclusions ? TRUE : FALSE))
      RemoveAt(i);
  }
}

void CBackupListItemArray::RemoveAllBelow(const TCHAR* path) {
  for (int i = GetSize() - 1; i >= 0; --i)
    if (IsBelowSourcePath(path, (*this)[i]->m_strPath)) RemoveAt(i);
}

void CBackupListItemArray::PruneExclusions() {
  for (int i = GetSize() - 1; i >= 0; --i) {
    const CBackupListItemInfo* exclusion = (*this)[i];
    if (exclusion->IsInclusion()) continue;
    bool covered = false;
    // Only inclusions count as cover, so dropping an exclusion never changes the verdict on
    // another and one pass is enough. An inclusion of "/a/" keeps the exclusion "/a/b/", but not
    // one of "/a/" itself.
    for (int j = 0; j < GetSize() && !covered; ++j) {
      const CBackupListItemInfo* inclusion = (*this)[j];
      covered = inclusion->IsInclusion() && IsBelowSourcePath(inclusion->m_strPath, exclusion->m_strPath);
    }
    if (!covered) RemoveAt(i);
  }
}
