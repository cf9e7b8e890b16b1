#pragma once
// CSendQueueDatabase: files waiting to be sent to remote storages. A backup
// to a remote storage is written into a local folder of the queue first;
// each of its files is an entry here until the storage has it. An upload
// that fails leaves its entry (and its file) for the next run, so nothing
// is lost while a server is out of reach.
//
// File "sendqueue.dat" in the per-user data folder, UTF-8, private (0600):
//   # Ovindo send queue
//   Format=1
//   <set>TAB<storage name>TAB<local file>TAB<attempts>TAB<queued at>TAB<last error>TAB<send first>
// one line per file, in the order the files are to be sent (a line without
// the last field is a file sent with the next run's own); '%', TAB, CR
// and LF inside a field are written as %25, %09, %0D and %0A. The waiting
// files lie below GetTempLocalFileName(), by storage name.
#include <cstdint>
#include <vector>

#include "util/KStringArray.h"

class CBackupStorage;

class CSendQueueDatabase {
 public:
  struct CEntry {
    KString Set;         // the set's identity
    KString RemoteName;  // "<set>/<session>/<file>" below the storage root
    KString LocalFile;
    int Attempts = 0;
    int64_t QueuedAt = 0;
    KString LastError;
    // Sent before the next backup of its set starts, not with its files.
    int SendFirst = 0;
  };

  // The queue file, and the folder where queued files wait (ending '/').
  static KString GetDatabaseFileName();
  static KString GetTempLocalFileName();
  // Removes the queue and every waiting file (the program's removal).
  static BOOL DeleteDataBase();

  // Appends an entry (an entry for the same set and name is replaced).
  // A file that joins waiting files of the set marked SendFirst is marked too.
  BOOL Add(const KString& set, const KString& localFile, const KString& remoteName);
  BOOL GetEntries(const KString& set, std::vector<CEntry>& entries) const;
  BOOL Remove(const KString& set, const KString& remoteName);
  BOOL MarkFailed(const KString& set, const KString& remoteName, const KString& error);
  // Every waiting file of the set goes before the set's next backup starts.
  BOOL MarkSendFirst(const KString& set);
  // Takes the set's waiting files out of the queue without sending them;
  // their local files stay where they are. `names` (remote names), when
  // given, limits it to those. The count of entries taken out, or -1 when
  // the queue cannot be written.
  int Drop(const KString& set, const KStringArray* names = nullptr);
  // The bytes of every set's waiting files that are still on the disk.
  static uint64_t GetWaitingBytes();
  // The advanced setting QueueSizeLimit: how many bytes the waiting files
  // may take together (it is given in MB); 0 for no limit.
  static uint64_t GetSizeLimit();
  // Queued archives (".zip") of the set: the failed uploads a status shows.
  int GetArchiveCount(const KString& set) const;

  struct CSendResult {
    int Sent = 0;
    uint64_t SentBytes = 0;
    int Failed = 0;
    KStringArray Errors;
  };
  // Sends the set's queued files in their order, removing each one the
  // storage took (and its local file). After a failure the rest of the
  // set's entries wait too, so that a catalog never reaches the storage
  // before its archive.
  CSendResult SendQueued(const KString& set, CBackupStorage& storage);

  // Reading and writing the whole list (under the queue's lock).
  static BOOL Load(std::vector<CEntry>& entries);
  static BOOL Save(const std::vector<CEntry>& entries);
};
