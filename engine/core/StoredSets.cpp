#include "engine/core/StoredSets.h"

#include <filesystem>
#include <memory>
#include <set>

#include "engine/base/BackupFileNames.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/StorageFolderState.h"
#include "util/CaseTables.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"

namespace {

// Whether another set of this computer (not `set` itself) has `name` as
// its name or description.
bool IsNameOfAnotherSet(const CReserveSet& set, const KString& name, KString* which) {
  CDirInfoDatabase database(0);
  for (std::unique_ptr<CDirInfo> other(database.GetNext()); other; other.reset(database.GetNext())) {
    if (!set.m_strId.IsEmpty() && other->m_strId == set.m_strId) continue;
    if (other->m_strName == name || CompareStringsNoCase(other->m_strDescription, name) == 0) {
      if (which) *which = other->GetDisplayDescription();
      return true;
    }
  }
  return false;
}

// A path as it is compared between computers: one in a home folder (this
// user's, or another user's, as the old computer's) from the home on, as
// "~/...".
std::string FromHome(const std::string& path, const KString& home) {
  const KString full = FromNativeText(path);
  if (!home.IsEmpty() && full.Left(home.GetLength()) == home) return "~/" + NativeText(full.Mid(home.GetLength()));
  const KString other = GetOtherHomeOfPath(full, home);
  if (!other.IsEmpty()) return "~/" + NativeText(full.Mid(other.GetLength()));
  return path;
}

bool InFolder(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 || path + "/" == folder;
}

}  // namespace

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

void LeaveOutSetsOfThisComputer(const CReserveSet& set, KStringArray& names) {
  for (int i = names.GetSize() - 1; i >= 0; --i)
    if (IsNameOfAnotherSet(set, names[i], nullptr)) names.RemoveAt(i);
}

KString FindStoredSetOfFolders(const CReserveSet& set, const KStringArray& names, const KString& home) {
  namespace fs = std::filesystem;
  if (!set.IsLocalArchive() || set.GetLocalStorageRoot().IsEmpty()) return KString();
  KString ownHome = home;
  if (!ownHome.IsEmpty() && ownHome[ownHome.GetLength() - 1] != '/') ownHome += TCHAR('/');
  std::vector<std::string> folders;
  const KStringArray sources = set.GetSourceFolders();
  for (int i = 0; i < sources.GetSize(); ++i) folders.push_back(FromHome(NativeText(sources[i]), ownHome));
  if (folders.empty()) return KString();
  const fs::path root(NativeText(set.GetLocalStorageRoot()));
  KString found;
  for (int n = 0; n < names.GetSize(); ++n) {
    // "<storage>/<set>/<session>/<catalog>", as ListStoredSets finds them;
    // a catalog that cannot be read leaves the set unmatched.
    std::set<size_t> filled;
    bool sound = true, any = false;
    std::error_code error;
    for (fs::directory_iterator session(root / NativeText(names[n]), error), end; sound && !error && session != end;
         session.increment(error)) {
      std::error_code inner;
      for (fs::directory_iterator file(session->path(), inner), last; sound && !inner && file != last;
           file.increment(inner)) {
        const KString path = FromNativeText(file->path().string());
        if (!CBackupFileNames::IsCatalogFile(path)) continue;
        CBackupCatalog catalog;
        any = true;
        sound = catalog.Read(path, [&](const CBackupCatalog::CRecord& record) {
          const std::string compared = FromHome(record.Path, ownHome);
          for (size_t f = 0; f < folders.size(); ++f)
            if (InFolder(compared, folders[f])) {
              filled.insert(f);
              return true;
            }
          return false;  // a file outside the set's folders: another set's
        }) != 0;
      }
      if (inner) sound = false;
    }
    if (error || !sound || !any || filled.size() != folders.size()) continue;
    // Two sets of the same folders: which one is meant is the user's choice.
    if (!found.IsEmpty()) return KString();
    found = names[n];
  }
  return found;
}

BOOL TakeStoredSetName(CReserveSet& set, const KString& name, KString& why) {
  KString other;
  if (IsNameOfAnotherSet(set, name, &other)) {
    why = KString(_T("Another backup set of this computer is called ")) + other + _T(": rename or delete it first.");
    return FALSE;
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
