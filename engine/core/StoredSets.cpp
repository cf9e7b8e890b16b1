#include "engine/core/StoredSets.h"

#include <memory>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/StorageFolderState.h"
#include "util/CaseTables.h"

BOOL ListStoredSets(const CReserveSet& set, KStringArray& names, KStringArray& errors) {
  names.RemoveAll();
  // Opening a folder storage makes its folder: one that is not there holds
  // nothing, and is not made to find that out.
  if (set.IsLocalArchive() && CStorageFolderState::Examine(set.GetLocalStorageRoot()) != CStorageFolderState::READY)
    return TRUE;
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(set, errors);
  if (!storage || !storage->Open(errors)) return FALSE;
  const BOOL listed = storage->BeginFileListing(1, nullptr, TRUE);
  if (!listed) errors.Append(storage->GetListingErrors());
  for (CDiskFileInfo file; listed && storage->GetNextFile(file);) {
    // "<set>/<session>/<catalog>": exactly two folders above a catalog.
    KStringArray parts;
    file.m_strName.DivideOnParts(parts, '/');
    if (parts.GetSize() != 3 || parts[0].IsEmpty() || !CBackupFileNames::IsCatalogFile(parts[2])) continue;
    if (names.Find(parts[0], 0) < 0) names.Add(parts[0]);
  }
  storage->Close();
  names.SortLines(1);
  return listed;
}

KString StoredSetNameOf(const CReserveSet& set) {
  CDirInfo named;
  named.m_strId = set.m_strId;
  named.m_strName = set.m_strName;
  named.m_strDescription = set.m_strDescription;
  named.AutoConfigureStorage();
  return named.GetStorageSetName();
}

BOOL TakeStoredSetName(CReserveSet& set, const KString& name, KString& why) {
  CDirInfoDatabase database(0);
  for (std::unique_ptr<CDirInfo> other(database.GetNext()); other; other.reset(database.GetNext())) {
    if (!set.m_strId.IsEmpty() && other->m_strId == set.m_strId) continue;
    if (other->m_strName == name || CompareStringsNoCase(other->m_strDescription, name) == 0) {
      why = KString(_T("Another backup set of this computer is called ")) + other->GetDisplayDescription() +
            _T(": rename or delete it first.");
      return FALSE;
    }
  }
  // A folder storage's archive path names the set (its identity): it
  // follows the new name where it was the old one's.
  const int slash = set.m_strArchiveFile.ReverseFind(TCHAR('/'));
  const KString file = set.m_strArchiveFile.Mid(slash + 1);
  if (CompareStringsNoCase(file, set.m_strDescription + _T(".zip")) == 0 ||
      (!set.m_strName.IsEmpty() && CompareStringsNoCase(file, set.m_strName + _T(".zip")) == 0))
    set.m_strArchiveFile = set.m_strArchiveFile.Left(slash + 1) + name + _T(".zip");
  set.m_strName = name;
  set.m_strDescription = name;
  return TRUE;
}
