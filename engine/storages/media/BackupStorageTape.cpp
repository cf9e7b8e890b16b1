#include "engine/storages/media/BackupStorageTape.h"

#include <cstdio>
#include <ctime>

#include "engine/storages/BackupStorageInfo.h"
#include "engine/catalog/DiskLabelsDatabase.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/storages/media/MediumStorage.h"
#include "engine/base/ProcessObject.h"
#include "engine/devices/TapeUnitList.h"
#include "util/CharSet.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"

namespace {

// The status texts of the device operations.
constexpr int kWritingTapeText = 133;
constexpr int kReadingTapeText = 135;
constexpr int kWaitingForUnitText = 2447;

// How often (in bytes) a long transfer asks whether to go on.
constexpr uint64_t kCancelCheckBytes = 16u << 20;

}  // namespace

CBackupStorageTape::~CBackupStorageTape() { Close(); }

DWORD CBackupStorageTape::OpenUnit() {
  CloseUnit();
  DWORD error = 0;
  m_pDevice = CTapeUnitList::OpenUnit(GetUnitName(), error, m_pDriver);
  if (!m_pDevice) return error;
  CTapeStatus status;
  if (m_pDevice->GetStatus(status) == 0 && !status.MediumPresent) {
    // A tape in the unit's slot is drawn in.
    SendStatus(kWaitingForUnitText);
    if (m_pDevice->Load() != 0 || m_pDevice->GetStatus(status) != 0 || !status.MediumPresent) {
      CloseUnit();
      return ERROR_NO_MEDIA_IN_DRIVE;
    }
  }
  m_pVolume = std::make_unique<CTapeVolume>(*m_pDevice);
  if (!IsDeviceWork()) {
    // Units without compression of their own simply write as they are.
    m_pDevice->SetCompression(m_Info.m_TapeDevice.m_nFlags != 0);
  }
  return 0;
}

void CBackupStorageTape::CloseUnit() {
  m_pVolume.reset();
  m_pDevice.reset();
  m_bDirectoryKnown = false;
  m_nDirectoryError = 0;
  m_Entries.clear();
}

BOOL CBackupStorageTape::Open(KStringArray& errors) {
  for (;;) {
    const DWORD result = OpenUnit();
    if (result == 0) return TRUE;
    const KString text = DescribeFailure(result, KString());
    if (!IsMediumError(result) || !AskForTape(text)) {
      errors.Add(text);
      return FALSE;
    }
  }
}

void CBackupStorageTape::Close() {
  if (m_pDevice && m_bWritten && m_Info.m_nTapeOption && !IsDeviceWork()) m_pDevice->Unload();
  m_bWritten = false;
  CloseUnit();
}

DWORD CBackupStorageTape::Reopen(KString&) { return OpenUnit(); }

KString CBackupStorageTape::GetUnitTitle() const {
  const KString name = GetUnitName();
  const KString model = CTapeUnitList::GetUnitModel(name, m_pDriver);
  return model.IsEmpty() ? name : model + _T(" (") + name + _T(")");
}

void CBackupStorageTape::SendStatus(int textId) {
  if (m_pProcess) m_pProcess->SendProcessValue(PM_STATUS_TEXT, textId);
}

void CBackupStorageTape::SendProgress(uint64_t done, uint64_t total) {
  if (!m_pProcess) return;
  CProgressPair pair{total, done};
  m_pProcess->SendProcessMessage(PM_PROGRESS, &pair);
}

DWORD CBackupStorageTape::ReadLabel(CTapeVolume::CLabel& label) {
  if (!m_pVolume) return ERROR_INVALID_HANDLE;
  return m_pVolume->ReadLabel(label);
}

BOOL CBackupStorageTape::GetMediumLabel(KString& label) {
  label.Empty();
  CTapeVolume::CLabel read;
  if (ReadLabel(read) != 0) return FALSE;
  label = read.Name;
  return !label.IsEmpty();
}

DWORD CBackupStorageTape::LoadDirectory() {
  if (!m_pVolume) return ERROR_INVALID_HANDLE;
  if (!m_bDirectoryKnown) {
    m_nDirectoryError = m_pVolume->ReadDirectory(m_Entries);
    m_bDirectoryKnown = true;
  }
  return m_nDirectoryError;
}

DWORD CBackupStorageTape::ReadFiles(std::vector<CTapeVolume::CEntry>& files, KString&) {
  files.clear();
  const DWORD loaded = LoadDirectory();
  // A tape damaged somewhere is read as far as it can be: the files before
  // the damage are there. (It is never written to: see PrepareForWriting.)
  if (loaded && loaded != ERROR_CRC) return loaded;
  files = CTapeVolume::GetLiveFiles(m_Entries);
  return 0;
}

DWORD CBackupStorageTape::PrepareForWriting() {
  if (!m_pVolume) return ERROR_INVALID_HANDLE;
  const DWORD loaded = LoadDirectory();
  if (loaded == ERROR_NO_DATA_DETECTED) {
    // A blank tape: nothing on it can be lost.
    if (DWORD error = m_pVolume->WriteLabel(MakeMediumName(m_pProcess))) return error;
    m_Entries.clear();
    m_nDirectoryError = 0;
    return 0;
  }
  return loaded;
}

void CBackupStorageTape::RememberLabel(const KString& name) {
  const CBackupStorageInfo* set = CBackupStorageInfo::OfProcess(m_pProcess);
  const KString labels = set ? set->GetDiskLabelsFile() : KString();
  if (labels.IsEmpty() || !m_pVolume) return;
  // Only a help for finding the tape later: a failure costs nothing else.
  CDiskLabelsDatabase(labels).AddLabel(name.Mid(name.ReverseFind(TCHAR('/')) + 1), m_pVolume->GetLabel().Name);
}

DWORD CBackupStorageTape::WriteStream(const KString& name, uint64_t size, const CTapeVolume::CSource& source,
                                      KString&) {
  if (DWORD error = PrepareForWriting()) return error;
  SendStatus(kWritingTapeText);
  uint64_t checked = 0;
  CTapeVolume::CEntry entry;
  const DWORD result = m_pVolume->AppendFile(name, size, source, entry, [this, &checked](uint64_t done) {
    if (done - checked < kCancelCheckBytes) return false;
    checked = done;
    return IsCanceled();
  });
  // A failed file still took its place on the tape (and its deletion).
  m_bWritten = true;
  m_bDirectoryKnown = false;
  if (result) return result;
  RememberLabel(name);
  return 0;
}

DWORD CBackupStorageTape::PutFile(const KString& localFile, const KString& name, KString& reason) {
  // Read straight into the records, without a buffer of the C library on
  // the way: a tape takes archives of gigabytes.
  CAutoCloseFileHandle file(CFileAPI::open_rb(localFile));
  if (file.IsFailed()) {
    reason = localFile;
    return ERROR_FILE_NOT_FOUND;
  }
  const int64_t size = file.length();
  if (size < 0) {
    reason = localFile;
    return ERROR_READ_FAULT;
  }
  return WriteStream(name, static_cast<uint64_t>(size), [&file](void* buffer, DWORD capacity, DWORD& got) -> DWORD {
    const int read = file.read(buffer, capacity);
    got = read > 0 ? static_cast<DWORD>(read) : 0;
    return read < 0 ? ERROR_READ_FAULT : 0;
  }, reason);
}

DWORD CBackupStorageTape::FindFile(const KString& name, CTapeVolume::CEntry& entry, KString& reason) {
  std::vector<CTapeVolume::CEntry> files;
  if (DWORD error = ReadFiles(files, reason)) return error;
  for (const CTapeVolume::CEntry& file : files)
    if (file.Name == name) {
      entry = file;
      return 0;
    }
  reason = name + _T(" is not on the tape \"") + m_pVolume->GetLabel().Name + _T("\"");
  return ERROR_FILE_NOT_FOUND;
}

DWORD CBackupStorageTape::ReadEntry(const CTapeVolume::CEntry& entry, const CTapeVolume::CSink& sink) {
  if (!m_pVolume) return ERROR_INVALID_HANDLE;
  SendStatus(kReadingTapeText);
  uint64_t checked = 0;
  return m_pVolume->ReadFile(entry, sink, [this, &checked](uint64_t done) {
    if (done - checked < kCancelCheckBytes) return false;
    checked = done;
    return IsCanceled();
  });
}

DWORD CBackupStorageTape::FetchFile(const KString& name, const KString& localFile, KString& reason) {
  CTapeVolume::CEntry entry;
  if (DWORD error = FindFile(name, entry, reason)) return error;
  return ReadIntoLocalFile(localFile, [&](const CMediumSink& sink) { return ReadEntry(entry, sink); }, reason);
}

DWORD CBackupStorageTape::RemoveFile(const KString& name, KString& reason) {
  CTapeVolume::CEntry entry;
  if (DWORD error = FindFile(name, entry, reason)) {
    // Not there: nothing to remove.
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  CTapeVolume::CEntry deletion;
  const DWORD result = m_pVolume->AppendDeletion(name, deletion);
  m_bWritten = true;
  m_bDirectoryKnown = false;
  return result;
}

int CBackupStorageTape::Format(const TCHAR* label) {
  if (!m_pVolume) return static_cast<int>(ERROR_INVALID_HANDLE);
  SendStatus(kWritingTapeText);
  const DWORD result = m_pVolume->WriteLabel(label ? label : _T(""));
  m_bDirectoryKnown = false;
  return static_cast<int>(result);
}

int CBackupStorageTape::Erase(const TCHAR* label) {
  if (!m_pVolume) return static_cast<int>(ERROR_INVALID_HANDLE);
  m_bDirectoryKnown = false;
  if (DWORD error = m_pDevice->Rewind()) return static_cast<int>(error);
  const DWORD erased = m_pDevice->Erase([this](uint64_t done, uint64_t total) {
    if (total) SendProgress(done, total);
    return IsCanceled();
  });
  if (erased && erased != ERROR_CANCELLED) return static_cast<int>(erased);
  // Cut short or not, what was erased is gone: the tape gets its new label
  // so that it is a usable, empty medium.
  SendStatus(kWritingTapeText);
  if (DWORD error = m_pVolume->WriteLabel(label ? label : _T(""))) return static_cast<int>(error);
  return erased == ERROR_CANCELLED ? TAPE_CANCELED : TAPE_DONE;
}

int CBackupStorageTape::Retension() {
  if (!m_pDevice) return static_cast<int>(ERROR_INVALID_HANDLE);
  return static_cast<int>(m_pDevice->Retension());
}

int CBackupStorageTape::Unload() {
  if (!m_pDevice) return static_cast<int>(ERROR_INVALID_HANDLE);
  m_bDirectoryKnown = false;
  return static_cast<int>(m_pDevice->Unload());
}

int CBackupStorageTape::ReadTapeContent(int mode, CFilesToBackupArray* files) {
  if (!m_pVolume) return static_cast<int>(ERROR_INVALID_HANDLE);
  SendStatus(kReadingTapeText);
  std::vector<CTapeVolume::CEntry> entries;
  const bool whole = mode == CONTENT_WHOLE_TAPE;
  // Reading every byte takes as long as the tape is full: its headers,
  // spaced over at the unit's winding speed first, tell how many bytes
  // there are, so that the reading is measured against them.
  uint64_t total = 0;
  if (whole && LoadDirectory() == 0)
    for (const CTapeVolume::CEntry& entry : m_Entries) total += entry.Size;
  if (total) SendProgress(0, total);
  uint64_t checked = 0;
  const DWORD result = m_pVolume->ReadDirectory(entries, whole, [&](uint64_t done) {
    if (done - checked < kCancelCheckBytes && done != 0 && done != total) return false;
    checked = done;
    if (total) SendProgress(done, total);
    return IsCanceled();
  });
  m_bDirectoryKnown = false;
  if (result == ERROR_NO_DATA_DETECTED) return TAPE_DONE;  // a blank tape holds nothing
  auto add = [files](const KString& name, const CTapeVolume::CEntry& entry) {
    if (files) files->Add(MakeMediumFileInfo(name, entry.Size, entry.Time), 0);
  };
  if (!whole) {
    for (const CTapeVolume::CEntry& entry : CTapeVolume::GetLiveFiles(entries)) add(entry.Name, entry);
  } else {
    // Every tape file with what became of it; the names stay apart, as one
    // name may be on the tape several times.
    const std::vector<CTapeVolume::CEntry> live = CTapeVolume::GetLiveFiles(entries);
    for (const CTapeVolume::CEntry& entry : entries) {
      KString name;
      name.Format(_T("%ld: %s"), entry.FileNumber, static_cast<const TCHAR*>(entry.Name));
      bool counts = false;
      for (const CTapeVolume::CEntry& file : live) counts = counts || file.FileNumber == entry.FileNumber;
      if (entry.Name.IsEmpty()) {
        name += _T("[unreadable tape file]");
      } else if (entry.Deletion) {
        name += _T(" [deletion]");
      } else if (!entry.Complete) {
        KString state;
        state.Format(_T(" [damaged: %I64u of %I64u bytes]"), entry.Found, entry.Size);
        name += state;
      } else if (!counts) {
        name += _T(" [replaced or deleted]");
      }
      add(name, entry);
    }
  }
  if (result == ERROR_CANCELLED) return TAPE_CANCELED;
  return static_cast<int>(result);
}
