/*
 * Keeps a lasting queue of files waiting to be sent, one tab-separated line per file in a text
 * database, and sends a set's files in queue order. Adding, dropping and marking entries each load
 * the whole list, change it in memory and write it back under one named lock, so that concurrent
 * changes do not overwrite each other. SendQueued works on a copy of the set's entries and holds
 * no lock while a file is transferred. It updates the queue after each file, so an interrupted run
 * resumes with what is left.
 */
#include "engine/storages/SendQueueDatabase.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/base/TabFieldText.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/FileUtil.h"
#include "util/LockSemaphore.h"
#include "util/NativeText.h"
#include "util/OwnFolderPath.h"

namespace {

constexpr const TCHAR* kHeader = _T("# Ovindo send queue");
constexpr const TCHAR* kFormat = _T("Format=1");

// One process or thread at a time reads, changes and writes the queue.
class CQueueLock {
 public:
  // Waits without limit, so the constructor returns only with the lock held. The destructor
  // releases it on every way out, early returns included.
  CQueueLock() : m_Lock(_T("OvindoSendQueue"), 0) { m_Lock.Lock(INFINITE); }
  CQueueLock(const CQueueLock&) = delete;
  CQueueLock& operator=(const CQueueLock&) = delete;
  ~CQueueLock() { m_Lock.UnLock(); }

 private:
  CLockSemaphore m_Lock;
};


}  // namespace

KString CSendQueueDatabase::GetDatabaseFileName() { return GetFNFromSessionBackupHome(_T("sendqueue.dat"), 0); }

KString CSendQueueDatabase::GetTempLocalFileName() { return CBackupStorageInfo::GetLocalStorageFolder(_T("queue")); }

BOOL CSendQueueDatabase::DeleteDataBase() {
  std::vector<CEntry> entries;
  Load(entries);
  CQueueLock lock;
  std::error_code error;
  bool folderGone = true;
  const std::string root = NativeText(GetTempLocalFileName());
  KString chosen = CReserveConfDB().GetValue(_T("QueueFolder"));
  chosen.TrimLeft();
  // Only an absolute path counts as a folder the user chose. Otherwise the queue folder is the
  // program's own and is removed with everything in it.
  if (chosen.IsEmpty() || chosen[0] != '/') {
    std::filesystem::remove_all(root, error);
    folderGone = !error;
  } else {
    // A queue folder the user chose may hold other files: only the queue's
    // own go, with the folders they leave empty below it.
    for (const CEntry& entry : entries) {
      const std::string file = NativeText(entry.LocalFile);
      // Entries whose file does not lie under the queue folder are passed over, so no file
      // elsewhere is deleted on their account.
      if (file.rfind(root, 0) != 0) continue;
      std::filesystem::remove(file, error);
      // Climbs from the file's folder towards the queue folder. With root "/q" and file
      // "/q/s1/a.zip" it tries "/q/s1", then "/q", and stops at "/", which is shorter than the
      // root. Removing a folder that still holds something fails, and that ends the climb.
      for (std::filesystem::path up = std::filesystem::path(file).parent_path(); up.string().size() >= root.size();
           up = up.parent_path())
        if (!std::filesystem::remove(up, error)) break;
    }
  }
  std::filesystem::remove(NativeText(GetDatabaseFileName()), error);
  return folderGone && !error;
}

// Takes no lock itself; a caller that writes the list back must hold CQueueLock from before this
// call until after Save. A missing file is an empty queue and no failure.
BOOL CSendQueueDatabase::Load(std::vector<CEntry>& entries) {
  entries.clear();
  const KString file = GetDatabaseFileName();
  if (!IsFileExist(file)) return TRUE;
  KStringArray lines;
  if (!ReadTextDatabase(file, lines)) return FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    if (line.IsEmpty() || line[0] == '#' || line == kFormat) continue;
    KStringArray fields;
    // The line is split first and each text field unescaped afterwards; the other way round, a tab
    // inside a name or an error text would break the field in two.
    line.DivideOnParts(fields, TCHAR('\t'));
    if (fields.GetSize() < 3) continue;  // a damaged line sends nothing
    CEntry entry;
    entry.Set = UnescapeTabField(fields[0]);
    entry.RemoteName = UnescapeTabField(fields[1]);
    entry.LocalFile = UnescapeTabField(fields[2]);
    // The fields from here on are optional: a shorter line keeps CEntry's defaults for those it
    // lacks. A number that cannot be parsed reads as 0.
    if (fields.GetSize() > 3) entry.Attempts = static_cast<int>(std::strtol(NativeText(fields[3]).c_str(), nullptr, 10));
    if (fields.GetSize() > 4) entry.QueuedAt = std::strtoll(NativeText(fields[4]).c_str(), nullptr, 10);
    if (fields.GetSize() > 5) entry.LastError = UnescapeTabField(fields[5]);
    if (fields.GetSize() > 6) entry.SendFirst = std::strtol(NativeText(fields[6]).c_str(), nullptr, 10) != 0;
    entries.push_back(entry);
  }
  return TRUE;
}

BOOL CSendQueueDatabase::Save(const std::vector<CEntry>& entries) {
  KStringArray lines;
  lines.Add(kHeader);
  lines.Add(kFormat);
  for (const CEntry& entry : entries) {
    KString line;
    // The order here must match the field indexes in Load: set, remote name, local file, attempts,
    // queue time, last error, send-first flag. A new field belongs at the end, where lines without
    // it still load.
    line.Format(_T("%s\t%s\t%s\t%d\t%I64d\t%s\t%d"), static_cast<const TCHAR*>(EscapeTabField(entry.Set)),
                static_cast<const TCHAR*>(EscapeTabField(entry.RemoteName)), static_cast<const TCHAR*>(EscapeTabField(entry.LocalFile)),
                entry.Attempts, entry.QueuedAt, static_cast<const TCHAR*>(EscapeTabField(entry.LastError)),
                entry.SendFirst ? 1 : 0);
    lines.Add(line);
  }
  return WriteTextDatabase(GetDatabaseFileName(), lines, TRUE);
}

// A file queued again under the same set and remote name replaces its old entry: it moves to the
// end with a fresh time, and its attempts and last error start over.
BOOL CSendQueueDatabase::Add(const KString& set, const KString& localFile, const KString& remoteName) {
  CQueueLock lock;
  std::vector<CEntry> entries;
  if (!Load(entries)) return FALSE;
  CEntry added;
  added.Set = set;
  added.RemoteName = remoteName;
  added.LocalFile = localFile;
  added.QueuedAt = static_cast<int64_t>(time(nullptr));
  std::vector<CEntry> kept;
  for (CEntry& entry : entries) {
    // Files that join files waiting to go before the next backup go then
    // too: the set's files leave in the order they were queued.
    if (entry.Set == set && entry.SendFirst) added.SendFirst = 1;
    // The flag is looked at before the old entry is left out, so a replaced entry passes its
    // SendFirst on as well.
    if (!(entry.Set == set && entry.RemoteName == remoteName)) kept.push_back(std::move(entry));
  }
  kept.push_back(added);
  return Save(kept);
}

// The entries come in queue order. The list is emptied before the load, so a failure leaves
// nothing stale in it.
BOOL CSendQueueDatabase::GetEntries(const KString& set, std::vector<CEntry>& entries) const {
  CQueueLock lock;
  std::vector<CEntry> all;
  entries.clear();
  if (!Load(all)) return FALSE;
  for (CEntry& entry : all)
    if (entry.Set == set) entries.push_back(std::move(entry));
  return TRUE;
}

// Takes out the queue entry only; the local file is left to the caller, as SendQueued does with it
// after a transfer.
BOOL CSendQueueDatabase::Remove(const KString& set, const KString& remoteName) {
  CQueueLock lock;
  std::vector<CEntry> entries;
  if (!Load(entries)) return FALSE;
  std::vector<CEntry> kept;
  for (CEntry& entry : entries)
    if (!(entry.Set == set && entry.RemoteName == remoteName)) kept.push_back(std::move(entry));
  return Save(kept);
}

// Counts one more attempt and keeps the latest error text; the entry holds its place in the queue,
// so the next run tries it in the same order.
BOOL CSendQueueDatabase::MarkFailed(const KString& set, const KString& remoteName, const KString& error) {
  CQueueLock lock;
  std::vector<CEntry> entries;
  if (!Load(entries)) return FALSE;
  for (CEntry& entry : entries) {
    if (entry.Set == set && entry.RemoteName == remoteName) {
      ++entry.Attempts;
      entry.LastError = error;
    }
  }
  return Save(entries);
}

// Flags the entries queued now; files added later take the flag over in Add while a flagged entry
// of the set still waits.
BOOL CSendQueueDatabase::MarkSendFirst(const KString& set) {
  CQueueLock lock;
  std::vector<CEntry> entries;
  if (!Load(entries)) return FALSE;
  for (CEntry& entry : entries)
    if (entry.Set == set) entry.SendFirst = 1;
  return Save(entries);
}

// Returns how many entries were dropped, or -1 when the queue cannot be read or written. Null
// `names` drops all entries of the set. The local files stay on disk.
int CSendQueueDatabase::Drop(const KString& set, const KStringArray* names) {
  CQueueLock lock;
  std::vector<CEntry> entries;
  if (!Load(entries)) return -1;
  std::vector<CEntry> kept;
  int dropped = 0;
  for (CEntry& entry : entries) {
    if (entry.Set == set && (!names || names->Find(entry.RemoteName) >= 0))
      ++dropped;
    else
      kept.push_back(std::move(entry));
  }
  // With nothing dropped the list is unchanged, so the file is not written.
  if (dropped && !Save(kept)) return -1;
  return dropped;
}

uint64_t CSendQueueDatabase::GetWaitingBytes() {
  std::vector<CEntry> entries;
  Load(entries);
  uint64_t bytes = 0;
  std::error_code error;
  for (const CEntry& entry : entries) {
    // A file that is gone or unreadable sets `error` and adds nothing; the next successful call
    // clears it, so one missing file does not spoil the sum.
    const uintmax_t size = std::filesystem::file_size(NativeText(entry.LocalFile), error);
    if (!error) bytes += size;
  }
  return bytes;
}

uint64_t CSendQueueDatabase::GetSizeLimit() {
  const int megabytes = CReserveConfDB().GetIntValue(_T("QueueSizeLimit"), 0);
  // Megabytes to bytes: 100 gives 104857600. The cast comes before the shift because 4096 already
  // gives 2^32, too much for an int. Zero and negative settings both give 0.
  return megabytes > 0 ? static_cast<uint64_t>(megabytes) << 20 : 0;
}

int CSendQueueDatabase::GetArchiveCount(const KString& set) const {
  std::vector<CEntry> entries;
  GetEntries(set, entries);
  int count = 0;
  for (const CEntry& entry : entries)
    if (entry.RemoteName.GetLength() > 4 && entry.RemoteName.Right(4) == _T(".zip")) ++count;
  return count;
}

// Sends in queue order and stops at the first failure, so no later file overtakes an earlier one.
// Entries queued while this runs are not in the copy it works on.
CSendQueueDatabase::CSendResult CSendQueueDatabase::SendQueued(const KString& set, CBackupStorage& storage) {
  CSendResult result;
  std::vector<CEntry> entries;
  if (!GetEntries(set, entries)) {
    result.Errors.Add(KString(_T("The send queue cannot be read: ")) + GetDatabaseFileName());
    // How many files wait is unknown here; 1 just marks the run as failed.
    result.Failed = 1;
    return result;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const CEntry& entry = entries[i];
    if (!IsFileExist(entry.LocalFile)) {
      // Its file is gone (removed by hand): nothing can be sent for it.
      result.Errors.Add(KString(_T("A queued file is missing and was dropped from the queue: ")) + entry.LocalFile);
      // A missing file is reported in Errors but counts neither as sent nor as failed, and the
      // files after it still go.
      Remove(set, entry.RemoteName);
      continue;
    }
    KStringArray errors;
    // What lies in a folder another account can reach may be that
    // account's, put under the queued name: it is not sent.
    std::string why;
    if (!CheckOwnFolderPath(std::filesystem::path(NativeText(entry.LocalFile)).parent_path().string(), false, why))
      errors.Add(KString(_T("it is not sent, since ")) + FromNativeText(why));
    const uint64_t size = GetFileLength(entry.LocalFile);
    // An error from the folder check skips SendFile altogether and is then handled like a failed
    // transfer, with the first message as the reason.
    if (errors.GetSize() || !storage.SendFile(entry.LocalFile, entry.RemoteName, _T(""), errors)) {
      const KString reason = errors.GetSize() ? errors[0] : KString(_T("unknown failure"));
      MarkFailed(set, entry.RemoteName, reason);
      result.Errors.Add(entry.RemoteName + _T(": ") + reason);
      // It and everything queued after it wait for the next run.
      for (size_t j = i; j < entries.size(); ++j) ++result.Failed;
      return result;
    }
    ++result.Sent;
    result.SentBytes += size;
    // The entry goes before the file: an interruption between the two leaves a spare file on disk
    // rather than an entry whose file is missing.
    Remove(set, entry.RemoteName);
    std::error_code ignored;
    const std::filesystem::path local(NativeText(entry.LocalFile));
    std::filesystem::remove(local, ignored);
    // A session folder of the queue goes with its last file.
    std::filesystem::remove(local.parent_path(), ignored);
  }
  return result;
}
