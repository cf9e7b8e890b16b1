/*
 * Builds the storage operations on a few virtual steps that the derived classes supply and that
 * return Win32 codes. Sending a file is the one operation here that can ask for another tape: it
 * releases the unit, puts the question, reopens the unit and tries again. Fetching, deleting and
 * listing make one attempt and report a failure as text. The device operations are refused unless
 * a derived class overrides them.
 */
#include "engine/storages/media/BaseBackupStorageTape.h"

#include "engine/storages/media/MediumStorage.h"
#include "engine/base/ProcessObject.h"
#include "util/SystemUtil.h"

namespace {

// Failures that another tape (or a moment's wait) may mend.
const DWORD kTapeMediumErrors[] = {
    ERROR_END_OF_MEDIA,       ERROR_NO_MEDIA_IN_DRIVE, ERROR_WRITE_PROTECT, ERROR_UNRECOGNIZED_MEDIA,
    ERROR_BUSY,               ERROR_NOT_READY,         ERROR_MEDIA_CHANGED, ERROR_NO_DATA_DETECTED,
    ERROR_INVALID_BLOCK_LENGTH,
};

}  // namespace

KString CBaseBackupStorageTape::GetUnitName() const {
  return m_Info.m_TapeDevice.m_strUnitName.IsEmpty() ? m_Info.m_strStoragePath : m_Info.m_TapeDevice.m_strUnitName;
}

// Codes outside the table, such as ERROR_DEV_NOT_EXIST, end the operation without a question.
BOOL CBaseBackupStorageTape::IsMediumError(DWORD code) {
  for (DWORD known : kTapeMediumErrors)
    if (known == code) return TRUE;
  return FALSE;
}

// For a unit titled st0, ERROR_BUSY and the reason abc, the line reads "st0: Another program uses
// the tape unit. (abc)".
KString CBaseBackupStorageTape::DescribeFailure(DWORD code, const KString& reason) const {
  KString text;
  switch (code) {
    case ERROR_UNRECOGNIZED_MEDIA:
      text = _T("The tape in the unit was not written by this program: format it in the tape device console, or put "
                "in another tape.");
      break;
    case ERROR_END_OF_MEDIA: text = _T("The tape is full: put in another tape."); break;
    case ERROR_NO_MEDIA_IN_DRIVE: text = _T("There is no tape in the unit: put one in."); break;
    case ERROR_WRITE_PROTECT: text = _T("The tape is write-protected: put in another tape, or allow writing on it."); break;
    case ERROR_BUSY: text = _T("Another program uses the tape unit."); break;
    case ERROR_DEV_NOT_EXIST: text = _T("There is no such tape unit on this computer."); break;
    // Medium errors without a text of their own, such as ERROR_NOT_READY, get the system's
    // wording.
    default: text = GetSystemErrorText(code); break;
  }
  KString line = GetUnitTitle() + _T(": ") + text;
  if (!reason.IsEmpty()) line += KString(_T(" (")) + reason + _T(")");
  return line;
}

BOOL CBaseBackupStorageTape::AskForTape(const KString& text) {
  if (IsDeviceWork()) return FALSE;
  KStringArray lines;
  lines.Add(text);
  // Without a process there is no window to ask, so the default answer decides.
  const int answer = m_pProcess ? m_pProcess->SendProcessMessage(PM_DEVICE_ERRORS, &lines)
                                : CProcessObject::DefaultAnswer(PM_DEVICE_ERRORS, &lines);
  // Only the answer 1 means another try; any other value gives up.
  return answer == 1;
}

// Without a process nothing can be cancelled.
bool CBaseBackupStorageTape::IsCanceled() { return m_pProcess && m_pProcess->IsProcessCanceled(); }

BOOL CBaseBackupStorageTape::SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder,
                                      KStringArray& errors) {
  KString name = remoteName ? remoteName : _T("");
  // The tape has no folders of its own: the folder is part of the stored name, so sets and a.zip
  // give "sets/a.zip".
  if (folder && *folder) name = KString(folder) + _T("/") + name;
  if (name.IsEmpty()) {
    errors.Add(_T("No name was given for the file on the tape."));
    return FALSE;
  }
  // Each pass hands the whole file to PutFile again; nothing is resumed from a failed attempt.
  for (;;) {
    KString reason;
    const DWORD result = PutFile(localFile, name, reason);
    if (result == 0) return TRUE;
    const KString text = DescribeFailure(result, reason);
    // A cancelled transfer ends here, so the user who stopped it is not asked for a tape.
    if (result == ERROR_CANCELLED || !IsMediumError(result)) {
      errors.Add(text);
      return FALSE;
    }
    // The unit is let go while the user is asked: a unit is opened by one
    // program at a time, and the question's own eject, or the tape put in
    // by hand, needs it free.
    ReleaseUnit();
    const BOOL retry = AskForTape(text);
    KString again;
    // Reopened even when the user declines, because ReleaseUnit may have closed the unit and later
    // calls on this storage need it open.
    const DWORD reopened = Reopen(again);
    if (retry && reopened == 0) continue;
    // The first failure is reported, not the code from Reopen, whose reason follows only if a
    // retry was wanted. A failed Reopen is not asked about again.
    errors.Add(text);
    if (retry && !again.IsEmpty()) errors.Add(again);
    return FALSE;
  }
}

// The remote name must be the full stored name, with the folder that SendFile put in front.
BOOL CBaseBackupStorageTape::GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) {
  KString reason;
  const DWORD result = FetchFile(remoteName, localFile, reason);
  if (result == 0) return TRUE;
  errors.Add(DescribeFailure(result, reason));
  return FALSE;
}

BOOL CBaseBackupStorageTape::DeleteFile(const TCHAR* remoteName, KStringArray& errors) {
  KString reason;
  const DWORD result = RemoveFile(remoteName, reason);
  if (result == 0) return TRUE;
  errors.Add(DescribeFailure(result, reason));
  return FALSE;
}

BOOL CBaseBackupStorageTape::ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                                       KStringArray& errors) {
  std::vector<CTapeVolume::CEntry> stored;
  KString reason;
  if (const DWORD result = ReadFiles(stored, reason)) {
    // A blank tape holds nothing: an empty listing.
    if (result == ERROR_NO_DATA_DETECTED) return TRUE;
    errors.Add(DescribeFailure(result, reason));
    return FALSE;
  }
  // Matches are appended: entries already in the caller's list stay.
  for (const CTapeVolume::CEntry& entry : stored)
    if (IsInStorageFolder(entry.Name, folder, recursive)) files.push_back(MakeMediumFileInfo(entry.Name, entry.Size, entry.Time));
  return TRUE;
}

// The refusal is ERROR_NOT_SUPPORTED (50), which cannot be confused with TAPE_DONE (0) or
// TAPE_CANCELED (1).
int CBaseBackupStorageTape::Format(const TCHAR*) { return static_cast<int>(ERROR_NOT_SUPPORTED); }
int CBaseBackupStorageTape::Erase(const TCHAR*) { return static_cast<int>(ERROR_NOT_SUPPORTED); }
int CBaseBackupStorageTape::Retension() { return static_cast<int>(ERROR_NOT_SUPPORTED); }
int CBaseBackupStorageTape::Unload() { return static_cast<int>(ERROR_NOT_SUPPORTED); }
int CBaseBackupStorageTape::ReadTapeContent(int, CFilesToBackupArray*) { return static_cast<int>(ERROR_NOT_SUPPORTED); }
