/*
 * Supplies the answers of a storage that has no ability of its own: no local folder, no listing,
 * no messages, no label. A listing is taken whole through ListFiles into m_Listing, then handed
 * out record by record, so BeginFileListing must come before GetNextFile.
 */
#include "engine/BackupStorage.h"

KString CBackupStorage::GetLocalSetFolder(const TCHAR*) const { return KString(); }

BOOL CBackupStorage::BeginFileListing(int recursive, const TCHAR* folder) {
  m_Listing.clear();
  m_nListed = 0;
  KStringArray errors;
  return ListFiles(folder ? KString(folder) : KString(), recursive, m_Listing, errors);
}

BOOL CBackupStorage::GetNextFile(CDiskFileInfo& info, const std::function<bool()>& stop,
                                 IProcessMessageController*, int) {
  // Asked before m_nListed moves, so a stopped call uses up no record.
  if (stop && stop()) return FALSE;
  if (m_nListed >= m_Listing.size()) return FALSE;
  info = m_Listing[m_nListed++];
  return TRUE;
}

BOOL CBackupStorage::ListFiles(const KString&, int, std::vector<CDiskFileInfo>&, KStringArray&) { return FALSE; }

BOOL CBackupStorage::SendText(int, const TCHAR*, const TCHAR*, KStringArray& errors) {
  errors.Add(_T("This storage cannot send messages."));
  return FALSE;
}

BOOL CBackupStorage::GetMediumLabel(KString& label) {
  label.Empty();
  return FALSE;
}
