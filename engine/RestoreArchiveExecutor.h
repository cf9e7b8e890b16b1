#pragma once
// CRestoreArchiveExecutor: restores chosen entries of one archive. Existing
// files are only replaced after the overwrite question (PM_ASK_OVERWRITE);
// a file that cannot be restored is put to the user (PM_RESTORE_ERROR).
// Entries are written only below the folder given (CUnzFile's guarantees).
#include <cstdint>

#include "engine/RestoreInfo.h"

class CProcessObject;

class CRestoreArchiveExecutor {
 public:
  // `process` carries the messages (the request's set when null).
  explicit CRestoreArchiveExecutor(CRestoreInfo& info, CProcessObject* process = nullptr);

  // Restores the entries of the files `names` (full paths as backed up)
  // from `archive` below `folder` ("/" for the original places). 0 when all
  // were restored or skipped as asked; 1 when some failed; 2 when stopped.
  // Fills the request's RestoredFiles.
  int Do(const TCHAR* archive, const KStringArray& names, const TCHAR* folder);

  int IsStopped() const { return m_bStopped; }
  const KStringArray& GetErrors() const { return m_Errors; }

 private:
  int Ask(int type, void* data);

  CRestoreInfo& m_Info;
  CProcessObject* m_pProcess;
  int m_nOverwriteMode = -1;  // a "... all" answer given before, or -1
  int m_bStopped = 0;
  KStringArray m_Errors;
};
