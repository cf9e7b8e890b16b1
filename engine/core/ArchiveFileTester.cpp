#include "engine/core/ArchiveFileTester.h"

#include "engine/archive/ArchiveChecksum.h"
#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/base/ProcessObject.h"
#include "engine/archive/UnzFile.h"

int CArchiveFileTester::Do(const TCHAR* archive, int) {
  m_nDamaged = 0;
  // The archive's own checksums cannot see a file swapped or cut short as a
  // whole; its checksum file can.
  KString error;
  m_nChecksum = CArchiveChecksum::Verify(archive, &error);
  if (m_pLogger && m_nChecksum == CArchiveChecksum::VERIFY_MISMATCH) m_pLogger->LogError(error);
  if (m_pLogger && m_nChecksum == CArchiveChecksum::VERIFY_CANNOT_CHECK)
    m_pLogger->LogWarning(KString(_T("The archive's checksum file could not be checked: ")) + error);
  if (m_pLogger && m_nChecksum == CArchiveChecksum::VERIFY_OK)
    m_pLogger->LogInfo(KString(_T("The archive matches its checksum file: ")) + archive);
  CUnzFile unz;
  if (!unz.Open(archive)) {
    if (m_pLogger) m_pLogger->LogError(unz.GetLastErrorText());
    return ARCHIVE_TEST_CANNOT_OPEN;
  }
  KString password = m_strPassword;
  if (CArchiveKeyProtection::IsKeyProtected(archive)) {
    CDirInfo* set = m_pProcess ? m_pProcess->GetDirInfo() : nullptr;
    KString error;
    const int found = CArchiveKeyProtection::GetArchivePassword(set ? set->GetArchiveKey() : CArchiveKeyProtection::CSetKey(), m_Security, m_strPassword,
                                                                m_pProcess, archive, password, error);
    if (found != CArchiveKeyProtection::PASSWORD_READY) {
      if (m_pLogger) m_pLogger->LogError(error);
      return found == CArchiveKeyProtection::PASSWORD_NOT_GIVEN ? ARCHIVE_TEST_CANCELED : ARCHIVE_TEST_CANNOT_OPEN;
    }
  }
  if (!password.IsEmpty()) unz.SetPassword(password);
  int64_t count = unz.GetEntryCount();
  for (int64_t i = 0; i < count; ++i) {
    if (m_pProcess && m_pProcess->IsProcessCanceled()) return ARCHIVE_TEST_CANCELED;
    CZipEntryInfo entry;
    if (!unz.GetEntryInfo(i, entry)) {
      ++m_nDamaged;
      continue;
    }
    if (m_pProcess) {
      m_pProcess->SendProcessMessage(PM_ACTION_FILE, const_cast<TCHAR*>(static_cast<const TCHAR*>(entry.Name)));
      CProgressPair progress{static_cast<uint64_t>(count), static_cast<uint64_t>(i)};
      m_pProcess->SendProcessMessage(PM_PROGRESS, &progress);
    }
    if (!unz.TestEntry(i)) {
      ++m_nDamaged;
      if (m_pLogger) m_pLogger->LogError(entry.Name + _T(": ") + unz.GetLastErrorText());
    }
  }
  if (m_pProcess) {
    CProgressPair done{static_cast<uint64_t>(count ? count : 1), static_cast<uint64_t>(count ? count : 1)};
    m_pProcess->SendProcessMessage(PM_PROGRESS, &done);
  }
  return m_nDamaged || m_nChecksum == CArchiveChecksum::VERIFY_MISMATCH ? ARCHIVE_TEST_DAMAGED : 0;
}
