/*
 * Adds waiting for a missing or unwritable medium to the folder storage. Open repeats the write
 * check until it passes or AskForMedium declines, and MakeFolder refuses to create anything while
 * the medium's own folder is absent.
 */
#include "engine/storages/BackupStorageRemovable.h"

#include <filesystem>

#include "engine/base/ProcessObject.h"
#include "util/CharSet.h"
#include "util/VolumeInfo.h"

BOOL CBackupStorageRemovable::AskForMedium(const KString& reason) {
  if (m_bUnattended) return FALSE;
  KStringArray lines;
  lines.Add(reason);
  const int answer =
      m_pProcess ? m_pProcess->SendProcessMessage(PM_DEVICE_ERRORS, &lines) : CProcessObject::DefaultAnswer(PM_DEVICE_ERRORS, &lines);
  return answer == 1;
}

BOOL CBackupStorageRemovable::MakeFolder(const KString& folder, KString& reason) const {
  // The root must end in a slash: "/media/usb/backup/" loses it, then its last name, leaving
  // "/media/usb/". A root such as "backup/" leaves nothing and is reported as missing.
  KString medium = m_strRoot.Left(m_strRoot.GetLength() - 1);
  medium = medium.Left(medium.ReverseFind(TCHAR('/')) + 1);
  std::error_code code;
  if (medium.IsEmpty() || !std::filesystem::is_directory(std::string(CImmutableANSIString(medium, CP_UTF8)), code)) {
    reason = KString(_T("The medium is not there: ")) + (medium.IsEmpty() ? m_strRoot : medium);
    return FALSE;
  }
  return CBackupStorageFolder::MakeFolder(folder, reason);
}

BOOL CBackupStorageRemovable::Open(KStringArray& errors) {
  for (;;) {
    KString reason;
    // Checked again after each retry, so only the last reason reaches errors.
    if (CheckWritable(reason)) return TRUE;
    if (!AskForMedium(reason)) {
      errors.Add(reason);
      if (m_bUnattended)
        errors.Add(KString(_T("A silent run does not wait for the medium of the storage ")) + m_strRoot +
                   _T(": the next run uses it once it is back."));
      return FALSE;
    }
  }
}

BOOL CBackupStorageRemovable::GetMediumLabel(KString& label) {
  CVolumeInfo volume;
  if (!volume.GetInfo(m_strRoot)) {
    label.Empty();
    return FALSE;
  }
  label = volume.GetLabel();
  return !label.IsEmpty();
}
