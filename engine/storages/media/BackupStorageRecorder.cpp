/*
 * Writes backup files to an optical disc in sessions and lists or reads them back. Open takes the
 * drive, asking for a disc as long as the answer is yes; SendFile writes a file together with the
 * queued files of its folder, and remembers them in m_Written so that their own turns need no
 * second write. m_pDrive is null while no drive is held, and m_Files is valid only while m_bListed
 * is set. Close may finish the disc before it lets the drive go.
 */
#include "engine/storages/media/BackupStorageRecorder.h"

#include <ctime>
#include <filesystem>

#include "engine/devices/CDRecorderPath.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/catalog/DiskLabelsDatabase.h"
#include "engine/storages/media/MediumStorage.h"
#include "engine/base/ProcessMessages.h"
#include "engine/base/ProcessObject.h"
#include "engine/storages/SendQueueDatabase.h"
#include "util/CharSet.h"

namespace {

std::u16string RecorderKey(const KString& text) {
  return std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

}  // namespace

CBackupStorageRecorder::CBackupStorageRecorder(const CBackupStorageInfo& info)
    : CBackupStorage(info), m_strRecorder(CCDRecorderPath::GetName(info.m_strStoragePath)) {}

// Close returns at once when no drive is held, so an earlier explicit Close does no harm.
CBackupStorageRecorder::~CBackupStorageRecorder() { Close(); }

// An answer of 1 means try again. Without a process to ask, the default answer for device errors
// decides.
BOOL CBackupStorageRecorder::AskForDisc(const KString& text) {
  KStringArray lines;
  lines.Add(text);
  const int answer = m_pProcess ? m_pProcess->SendProcessMessage(PM_DEVICE_ERRORS, &lines)
                                : CProcessObject::DefaultAnswer(PM_DEVICE_ERRORS, &lines);
  return answer == 1;
}

DWORD CBackupStorageRecorder::OpenDrive(KString& reason) {
  // The drive held so far is given back before it is opened again, and the listing is dropped
  // since the disc may be another one.
  if (m_pDrive) m_pDrive->Release(false);
  m_pDrive.reset();
  m_bListed = false;
  DWORD error = 0;
  m_pDrive = CDiscDriveLibrary::Get().Open(m_strRecorder, true, error, reason);
  if (!m_pDrive) return error;
  // The drive stays in m_pDrive although an error is returned; the next OpenDrive or Close
  // releases it.
  if (m_pDrive->GetMedium() == CDiscDrive::Medium::None) {
    reason = m_strRecorder + _T(": there is no disc in the recorder: put one in.");
    return ERROR_NO_MEDIA_IN_DRIVE;
  }
  return 0;
}

BOOL CBackupStorageRecorder::Open(KStringArray& errors) {
  if (m_strRecorder.IsEmpty()) {
    errors.Add(KString(_T("Not a recorder: ")) + m_Info.m_strStoragePath);
    return FALSE;
  }
  for (;;) {
    KString reason;
    const DWORD result = OpenDrive(reason);
    if (result == 0) return TRUE;
    // Only a missing disc or a busy drive can be cured by waiting for the user; other errors end
    // the loop without a question.
    if ((result != ERROR_NO_MEDIA_IN_DRIVE && result != ERROR_BUSY) || !AskForDisc(reason)) {
      errors.Add(reason);
      return FALSE;
    }
  }
}

void CBackupStorageRecorder::Close() {
  if (!m_pDrive) return;
  const CBackupStorageInfo* set = CBackupStorageInfo::OfProcess(m_pProcess);
  // The disc is closed only when this storage wrote to it since it was opened and the set of the
  // running process wants that.
  if (m_bWrote && set && set->ClosesDiscAfterRun()) {
    // Closing the disc takes a last session of its own.
    KString reason;
    m_pDrive->WriteSession({}, KString(), true, {}, reason);
  }
  m_bWrote = false;
  m_pDrive->Release(false);
  m_pDrive.reset();
}

DWORD CBackupStorageRecorder::ReadFiles(KString& reason) {
  if (!m_pDrive) return ERROR_INVALID_HANDLE;
  if (m_bListed) return 0;
  // A blank disc has nothing to list, so it gives an empty list instead of an error.
  if (m_pDrive->GetMedium() == CDiscDrive::Medium::Blank) {
    m_Files.clear();
  } else if (DWORD error = m_pDrive->ListFiles(m_Files, reason)) {
    return error;
  }
  // Set only after success, so a failed reading is tried again at the next call.
  m_bListed = true;
  return 0;
}

BOOL CBackupStorageRecorder::ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                                       KStringArray& errors) {
  KString reason;
  if (DWORD error = ReadFiles(reason)) {
    errors.Add(reason.IsEmpty() ? KString(_T("The disc cannot be read.")) : reason);
    (void)error;
    return FALSE;
  }
  for (const CDiscFile& file : m_Files)
    if (IsInStorageFolder(file.Path, folder, recursive)) files.push_back(MakeMediumFileInfo(file.Path, file.Size, file.Time));
  return TRUE;
}

// Gathers what goes to the disc in one go, since each session takes up room of its own. The file
// being sent comes first, then waiting files directly in the same folder: for "set/s1/a.zip",
// "set/s1/b.zip" joins, but "set/s2/c.zip" and "set/s1/x/d.zip" do not.
std::vector<CDiscWrite> CBackupStorageRecorder::CollectSession(const KString& name, const KString& local) const {
  std::vector<CDiscWrite> session;
  session.push_back({local, name});
  // Without a '/' ReverseFind gives -1, the folder is empty, and the file goes alone.
  const KString folder = name.Left(name.ReverseFind(TCHAR('/')) + 1);
  if (folder.IsEmpty()) return session;
  std::vector<CSendQueueDatabase::CEntry> queued;
  CSendQueueDatabase::Load(queued);
  for (const CSendQueueDatabase::CEntry& entry : queued) {
    if (entry.RemoteName == name || entry.RemoteName.Left(folder.GetLength()) != folder) continue;
    if (entry.RemoteName.Find(TCHAR('/'), folder.GetLength()) >= 0) continue;
    std::error_code error;
    // A queued file that is gone from the disk is left out, so that it does not get into the
    // session.
    if (!std::filesystem::is_regular_file(std::string(CImmutableANSIString(entry.LocalFile, CP_UTF8)), error)) continue;
    session.push_back({entry.LocalFile, entry.RemoteName});
  }
  return session;
}

BOOL CBackupStorageRecorder::SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder,
                                      KStringArray& errors) {
  KString name = remoteName ? remoteName : _T("");
  if (folder && *folder) name = KString(folder) + _T("/") + name;
  const KString local = localFile ? localFile : _T("");
  // Written with an earlier file of its session: the disc has it.
  if (m_Written.count(RecorderKey(name))) {
    KString reason;
    // The name in m_Written is not proof enough, as the disc may have been changed since. Unless
    // the current disc lists the file, it is written again.
    if (ReadFiles(reason) == 0)
      for (const CDiscFile& file : m_Files)
        if (file.Path == name) return TRUE;
  }
  for (;;) {
    KString reason;
    DWORD result = m_pDrive ? 0 : OpenDrive(reason);
    if (result == 0) {
      const CDiscDrive::Medium medium = m_pDrive->GetMedium();
      const std::vector<CDiscWrite> session = CollectSession(name, local);
      // The run window measures the write by the drive's count of sectors.
      const CDiscDrive::CWriteProgress progress = [this](uint64_t done, uint64_t total) {
        if (!m_pProcess) return;
        CProgressPair pair{total, done};
        m_pProcess->SendProcessMessage(PM_PROGRESS, &pair);
      };
      // Only a blank disc is given a new name; a later session passes an empty one.
      result = m_pDrive->WriteSession(session, medium == CDiscDrive::Medium::Blank ? MakeMediumName(m_pProcess) : KString(), false,
                                      progress, reason);
      // Dropped after a failed write too, so that the next listing comes from the disc itself.
      m_bListed = false;
      if (result == 0) {
        m_bWrote = true;
        KString label;
        KString ignored;
        // The label is read back from the disc, because a session added to an older disc did not
        // choose its name.
        m_pDrive->ReadVolumeId(label, ignored);
        const CBackupStorageInfo* set = CBackupStorageInfo::OfProcess(m_pProcess);
        const KString labels = set ? set->GetDiskLabelsFile() : KString();
        // The queued files written along are marked and labelled as well; when SendFile is called
        // for them, it finds them in m_Written.
        for (const CDiscWrite& write : session) {
          m_Written.insert(RecorderKey(write.Path));
          if (!labels.IsEmpty()) CDiskLabelsDatabase(labels).AddLabel(write.Path, label);
        }
        return TRUE;
      }
    }
    const KString text = m_strRecorder + _T(": ") + (reason.IsEmpty() ? KString(_T("the disc cannot be written.")) : reason);
    // Another disc may take it: a closed, full or missing one.
    const bool medium = result == ERROR_WRITE_PROTECT || result == ERROR_NO_MEDIA_IN_DRIVE || result == ERROR_WRITE_FAULT ||
                        result == ERROR_BUSY || result == ERROR_UNRECOGNIZED_MEDIA;
    // Errors that another disc cannot cure, or a refusal by the user, end the attempt with the
    // text as the error.
    if (!medium || !AskForDisc(text)) {
      errors.Add(text);
      return FALSE;
    }
    // A new disc: the drive is taken again.
    if (m_pDrive) m_pDrive->Release(false);
    // The null pointer sends the next round through OpenDrive, and the session is then collected
    // afresh.
    m_pDrive.reset();
  }
}

// Unlike SendFile, this neither opens the drive nor asks for another disc; Open must have
// succeeded before.
BOOL CBackupStorageRecorder::GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) {
  if (!m_pDrive) {
    errors.Add(_T("The recorder is not open."));
    return FALSE;
  }
  KString reason;
  const KString name = remoteName ? remoteName : _T("");
  // The drive hands the contents to the sink, and ReadIntoLocalFile puts them into the local file;
  // both report through the same `reason`.
  if (ReadIntoLocalFile(localFile, [&](const CMediumSink& sink) { return m_pDrive->ReadFile(name, sink, reason); },
                        reason) == 0)
    return TRUE;
  errors.Add(m_strRecorder + _T(": ") + (reason.IsEmpty() ? KString(localFile) : reason));
  return FALSE;
}

BOOL CBackupStorageRecorder::DeleteFile(const TCHAR* remoteName, KStringArray& errors) {
  errors.Add(KString(remoteName) + _T(": a disc keeps the files written to it; they go when the disc is blanked."));
  return FALSE;
}

// A disc with an empty label counts as having none, and the label is cleared first so that no old
// text remains when no drive is held.
BOOL CBackupStorageRecorder::GetMediumLabel(KString& label) {
  label.Empty();
  KString reason;
  return m_pDrive && m_pDrive->ReadVolumeId(label, reason) == 0 && !label.IsEmpty();
}
