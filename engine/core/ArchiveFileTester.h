#pragma once
// CArchiveFileTester: reads every entry of an archive through to its end,
// checking sizes, CRCs and, for enciphered entries, authentication codes,
// and reports each damaged entry in the process's log. An archive listed in
// a checksum file beside it (CArchiveChecksum) must also match that
// checksum; a mismatch counts as damage.
//
// An archive enciphered for a key is opened with the key's password, which
// the process's controller is asked for (CArchiveKeyProtection) unless the
// tester's security record holds it already.

#include <cstdint>
#include <set>

#include "engine/keys/SecurityInfo.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CArchiveLocator;
class CDirInfo;
class CProcessObject;
class CProcessLogger;

// Results of Do (language text numbers); 0 = the archive is intact.
enum : int {
  ARCHIVE_TEST_CANNOT_OPEN = 2931,
  ARCHIVE_TEST_DAMAGED = 2932,
  ARCHIVE_TEST_CANCELED = 2933,
};

class CArchiveFileTester {
 public:
  // Both may be null: then nothing is reported and nothing can cancel.
  explicit CArchiveFileTester(CProcessObject* process, CProcessLogger* logger = nullptr)
      : m_pProcess(process), m_pLogger(logger) {}

  // The password of an archive that is not enciphered for a key.
  void SetPassword(const TCHAR* password) { m_strPassword = password; }
  // The key and key password found (or given before the test).
  CSecurityInfo& GetSecurity() { return m_Security; }
  // 0 when every entry is intact, else one of the numbers above.
  int Do(const TCHAR* archive, int flags);
  // Tests every archive the set's newest restore point needs: that of its
  // newest full backup and of each backup after it, oldest first, each
  // found through `locator` (which keeps what it fetched), and the chain of
  // each file patch mode stored as patches (CPatchChain::Check): a broken
  // one counts as damage of its newest archive. The log names
  // how many archives and files were read and which archives failed. 0 when
  // every one is intact, else the number of the first failure (a stop ends
  // the test at once).
  int DoRestorePoint(CDirInfo& set, CArchiveLocator& locator);
  // Entries found damaged by the last Do.
  int GetDamagedCount() const { return m_nDamaged; }
  // Entries read by the last Do.
  int64_t GetEntriesRead() const { return m_nEntriesRead; }
  // CArchiveChecksum::Verify's result for the last Do (-1 before any).
  int GetChecksumResult() const { return m_nChecksum; }
  // Of the last DoRestorePoint: the archives read, the files read in
  // them, the bare names of the archives that failed (damaged, or not to be
  // had), and the local path of the newest archive (the first part of one
  // in parts; empty when it could not be had).
  int GetArchivesRead() const { return m_nArchivesRead; }
  int64_t GetFilesRead() const { return m_nFilesRead; }
  const KStringArray& GetFailedArchives() const { return m_FailedArchives; }
  const KString& GetNewestArchive() const { return m_strNewestArchive; }

 private:
  CProcessObject* m_pProcess;
  CProcessLogger* m_pLogger;
  // The patched files' chains at the newest point, through the archives
  // found (by backup index): 0 or ARCHIVE_TEST_DAMAGED.
  int CheckPatchChains(CDirInfo& set, const class CBackedFilesList& list, CArchiveLocator& locator);

  KString m_strPassword;
  KString m_strLastPassword;  // what opened the last archive Do read
  CSecurityInfo m_Security;
  int m_nDamaged = 0;
  int64_t m_nEntriesRead = 0;
  int m_nChecksum = -1;
  int m_nArchivesRead = 0;
  int64_t m_nFilesRead = 0;
  KStringArray m_FailedArchives;
  KString m_strNewestArchive;
  // Entries of the backup list whose archive the last DoRestorePoint could
  // not have: one that was missing and the later parts of its backup.
  std::set<int> m_Unavailable;
};
