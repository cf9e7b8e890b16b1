#pragma once
// CDirInfoDatabase: a sets database: the current one (CReserveState) or
// another file of the same format (templates, a managed computer's sets).
//
// File format, UTF-8 text (see CFieldRecord for the fields):
//   # Ovindo backup sets          comment lines ('#') are ours, rewritten
//   OvindoSets=1                  format number, the first record line
//   [set]                         each set begins with this line ...
//   Id=...                        ... followed by its "name=value" fields
// A file of a newer format number loads too: what this build does not know
// is kept and written back. The file holds passwords and is private to its
// owner (0600). Writes replace the whole file (TextDatabaseFile.h) under a
// lock shared by all processes of the user, so two programs saving sets at
// once do not lose each other's changes.
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/base/ProcessObject.h"
#include "util/LockSemaphore.h"
#include "util/KStringArray.h"

// Serialises the read-modify-write of one sets file among the user's
// processes (and the threads of this one).
class CSetsFileLock {
 public:
  explicit CSetsFileLock(const TCHAR* file)
      : m_Lock(KString(_T("Local\\")) + CProcessObject::MakeLockName(KString(_T("sets:")) + file), 0) {
    m_bHeld = m_Lock.Lock(INFINITE);
  }
  ~CSetsFileLock() {
    if (m_bHeld) m_Lock.UnLock();
  }
  CSetsFileLock(const CSetsFileLock&) = delete;
  CSetsFileLock& operator=(const CSetsFileLock&) = delete;

 private:
  CLockSemaphore m_Lock;
  int m_bHeld = 0;
};

class CDirInfoDatabase {
 public:
  static constexpr int FORMAT_VERSION = 1;

  // The current sets database. The flag (0 or 1) does not change what is
  // read: either way the sets handed out belong to the caller.
  explicit CDirInfoDatabase(int flag);
  // Another file; a missing file is an empty database (to be written by
  // Save), and so is a file of no bytes (a new set template).
  CDirInfoDatabase(const TCHAR* file, int flag);
  CDirInfoDatabase(const CDirInfoDatabase&) = delete;
  CDirInfoDatabase& operator=(const CDirInfoDatabase&) = delete;
  virtual ~CDirInfoDatabase();

  // The next set as a new object that the caller owns (free it with Delete);
  // null at the end.
  CDirInfo* GetNext();
  // The next set as a field array; FALSE at the end.
  BOOL GetNext(KStringArray& fields);
  // Starts GetNext from the first set again.
  void Reset() { m_nNext = 0; }
  int GetSize() const { return static_cast<int>(m_Sets.size()); }
  // Frees a set object from GetNext and clears the pointer. The database
  // file is not touched.
  static void Delete(CDirInfo*& set);
  // The display descriptions of the sets of the current sets database that
  // encipher with the key (exact name comparison).
  static int GetSetsUsingKey(const TCHAR* keyName, KStringArray& descriptions);
  // The file was read and is a sets database.
  BOOL IsCorrectDatabase() const { return m_bCorrect; }
  // The sets of `file`, which must be a correct sets database, become the
  // sets of this database's file (replaced as a whole). Nonzero on success.
  // A file in which two sets would share a folder is refused (its
  // GetSharedFolders says which).
  BOOL ReplaceDatabaseFile(const TCHAR* file);
  // Adds the set to this database's file, or replaces its record there
  // (CDirInfo::Save's rules and results).
  int Save(CDirInfo& set);
  // Why the file is not correct (empty when it is).
  const KString& GetError() const { return m_strError; }
  // The sets of the file that were not loaded (see ReadSets), one message
  // each; the others loaded.
  const KStringArray& GetSkipped() const { return m_Skipped; }
  // Of those, the ones left out because an earlier set has their folder.
  const KStringArray& GetSharedFolders() const { return m_SharedFolders; }
  const KString& GetFileName() const { return m_strFile; }

  // The file functions under the above. Store and Remove hold the lock.
  static int StoreSet(const TCHAR* file, CReserveSet& set);
  static BOOL RemoveSet(const TCHAR* file, const CReserveSet& set);
  // header: the lines between the format number and the first set (kept
  // for a newer format's sake). A set whose name, description or group
  // holds a line break or a NUL (CReserveSet::AreNamesCorrect) is left out
  // with a message in `skipped`: such a name would break the lines of a
  // schedule or a command. So is a set whose folder (its name made a file
  // name: CReserveSet::GetStorageSetName) an earlier set of the file has,
  // with a message in `sharedFolders` too that names the other set: the two
  // would run into each other's backups. The rest load.
  static BOOL ReadSets(const TCHAR* file, std::vector<KStringArray>& sets, KStringArray* header, KString* error,
                       KStringArray* skipped = nullptr, KStringArray* sharedFolders = nullptr);
  static BOOL WriteSets(const TCHAR* file, const std::vector<KStringArray>& sets, const KStringArray* header);

 private:
  void Load();
  // ReadSets without leaving any set out: a rewrite of the file keeps every
  // record it found, as it stands.
  static BOOL ReadRecords(const TCHAR* file, std::vector<KStringArray>& sets, KStringArray* header, KString* error);
  KString m_strFile;
  std::vector<KStringArray> m_Sets;
  size_t m_nNext = 0;
  BOOL m_bCorrect = FALSE;
  KString m_strError;
  KStringArray m_Skipped;
  KStringArray m_SharedFolders;
};
