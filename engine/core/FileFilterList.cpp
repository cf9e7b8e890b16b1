/*
 * Decides which files a set's filter takes and which folders must be searched to find them. The
 * list asks its items in turn and one that agrees is enough; each item tests the path first and
 * the file name's masks after it. Matches and IsFolderToScan belong together: a folder that the
 * second turns down would hide files that the first accepts, so a change to the reach of an item
 * must be made in both. Lists are stored as numbered fields of a record, one item to a field.
 */
#include "engine/core/FileFilterList.h"

#include "engine/base/BackupFileNames.h"
#include "engine/base/DBParser.h"
#include "platform/win32/FileFind.h"
#include "platform/win32/FileHandle.h"
#include "util/CaseTables.h"

namespace {

// Empty parts are dropped, so "*.doc; ;*.txt;" gives two masks and a trailing ';' adds none.
void SplitMasks(const KString& text, KStringArray& masks) {
  masks.RemoveAll();
  KStringArray parts;
  text.DivideOnParts(parts, TCHAR(';'));
  for (int i = 0; i < parts.GetSize(); ++i) {
    KString mask = parts[i];
    mask.TrimLeft();
    mask.TrimRight();
    if (!mask.IsEmpty()) masks.Add(mask);
  }
}

BOOL IsAllMask(const KString& mask) { return mask == _T("*.*") || mask == _T("*"); }

const TCHAR* FileNameOf(const TCHAR* path) {
  const TCHAR* name = path;
  for (const TCHAR* p = path; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

// A text shorter than head is handled by its terminating zero, which differs from head's character
// and ends the loop before anything beyond is read.
BOOL StartsWith(const TCHAR* text, const KString& head) {
  for (int i = 0; i < head.GetLength(); ++i)
    if (text[i] != head[i]) return FALSE;
  return TRUE;
}

}  // namespace

BOOL MatchFilterMask(const TCHAR* mask, const TCHAR* name) {
  // The platform's matcher has the Windows rules for '*', '?' and "*.*";
  // masks of a filter also ignore case.
  KString foldedMask(mask);
  KString foldedName(name);
  foldedMask.MakeLower();
  foldedName.MakeLower();
  return MatchFileMask(static_cast<const TCHAR*>(foldedMask), static_cast<const TCHAR*>(foldedName));
}

CIncludeFileFilterItem::CIncludeFileFilterItem(BOOL recursive, const TCHAR* path, const TCHAR* includeTypes,
                                               const TCHAR* excludeTypes)
    : m_bRecursive(recursive ? TRUE : FALSE), m_strPath(path), m_strIncludeTypes(includeTypes),
      m_strExcludeTypes(excludeTypes) {}

BOOL CIncludeFileFilterItem::IsFolder() const {
  return !m_strPath.IsEmpty() && m_strPath[m_strPath.GetLength() - 1] == '/';
}

BOOL CIncludeFileFilterItem::IsRegistryPath() const { return CBackupFileNames::IsRegPath(m_strPath); }

// One mask for all files outweighs the others: "*.doc;*" takes everything, as does an empty list.
BOOL CIncludeFileFilterItem::IsAllFiles() const {
  KStringArray masks;
  SplitMasks(m_strIncludeTypes, masks);
  if (masks.GetSize() == 0) return TRUE;
  for (int i = 0; i < masks.GetSize(); ++i)
    if (IsAllMask(masks[i])) return TRUE;
  return FALSE;
}

KStringArray CIncludeFileFilterItem::GetIncludeExts() const {
  KStringArray masks;
  SplitMasks(m_strIncludeTypes, masks);
  return masks;
}

KStringArray CIncludeFileFilterItem::GetExcludeExts() const {
  KStringArray masks;
  SplitMasks(m_strExcludeTypes, masks);
  return masks;
}

BOOL CIncludeFileFilterItem::Matches(const TCHAR* path) const {
  if (!path || !*path || m_strPath.IsEmpty() || IsRegistryPath()) return FALSE;
  // An item for a single file compares the whole path; its masks are not consulted.
  if (!IsFolder()) return m_strPath == path;
  // The item's path ends with '/', so "/srv/data/" does not take "/srv/database.txt".
  if (!StartsWith(path, m_strPath)) return FALSE;
  const TCHAR* rest = path + m_strPath.GetLength();
  if (!*rest) return FALSE;
  // Any further '/' means a subfolder: for "/srv/", the rest "data/a.txt" is refused and "a.txt"
  // goes on to the masks.
  if (!m_bRecursive) {
    for (const TCHAR* p = rest; *p; ++p)
      if (*p == '/') return FALSE;
  }
  const TCHAR* name = FileNameOf(rest);
  if (!*name) return FALSE;
  if (!IsAllFiles()) {
    const KStringArray masks = GetIncludeExts();
    BOOL taken = FALSE;
    for (int i = 0; i < masks.GetSize() && !taken; ++i) taken = MatchFilterMask(masks[i], name);
    if (!taken) return FALSE;
  }
  // Exclude masks are tested last and also apply when all files are included, so they win over an
  // include mask.
  const KStringArray excluded = GetExcludeExts();
  for (int i = 0; i < excluded.GetSize(); ++i)
    if (MatchFilterMask(excluded[i], name)) return FALSE;
  return TRUE;
}

BOOL CIncludeFileFilterItem::IsFolderToScan(const TCHAR* folder) const {
  if (!folder || !*folder || m_strPath.IsEmpty() || IsRegistryPath()) return FALSE;
  KString probe(folder);
  if (probe[probe.GetLength() - 1] != '/') probe += TCHAR('/');
  // On the way down to the item.
  if (m_strPath.GetLength() >= probe.GetLength() && StartsWith(m_strPath, probe)) return TRUE;
  if (!IsFolder() || !StartsWith(probe, m_strPath)) return FALSE;
  return m_bRecursive || probe.GetLength() == m_strPath.GetLength();
}

KString CIncludeFileFilterItem::ToField() const {
  KStringArray fields;
  fields.Add(m_bRecursive ? _T("1") : _T("0"));
  fields.Add(m_strPath);
  fields.Add(m_strIncludeTypes);
  fields.Add(m_strExcludeTypes);
  return CDBParser::JoinFields(fields);
}

BOOL CIncludeFileFilterItem::FromField(const TCHAR* text) {
  KStringArray fields;
  CDBParser::SplitFields(text, fields);
  // The mask fields may be missing and are then empty, but a path is required. The test comes
  // before any assignment, so a refused text leaves the item unchanged.
  if (fields.GetSize() < 2 || fields[1].IsEmpty()) return FALSE;
  m_bRecursive = fields[0] != _T("0");
  m_strPath = fields[1];
  m_strIncludeTypes = fields.GetSize() > 2 ? fields[2] : KString();
  m_strExcludeTypes = fields.GetSize() > 3 ? fields[3] : KString();
  return TRUE;
}

BOOL CFileFilterList::GetInfo(int index, CIncludeFileFilterItem& item) const {
  if (index < 0 || index >= GetSize()) return FALSE;
  item = m_Items[index];
  return TRUE;
}

const CIncludeFileFilterItem* CFileFilterList::GetItem(int index) const {
  // The pointer leads into the vector's own storage; adding or removing items can make it invalid.
  return index < 0 || index >= GetSize() ? nullptr : &m_Items[index];
}

void CFileFilterList::Add(BOOL recursive, const TCHAR* path, const TCHAR* includeTypes, const TCHAR* excludeTypes) {
  m_Items.emplace_back(recursive, path, includeTypes, excludeTypes);
}

void CFileFilterList::Add(const TCHAR* path, int recursive) { Add(recursive != 0, path, _T(""), _T("")); }

void CFileFilterList::RemoveAt(int index) {
  if (index >= 0 && index < GetSize()) m_Items.erase(m_Items.begin() + index);
}

BOOL CFileFilterList::Matches(const TCHAR* path) const {
  for (const CIncludeFileFilterItem& item : m_Items)
    if (item.Matches(path)) return TRUE;
  return FALSE;
}

BOOL CFileFilterList::Matches(const CFileSearcher::CFileInfo& info) const {
  // The value -1 has every bit set, the directory bit included, so it is ruled out first; such an
  // entry is matched by its path.
  if (info.m_nAttributes != static_cast<unsigned long>(-1) && (info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return FALSE;
  return Matches(info.m_strName);
}

BOOL CFileFilterList::IsFolderToScan(const TCHAR* folder) const {
  for (const CIncludeFileFilterItem& item : m_Items)
    if (item.IsFolderToScan(folder)) return TRUE;
  return FALSE;
}

void CFileFilterList::SaveFields(CFieldRecord& record, const TCHAR* prefix) const {
  KString name;
  // All old fields go first. Otherwise saving one item over three would leave ".1" and ".2"
  // behind, and LoadFields would bring them back.
  for (int i = 0;; ++i) {
    name.Format(_T("%s.%d"), prefix, i);
    if (!record.Has(name)) break;
    record.Remove(name);
  }
  for (int i = 0; i < GetSize(); ++i) {
    name.Format(_T("%s.%d"), prefix, i);
    record.Set(name, m_Items[i].ToField());
  }
}

void CFileFilterList::LoadFields(const CFieldRecord& record, const TCHAR* prefix) {
  Clear();
  KString name;
  for (int i = 0;; ++i) {
    name.Format(_T("%s.%d"), prefix, i);
    // The first missing number ends the list, so the fields must be numbered without gaps. A field
    // that cannot be read is skipped, and later items move up by one.
    if (!record.Has(name)) break;
    CIncludeFileFilterItem item;
    if (item.FromField(record.Get(name))) m_Items.push_back(item);
  }
}
