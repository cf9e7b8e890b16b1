#pragma once
// CRestoreArchiveExecutor: restores chosen entries of one archive. Existing
// files are only replaced after the overwrite question (PM_ASK_OVERWRITE);
// a file that cannot be restored is put to the user (PM_RESTORE_ERROR), who
// may have it tried again, under another name, at the next start, or left out.
// Entries are written only below the folder given (CUnzFile's guarantees).
#include <cstdint>

#include "engine/RestoreInfo.h"
#include "engine/UnzFile.h"

class CProcessObject;

class CRestoreArchiveExecutor {
 public:
  // `process` carries the messages (the request's set when null).
  explicit CRestoreArchiveExecutor(CRestoreInfo& info, CProcessObject* process = nullptr);

  // Restores the entries of the files `names` (full paths as backed up)
  // from `archive` below `folder` ("/" for the original places). 0 when all
  // were restored or skipped as asked; 1 when some failed; 2 when stopped
  // (also when no key was given for an archive enciphered with one).
  // Fills the request's RestoredFiles. `password`, when given, opens the
  // archive; otherwise it is found as CArchiveKeyProtection finds it, with
  // the request's security record and the process's controller.
  int Do(const TCHAR* archive, const KStringArray& names, const TCHAR* folder, const KString* password = nullptr);

  int IsStopped() const { return m_bStopped; }
  // The files not restored, each with why.
  const KStringArray& GetErrors() const { return m_Errors; }
  // The files written aside that are put in place at the next start.
  const KStringArray& GetPendingFiles() const { return m_Pending; }

 private:
  int Ask(int type, void* data);
  // Writes the entry into a private folder of the user's data folder and
  // records its move to `target` for the next start. 0, or an errno value
  // with `error` saying why.
  int StageForNextStart(CUnzFile& unz, int64_t index, const KString& target, const CUnzFile::CExtractOptions& options,
                        KString& error);

  CRestoreInfo& m_Info;
  CProcessObject* m_pProcess;
  int m_nOverwriteMode = -1;  // a "... all" answer given before, or -1
  int m_bStopped = 0;
  KStringArray m_Errors;
  KStringArray m_Pending;
};
