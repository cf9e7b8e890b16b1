/*
 * Turns a session and archive name into the path of a file that can be read locally. Sets with
 * local archives are searched in their storage folder, then in a folder the user named, and for
 * removable media the user is asked. Other sets look in the send queue, then among copies already
 * fetched, and last fetch from the storage into a temporary folder. The destructor deletes that
 * folder, so paths to fetched copies must not outlive the locator.
 */
#include "engine/ArchiveLocator.h"

#include <stdlib.h>

#include <filesystem>

#include "engine/BackupStorage.h"
#include "engine/BackupStorageHolder.h"
#include "engine/DirInfo.h"
#include "engine/SendQueueDatabase.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

std::string Native(const KString& path) { return std::string(CImmutableANSIString(path, CP_UTF8)); }
KString FromNative(const std::string& path) { return KString::GetStringFromANSI(path.c_str(), CP_UTF8); }

bool Exists(const KString& path) {
  std::error_code error;
  return fs::is_regular_file(Native(path), error);
}

}  // namespace

CArchiveLocator::CArchiveLocator(CDirInfo& set) : m_Set(set) {}

CArchiveLocator::~CArchiveLocator() {
  if (m_pStorage) m_pStorage->Close();
  std::error_code ignored;
  if (!m_strTempFolder.empty()) fs::remove_all(m_strTempFolder, ignored);
}

KString CArchiveLocator::Locate(const KString& session, const KString& name, KString& error) {
  const KString relative = session + _T("/") + name;
  if (m_Set.IsLocalArchive()) {
    const KString path = m_Set.GetStorageSetFolder() + relative;
    if (Exists(path)) return path;
    if (!m_strAskedFolder.IsEmpty()) {
      // The folder may hold the session folders or the archives themselves: for "s1" and "a.zip"
      // it tries s1/a.zip, then a.zip.
      for (const KString& candidate : {m_strAskedFolder + relative, m_strAskedFolder + name})
        if (Exists(candidate)) return candidate;
    }
    if (m_Set.m_nStorageType == CBackupStorageInfo::STORAGE_REMOVABLE) {
      // Another medium may hold it: the user is asked where.
      for (;;) {
        KString place = m_strAskedFolder.IsEmpty() ? m_Set.GetStorageSetFolder() : m_strAskedFolder;
        KStringArray needed;
        needed.Add(name);
        CRestorePathQuestion question{&place, &needed};
        // The answer comes back in place through the pointer. Any result but 4 ends the asking and
        // leads to the error below; a 4 without a matching file asks again.
        if (m_Set.SendProcessMessage(PM_ASK_RESTORE_PATH, &question) != 4) break;
        if (!place.IsEmpty() && place[place.GetLength() - 1] != '/') place += _T("/");
        m_strAskedFolder = place;
        for (const KString& candidate : {place + relative, place + name, path})
          if (Exists(candidate)) return candidate;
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
  KStringArray errors;
  // The storage is opened at most once for each locator. After a failure, later calls fail at once
  // instead of trying again for every archive.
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
  // Copies are numbered by those already fetched: 0.zip, 1.zip and so on. A failed fetch is not
  // recorded, so the next one reuses its number.
  const KString local = FromNative(m_strTempFolder + "/" + std::to_string(m_Fetched.size()) + ".zip");
  if (!m_pStorage->GetFile(m_Set.GetStorageSetName() + _T("/") + relative, local, errors)) {
    error = KString(_T("The archive cannot be fetched from the storage: ")) + (errors.GetSize() ? errors[0] : name);
    return KString();
  }
  m_Fetched[key] = local;
  return local;
}
