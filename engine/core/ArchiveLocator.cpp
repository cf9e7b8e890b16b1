#include "engine/core/ArchiveLocator.h"

#include <stdlib.h>

#include <filesystem>

#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/ArchiveSizeBound.h"
#include "engine/core/DirInfo.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/storages/SendQueueDatabase.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"

namespace fs = std::filesystem;

namespace {


bool Exists(const KString& path) {
  std::error_code error;
  return fs::is_regular_file(NativeText(path), error);
}

}  // namespace

CArchiveLocator::CArchiveLocator(CDirInfo& set) : m_Set(set) {}

CArchiveLocator::~CArchiveLocator() {
  if (m_pStorage) m_pStorage->Close();
  std::error_code ignored;
  if (!m_strTempFolder.empty()) fs::remove_all(m_strTempFolder, ignored);
}

KString CArchiveLocator::Locate(const KString& session, const KString& name, KString& error) {
  // Names from a catalog, which may come from anywhere: never a path that
  // leads out of the set's storage folder or the folder the user named.
  if (!IsSafeFileName(name) || (!session.IsEmpty() && !IsSafeFileName(session))) {
    error = KString(_T("The catalog names an archive outside the set's storage folder: ")) + session + _T("/") + name;
    return KString();
  }
  const KString relative = session + _T("/") + name;
  if (m_Set.IsLocalArchive()) {
    const KString path = m_Set.GetStorageSetFolder() + relative;
    if (Exists(path)) return path;
    KString found = FindInAskedFolder(session, name);
    if (!found.IsEmpty()) return found;
    // Another medium may hold it: the user is asked where.
    if (m_Set.m_nStorageType == CBackupStorageInfo::STORAGE_REMOVABLE) {
      while (AskWhere(name, m_Set.GetStorageSetFolder())) {
        found = m_nAskedMedium == RESTORE_MEDIUM_STORAGE ? KString() : FindInAskedFolder(session, name);
        if (!found.IsEmpty()) return found;
        if (Exists(path)) return path;
      }
    }
    error = KString(_T("The archive is not on the storage: ")) + path;
    return KString();
  }
  // Still waiting to be sent: read from the queue's folder.
  const KString queued = CSendQueueDatabase::GetTempLocalFileName() + m_Set.GetStorageSetName() + _T("/") + relative;
  if (Exists(queued)) return queued;
  const std::u16string key(static_cast<const TCHAR*>(relative), static_cast<size_t>(relative.GetLength()));
  if (auto found = m_Fetched.find(key); found != m_Fetched.end()) return found->second;
  KString found = FindInAskedFolder(session, name);
  if (!found.IsEmpty()) return found;
  found = FetchFromStorage(session, name, error);
  // The storage has it not (another tape is in the unit, the server cannot
  // be reached): the user may name a folder that holds a copy, or have the
  // storage read again once the right tape is in or the server is back.
  while (found.IsEmpty() && AskWhere(name, KString())) {
    if (m_nAskedMedium == RESTORE_MEDIUM_STORAGE) {
      if (m_pStorage) m_pStorage->Close();
      m_pStorage.reset();
      m_bStorageTried = false;
      m_SessionFiles.clear();
      found = FetchFromStorage(session, name, error);
    } else {
      found = FindInAskedFolder(session, name);
      if (found.IsEmpty()) error = KString(_T("The archive is not in the folder given: ")) + m_strAskedFolder + name;
    }
  }
  return found;
}

KString CArchiveLocator::FindInAskedFolder(const KString& session, const KString& name) const {
  if (m_strAskedFolder.IsEmpty()) return KString();
  for (const KString& candidate : {m_strAskedFolder + session + _T("/") + name, m_strAskedFolder + name})
    if (Exists(candidate)) return candidate;
  return KString();
}

BOOL CArchiveLocator::AskWhere(const KString& name, const KString& proposed) {
  KString place = m_strAskedFolder.IsEmpty() ? proposed : m_strAskedFolder;
  KStringArray needed;
  needed.Add(name);
  CRestorePathQuestion question{&place, &needed};
  if (m_Set.SendProcessMessage(PM_ASK_RESTORE_PATH, &question) != 4) return FALSE;
  m_nAskedMedium = question.Medium;
  if (question.Medium == RESTORE_MEDIUM_STORAGE) return TRUE;
  if (!place.IsEmpty() && place[place.GetLength() - 1] != '/') place += _T("/");
  m_strAskedFolder = place;
  return TRUE;
}

KString CArchiveLocator::FetchFromStorage(const KString& session, const KString& name, KString& error) {
  const KString relative = session + _T("/") + name;
  KStringArray errors;
  if (!m_bStorageTried) {
    m_bStorageTried = true;
    m_pStorage = CBackupStorageHolder::Create(m_Set, errors);
    if (m_pStorage && !m_pStorage->Open(errors)) m_pStorage.reset();
  }
  if (!m_pStorage) {
    error = KString(_T("The storage cannot be reached: ")) + (errors.GetSize() ? errors[0] : KString());
    return KString();
  }
  if (m_strTempFolder.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovrestore-XXXXXX";
    if (!mkdtemp(made.data())) {
      error = _T("No temporary folder for the archives of the restore.");
      return KString();
    }
    m_strTempFolder = made;
  }
  // Each copy in a folder of its own under the archive's own name, which a
  // copy or split of it keeps; a name that would lead out of the folder
  // (a damaged catalog) gives way to a number.
  const std::string folder = m_strTempFolder + "/" + std::to_string(m_Fetched.size());
  std::error_code made;
  fs::create_directory(folder, made);
  const bool plain = !name.IsEmpty() && name.Find(TCHAR('/')) < 0 && name != KString(_T(".")) && name != KString(_T(".."));
  const KString local = FromNativeText(folder + "/") + (plain ? name : KString(_T("archive.zip")));
  if (!m_pBound) m_pBound = std::make_unique<CArchiveSizeBound>(m_Set);
  if (!m_pStorage->GetFileWithin(m_Set.GetStorageSetName() + _T("/") + relative, local, m_pBound->Get(session, name),
                                 errors)) {
    error = KString(_T("The archive cannot be fetched from the storage: ")) + name +
            (errors.GetSize() ? KString(_T(" (")) + errors[0] + _T(")") : KString());
    return KString();
  }
  if (!FetchWrappedPassword(session, name, local, error)) {
    std::error_code ignored;
    fs::remove(NativeText(local), ignored);
    return KString();
  }
  m_Fetched[std::u16string(static_cast<const TCHAR*>(relative), static_cast<size_t>(relative.GetLength()))] = local;
  return local;
}

BOOL CArchiveLocator::FetchWrappedPassword(const KString& session, const KString& name, const KString& local,
                                           KString& error) {
  const KString wrappedName = CReserveCrypt::GetWrappedPasswordFile(name);
  const KString relative = session + _T("/") + wrappedName;
  const KString target = CReserveCrypt::GetWrappedPasswordFile(local);
  // The password file is sent after its archive: it may still wait in the
  // queue when the archive has already left.
  const KString queued = CSendQueueDatabase::GetTempLocalFileName() + m_Set.GetStorageSetName() + _T("/") + relative;
  std::error_code failed;
  if (Exists(queued)) {
    if (fs::copy_file(NativeText(queued), NativeText(target), fs::copy_options::overwrite_existing, failed)) return TRUE;
    error = KString(_T("The archive's password file cannot be copied: ")) + queued + _T(" (") +
            FromNativeText(failed.message()) + _T(")");
    return FALSE;
  }
  // Which archives have one is known from the session's listing: a file
  // that is not there is never asked for, as a server would be asked again
  // and again before it gives up.
  const std::u16string sessionKey(static_cast<const TCHAR*>(session), static_cast<size_t>(session.GetLength()));
  auto listed = m_SessionFiles.find(sessionKey);
  if (listed == m_SessionFiles.end()) {
    std::set<std::u16string> names;
    if (m_pStorage->BeginFileListing(0, m_Set.GetStorageSetName() + _T("/") + session)) {
      for (CDiskFileInfo info; m_pStorage->GetNextFile(info);) {
        const KString bare = info.m_strName.Mid(info.m_strName.ReverseFind(TCHAR('/')) + 1);
        names.emplace(static_cast<const TCHAR*>(bare), static_cast<size_t>(bare.GetLength()));
      }
    }
    listed = m_SessionFiles.emplace(sessionKey, std::move(names)).first;
  }
  if (!listed->second.count(std::u16string(static_cast<const TCHAR*>(wrappedName),
                                           static_cast<size_t>(wrappedName.GetLength()))))
    return TRUE;
  KStringArray errors;
  if (m_pStorage->GetFile(m_Set.GetStorageSetName() + _T("/") + relative, target, errors)) return TRUE;
  error = KString(_T("The archive's password file cannot be fetched from the storage: ")) +
          (errors.GetSize() ? errors[0] : wrappedName);
  return FALSE;
}
