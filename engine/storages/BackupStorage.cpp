/*
 * Supplies the behaviour storage kinds share unless they override it, above all the listing
 * protocol. BeginFileListing fills m_Listing in one go through the virtual ListFiles or ListNames;
 * GetNextFile then walks it by the index m_nListed, and TakeListing hands over what the index has
 * not reached. Deleting a set is built from ListFiles and DeleteFile, so a storage that provides
 * those two gets it as well.
 */
#include "engine/storages/BackupStorage.h"

#include <algorithm>
#include <utility>

#include "engine/base/BackupFileNames.h"

KString CBackupStorage::GetLocalSetFolder(const TCHAR*) const { return KString(); }

BOOL CBackupStorage::GetFileWithin(const TCHAR* remoteName, const TCHAR* localFile, uint64_t most,
                                   KStringArray& errors) {
  // GetFile has no parameter for the bound, so it travels in this member; it is reset afterwards
  // so that a later plain GetFile is not capped.
  m_nGetFileBound = most;
  const BOOL got = GetFile(remoteName, localFile, errors);
  m_nGetFileBound = UNBOUNDED;
  return got;
}

BOOL CBackupStorage::BeginFileListing(int recursive, const TCHAR* folder, BOOL namesOnly) {
  m_Listing.clear();
  m_nListed = 0;
  m_ListingErrors.RemoveAll();
  m_bListingDetailed = TRUE;
  const KString start = folder ? KString(folder) : KString();
  const BOOL listed = namesOnly ? ListNames(start, recursive, m_Listing, m_ListingErrors, m_bListingDetailed)
                                : ListFiles(start, recursive, m_Listing, m_ListingErrors);
  // A listing that broke off is no listing: nothing of it is handed out.
  if (!listed) m_Listing.clear();
  return listed;
}

BOOL CBackupStorage::GetNextFile(CDiskFileInfo& info, const std::function<bool()>& stop,
                                 IProcessMessageController*, int) {
  if (stop && stop()) return FALSE;
  if (m_nListed >= m_Listing.size()) return FALSE;
  // Each entry is handed out once: moved, not copied.
  info = std::move(m_Listing[m_nListed++]);
  return TRUE;
}

std::vector<CDiskFileInfo> CBackupStorage::TakeListing() {
  std::vector<CDiskFileInfo> rest = std::move(m_Listing);
  m_Listing.clear();
  // With 5 records of which 2 were handed out, the first 2 go and 3 remain; the minimum keeps the
  // erased range inside the vector.
  rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(m_nListed, rest.size())));
  m_nListed = 0;
  return rest;
}

BOOL CBackupStorage::DeleteSetData(const TCHAR* setName, KStringArray& errors) {
  // An empty name must be refused: to ListFiles it means the root, and the files of every set
  // would be deleted.
  if (!setName || !*setName) {
    errors.Add(_T("No set folder was named."));
    return FALSE;
  }
  std::vector<CDiskFileInfo> files;
  if (!ListFiles(setName, 1, files, errors)) return FALSE;
  BOOL ok = TRUE;
  // Catalogs last: while one is left, the backups it names can still be
  // found and the deletion repeated.
  std::stable_partition(files.begin(), files.end(),
                        [](const CDiskFileInfo& file) { return !CBackupFileNames::IsCatalogFile(file.m_strName); });
  // A file that cannot be deleted does not stop the others; it only turns the result to FALSE.
  for (const CDiskFileInfo& file : files)
    if (!DeleteFile(file.m_strName, errors)) ok = FALSE;
  return ok;
}

BOOL CBackupStorage::ListFiles(const KString&, int, std::vector<CDiskFileInfo>&, KStringArray&) { return FALSE; }

BOOL CBackupStorage::ListNames(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                               KStringArray& errors, BOOL& detailed) {
  detailed = TRUE;
  return ListFiles(folder, recursive, files, errors);
}

BOOL CBackupStorage::SendText(int, const TCHAR*, const TCHAR*, KStringArray& errors) {
  errors.Add(_T("This storage cannot send messages."));
  return FALSE;
}

BOOL CBackupStorage::GetMediumLabel(KString& label) {
  label.Empty();
  return FALSE;
}
