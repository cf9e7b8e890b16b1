/*
 * Manages the per-archive password of sets that encipher for a key, on the writing and the reading
 * side. PrepareArchive makes a random password and wraps it beside the archive before the archive
 * is written; DiscardArchive removes that wrapped file again. For reading, GetArchivePassword
 * unwraps it with the key password in the run's security record and asks the controller when that
 * fails, while ExtractArchive does a whole extraction with a key password it is given. The
 * presence of the wrapped file is what marks an archive as key-protected.
 */
#include "engine/keys/ArchiveKeyProtection.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/ProcessObject.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/keys/SecurityInfo.h"
#include "engine/archive/UnzFile.h"
#include "util/CharSet.h"

namespace {

// Asks only whether the path can be reached, not whether it can be read. Links are followed, so a
// link to nothing counts as absent.
bool Exists(const KString& path) {
  return access(reinterpret_cast<const char*>(CImmutableANSIString(path, CP_UTF8).GetData()), F_OK) == 0;
}

KString Quoted(const KString& text) { return KString(_T("\"")) + text + _T("\""); }

}  // namespace

BOOL CArchiveKeyProtection::PrepareArchive(const CSetKey& set, const KString& archive, KString& password,
                                           KString& error) {
  // This is already the final answer for a set without a key name; the set's password may be
  // empty.
  password = set.Password;
  if (!CReserveCrypt::IsKeyName(set.KeyName)) return TRUE;
  password = CReserveCrypt::MakeArchivePassword();
  if (password.IsEmpty()) {
    error = _T("No archive password could be made: OpenSSL is not available.");
    return FALSE;
  }
  if (CReserveCrypt::WrapArchivePassword(set.KeyName, password, archive, error)) return TRUE;
  error = KString(_T("The archive password cannot be enciphered for the key ")) + Quoted(set.KeyName) + _T(": ") +
          error;
  // Without a wrapped copy nobody could recover this random password, so it is not handed to the
  // caller.
  password.Empty();
  return FALSE;
}

// The result of unlink is not looked at, so calling this for an archive without a wrapped password
// does no harm.
void CArchiveKeyProtection::DiscardArchive(const KString& archive) {
  const KString wrapped = CReserveCrypt::GetWrappedPasswordFile(archive);
  unlink(reinterpret_cast<const char*>(CImmutableANSIString(wrapped, CP_UTF8).GetData()));
}

BOOL CArchiveKeyProtection::IsKeyProtected(const TCHAR* archive) {
  return archive && *archive && Exists(CReserveCrypt::GetWrappedPasswordFile(archive));
}

// Each turn of the loop tries the key password at hand, notes why it failed, and asks for another.
// The reason goes into the next question or into the final error.
int CArchiveKeyProtection::GetArchivePassword(const CSetKey& set, CSecurityInfo& security,
                                              const KString& plainPassword, CProcessObject* asker,
                                              const KString& archive, KString& password, KString& error) {
  password = plainPassword;
  error.Empty();
  if (!IsKeyProtected(archive)) return PASSWORD_READY;
  password.Empty();
  // The run's own key name goes first; the set's is taken only when the run has none and it names
  // a real key.
  if (security.KeyName.IsEmpty() && CReserveCrypt::IsKeyName(set.KeyName)) security.KeyName = set.KeyName;
  // What is tried before anyone is asked: the run's answer, else the
  // password an older set kept beside its key.
  KString keyPassword = !security.Password.IsEmpty() ? security.Password : set.Password;
  KString reason;
  // `asked` counts the questions put so far. With MAX_QUESTIONS at 20 they are put at 0 to 19; the
  // turn at 20 still tries the twentieth answer before it gives up.
  for (int asked = 0;; ++asked) {
    if (!security.KeyName.IsEmpty() && !keyPassword.IsEmpty()) {
      KString why;
      if (CReserveCrypt::UnwrapArchivePassword(security.KeyName, keyPassword, archive, password, why)) {
        // The password that worked may have come from the set. Storing it in the run's record lets
        // the next archive open without a question.
        security.Password = keyPassword;
        return PASSWORD_READY;
      }
      reason = why;
    } else if (!security.KeyName.IsEmpty()) {
      reason = KString(_T("it is encrypted with the key ")) + Quoted(security.KeyName);
    } else {
      reason = _T("it is encrypted with a key");
    }
    if (!asker || asked >= MAX_QUESTIONS) {
      error = KString(_T("The archive password cannot be read: ")) + reason;
      return PASSWORD_FAILED;
    }
    // The question carries a pointer to the run's record, and the answer is read back from there
    // once the message returns.
    CSecurityQuestion question{&security, archive, reason};
    if (!asker->SendProcessMessage(PM_ASK_SECURITY, &question) || security.Password.IsEmpty()) {
      error = KString(_T("The archive was not read: no password was given for its key (")) + reason + _T(").");
      // The run's record is left without a password when the question was refused or left empty.
      security.Password.Empty();
      return PASSWORD_NOT_GIVEN;
    }
    keyPassword = security.Password;
  }
}

// For "a.zip.key" the result is "a.zip" if that file exists; for "a.zip" it is the name itself if
// its wrapped password exists. The ending must be shorter than the whole name, so a path that is
// nothing but the ending never gives an empty archive name.
KString CArchiveKeyProtection::GetProtectedArchive(const TCHAR* path) {
  if (!path || !*path) return KString();
  const KString name(path);
  const KString ending = CReserveCrypt::WRAPPED_PASSWORD_EXT;
  if (name.GetLength() > ending.GetLength() && name.Right(ending.GetLength()) == ending) {
    const KString archive = name.Left(name.GetLength() - ending.GetLength());
    if (Exists(archive)) return archive;
  }
  return IsKeyProtected(name) ? name : KString();
}

BOOL CArchiveKeyProtection::ExtractArchive(const TCHAR* archive, const TCHAR* keyName, const TCHAR* keyPassword,
                                           const TCHAR* folder, KString& error) {
  namespace fs = std::filesystem;
  auto Native = [](const KString& path) { return std::string(CImmutableANSIString(path, CP_UTF8)); };
  auto FromNative = [](const std::string& path) { return KString::GetStringFromANSI(path.c_str(), CP_UTF8); };
  KString password;
  // Unwrapping comes before anything is made on disk, so a wrong key password leaves no trace.
  if (!CReserveCrypt::UnwrapArchivePassword(keyName, keyPassword, archive, password, error)) return FALSE;
  const std::string target = Native(folder);
  std::error_code failure;
  // symlink_status does not follow links, so even a link to nothing counts as existing. A path
  // whose state cannot be read is refused too, because only not_found passes.
  if (target.empty() || fs::symlink_status(target, failure).type() != fs::file_type::not_found) {
    error = FromNative(target) + _T(" exists already: the archive's files are written only into a new folder.");
    return FALSE;
  }
  const fs::path parent = fs::path(target).parent_path();
  // The work folder lies in the target's parent, so both are normally on one file system and the
  // last rename moves no data. For /data/new it is /data/.new.ovpart- and six characters that
  // mkdtemp fills in; mkdtemp gives access to the owner alone.
  std::string work = (parent / ("." + fs::path(target).filename().string() + ".ovpart-XXXXXX")).string();
  if (!mkdtemp(work.data())) {
    error = FromNative(parent.string()) + _T(": no folder can be made here.");
    return FALSE;
  }
  // Removes the work folder with all that was extracted. The error text is built before this runs,
  // so the cleanup cannot change the errno it was made from.
  auto fail = [&](const KString& why) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    error = why;
    return FALSE;
  };
  CUnzFile unz;
  if (!unz.Open(archive)) return fail(unz.GetLastErrorText());
  unz.SetPassword(password);
  std::vector<CUnzFile::CExtractRequest> requests(static_cast<size_t>(unz.GetEntryCount()));
  for (size_t i = 0; i < requests.size(); ++i) requests[i].Index = static_cast<int64_t>(i);
  unz.ExtractEntries(requests, FromNative(work), CUnzFile::CExtractOptions());
  // Success is judged entry by entry, and a single failed entry discards the whole extraction.
  for (const CUnzFile::CExtractRequest& request : requests)
    if (request.Result != 0)
      return fail(request.ErrorText.IsEmpty() ? KString(_T("an entry was not written")) : request.ErrorText);
  // The finished folder takes its name; a folder made meanwhile under that
  // name is not replaced. It stays private to the user, as the backup's
  // contents were.
  if (renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return fail(FromNative(target) + _T(" could not be made: ") + FromNative(std::strerror(errno)));
  return TRUE;
}
