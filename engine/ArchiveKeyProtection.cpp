/*
 * Settles which password an archive is written or opened with. PrepareArchive runs before the
 * archive is written and, for a set with a key, leaves a wrapped password file beside it;
 * DiscardArchive removes that file again. When the archive is opened, the presence of that file,
 * not the set's settings, decides whether a key is used.
 */
#include "engine/ArchiveKeyProtection.h"

#include <unistd.h>

#include "engine/ReserveCrypt.h"
#include "engine/ReserveSet.h"
#include "engine/RestoreInfo.h"
#include "util/CharSet.h"

namespace {

bool Exists(const KString& path) {
  return access(reinterpret_cast<const char*>(CImmutableANSIString(path, CP_UTF8).GetData()), F_OK) == 0;
}

}  // namespace

BOOL CArchiveKeyProtection::PrepareArchive(const CReserveSet& set, const KString& archive, KString& password,
                                           KString& error) {
  password = set.m_strPassword;
  if (!CReserveCrypt::IsKeyName(set.m_strKeyName)) return TRUE;
  password = CReserveCrypt::MakeArchivePassword();
  if (password.IsEmpty()) {
    error = _T("No archive password could be made: OpenSSL is not available.");
    return FALSE;
  }
  if (CReserveCrypt::WrapArchivePassword(set.m_strKeyName, password, archive, error)) return TRUE;
  error = KString(_T("The archive password cannot be enciphered for the key \"")) + set.m_strKeyName + _T("\": ") + error;
  // Emptied so that a caller cannot go on with a password that was never stored.
  password.Empty();
  return FALSE;
}

void CArchiveKeyProtection::DiscardArchive(const KString& archive) {
  const KString wrapped = CReserveCrypt::GetWrappedPasswordFile(archive);
  unlink(reinterpret_cast<const char*>(CImmutableANSIString(wrapped, CP_UTF8).GetData()));
}

BOOL CArchiveKeyProtection::GetArchivePassword(const CReserveSet& set, const CRestoreInfo* request,
                                               const KString& archive, KString& password, KString& error) {
  password = request && !request->Password.IsEmpty() ? request->Password : set.m_strPassword;
  if (!Exists(CReserveCrypt::GetWrappedPasswordFile(archive))) return TRUE;
  const KString key = request && !request->Security.KeyName.IsEmpty() ? request->Security.KeyName : set.m_strKeyName;
  // Without a key password in the request, the password chosen above serves as one. It needs its
  // own variable because the unwrapped archive password then replaces the other.
  KString keyPassword = request && !request->Security.Password.IsEmpty() ? request->Security.Password : password;
  if (!CReserveCrypt::UnwrapArchivePassword(key, keyPassword, archive, password, error)) {
    error = KString(_T("The archive password cannot be read with the key \"")) + key + _T("\": ") + error;
    password.Empty();
    return FALSE;
  }
  return TRUE;
}
