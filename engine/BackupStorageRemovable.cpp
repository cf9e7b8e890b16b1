/*
 * Opens a storage on an exchangeable medium: as long as the medium cannot be written, the process
 * is asked what to do, and the check runs again after each consent.
 */
#include "engine/BackupStorageRemovable.h"

#include "engine/ProcessObject.h"
#include "util/VolumeInfo.h"

BOOL CBackupStorageRemovable::AskForMedium(const KString& reason) {
  KStringArray lines;
  lines.Add(reason);
  const int answer =
      m_pProcess ? m_pProcess->SendProcessMessage(PM_DEVICE_ERRORS, &lines) : CProcessObject::DefaultAnswer(PM_DEVICE_ERRORS, &lines);
  // Only 1 means another try; other answers end Open with the last reason.
  return answer == 1;
}

BOOL CBackupStorageRemovable::Open(KStringArray& errors) {
  for (;;) {
    KString reason;
    if (CheckWritable(reason)) return TRUE;
    if (!AskForMedium(reason)) {
      errors.Add(reason);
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
  // A volume without a label gives FALSE too.
  return !label.IsEmpty();
}
