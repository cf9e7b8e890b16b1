#pragma once
// CArchiveFileTester: reads every entry of an archive through to its end,
// checking sizes, CRCs and, for enciphered entries, authentication codes,
// and reports each damaged entry in the process's log. An archive listed in
// a checksum file beside it (CArchiveChecksum) must also match that
// checksum; a mismatch counts as damage.

#include "util/KString.h"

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

  void SetPassword(const TCHAR* password) { m_strPassword = password; }
  // 0 when every entry is intact, else one of the numbers above.
  int Do(const TCHAR* archive, int flags);
  // Entries found damaged by the last Do.
  int GetDamagedCount() const { return m_nDamaged; }
  // CArchiveChecksum::Verify's result for the last Do (-1 before any).
  int GetChecksumResult() const { return m_nChecksum; }

 private:
  CProcessObject* m_pProcess;
  CProcessLogger* m_pLogger;
  KString m_strPassword;
  int m_nDamaged = 0;
  int m_nChecksum = -1;
};
