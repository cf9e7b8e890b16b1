#pragma once
// CRestoreArchiveExecutor: restores chosen entries of one archive. Existing
// files are only replaced after the overwrite question (PM_ASK_OVERWRITE);
// a file that cannot be restored is put to the user (PM_RESTORE_ERROR), who
// may have it tried again, under another name, at the next start, or left out.
// Entries are written only below the folder given (CUnzFile's guarantees);
// symbolic links are made after every file, the deepest first.
#include <cstdint>
#include <string>

#include "engine/base/ProcessMessages.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/archive/UnzFile.h"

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
  // A "... all" answer to the overwrite question (OVERWRITE_SKIP_ALL,
  // _REPLACE_ALL, _REPLACE_OLDER) holds for the whole restore, which reads
  // each archive with an executor of its own: the restore hands the answer
  // from one to the next. -1 for none.
  int GetOverwriteMode() const { return m_nOverwriteMode; }
  void SetOverwriteMode(int mode) { m_nOverwriteMode = mode; }
  // The files not restored, each with why.
  const KStringArray& GetErrors() const { return m_Errors; }
  // The files written aside that are put in place at the next start.
  const KStringArray& GetPendingFiles() const { return m_Pending; }
  // The files restored without some of their attributes (an owner, an
  // extended attribute or ACL the target refused), each with which.
  const KStringArray& GetWarnings() const { return m_Warnings; }
  // What the restore left out of the archive's ACLs away from the original
  // place (said once for a whole restore, which reads several archives).
  const CUnzFile::CAclsLeftOut& GetAclsLeftOut() const { return m_AclsLeftOut; }

 private:
  // The steps of Do. A step that ends the restore returns its result, else
  // RESULT_CONTINUE.
  enum { RESULT_CONTINUE = -1 };
  struct CRestoreRun;
  int OpenArchive(CRestoreRun& run, const TCHAR* archive, const KString* givenPassword);
  void RestoreEntry(CRestoreRun& run, const KString& name);
  // Finds the entry of a backed-up path; false after reporting why not.
  bool LocateEntry(CRestoreRun& run, const KString& name, std::string& entry);
  // The overwrite question for an existing target: false when the entry is
  // left out (or the restore stopped); a "save as" answer changes the target.
  bool MayReplace(CRestoreRun& run, int64_t index, const CZipEntryInfo& info,
                  const CFileVersionDescription& description, int64_t existingTime, KString& targetPath,
                  std::string& relative);
  // Extracts the gathered entries whose targets were not there.
  void ExtractBatch(CRestoreRun& run);
  // Restores the symbolic links RestoreEntry put aside.
  void RestoreLinks(CRestoreRun& run);
  // A file that could not be restored goes to the user, who may have it
  // tried again at its place or under another name below the restore
  // folder, written aside and put in place at the next start, left out, or
  // the whole restore stopped. `index` is the entry to try again (-1 when
  // there is none). True when the file was restored after all.
  bool ReportError(CRestoreRun& run, KString path, int64_t index, const CFileVersionDescription* file, KString text);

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
  KStringArray m_Warnings;
  CUnzFile::CAclsLeftOut m_AclsLeftOut;
};
