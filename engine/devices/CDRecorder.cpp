/*
 * Runs the operations on the selected recorder's disc through one drive object kept in m_pDrive.
 * LoadLockAndWaitMedium opens that drive, blanking and reading the label work on it, and unlocking
 * or ejecting releases it and clears the pointer. A failed load or blanking leaves its code in
 * m_nError and its text in m_strError. InspectMedium stands apart: it opens a drive of its own by
 * address and touches none of this state.
 */
#include "engine/devices/CDRecorder.h"

#include <stdlib.h>

#include <climits>

#include "platform/win32/Volume.h"
#include "util/CharSet.h"

CCDRecorder::~CCDRecorder() {
  // Held no longer: the tray is unlocked, the disc stays in.
  if (m_pDrive) m_pDrive->Release(false);
}

// Both the unit's name and each mount source are resolved with realpath, so a unit named by a link
// still matches: "/dev/cdrom" linked to "/dev/sr0" finds the mount of "/dev/sr0", and
// "/media/disc" comes back as "/media/disc/". A name realpath cannot resolve is compared as it
// stands.
KString CCDRecorder::GetDriveLetter(const CUnit* unit) const {
  if (!unit || unit->m_strTitle.Left(5) != _T("/dev/")) return KString();
  const std::string device(CImmutableANSIString(unit->m_strTitle, CP_UTF8));
  char real[PATH_MAX];
  const std::string wanted = realpath(device.c_str(), real) ? std::string(real) : device;
  for (const MountEntry& mount : ReadMountTable()) {
    // Sources such as "proc" or "tmpfs" are no paths; realpath would look for them in the current
    // folder.
    if (mount.source.empty() || mount.source[0] != '/') continue;
    const std::string source = realpath(mount.source.c_str(), real) ? std::string(real) : mount.source;
    if (source != wanted) continue;
    KString root = KString::GetStringFromANSI(mount.mountPoint.c_str(), CP_UTF8);
    if (root.IsEmpty() || root[root.GetLength() - 1] != '/') root += _T("/");
    return root;
  }
  return KString();
}

CDeviceMedium CCDRecorder::InspectMedium(const KString& address) {
  CDeviceMedium medium;
  DWORD error = 0;
  KString reason;
  std::unique_ptr<CDiscDrive> drive = CDiscDriveLibrary::Get().Open(address, false, error, reason);
  if (!drive) {
    // Other failures to open leave the state UNKNOWN.
    if (error == ERROR_BUSY) medium.m_State = CDeviceMedium::BUSY;
    return medium;
  }
  medium = drive->DescribeMedium();
  drive->Release(false);
  return medium;
}

BOOL CCDRecorder::LoadLockAndWaitMedium() {
  m_strError.Empty();
  m_nError = 0;
  if (!m_pSelected) {
    m_nError = ERROR_DEV_NOT_EXIST;
    m_strError = _T("No recorder is selected.");
    return FALSE;
  }
  // The assignment below destroys the old drive object only after Open has returned, so the old
  // drive is released first.
  if (m_pDrive) m_pDrive->Release(false);
  m_pDrive = CDiscDriveLibrary::Get().Open(m_pSelected->m_strTitle, true, m_nError, m_strError);
  if (!m_pDrive) return FALSE;
  if (m_pDrive->GetMedium() == CDiscDrive::Medium::None) {
    m_nError = ERROR_NO_MEDIA_IN_DRIVE;
    m_strError = m_pSelected->m_strTitle + _T(": there is no disc in the recorder.");
    return FALSE;
  }
  return TRUE;
}

BOOL CCDRecorder::BlankMedium(int fast, const std::function<void(unsigned percent)>& progress) {
  m_strError.Empty();
  if (!m_pDrive && !LoadLockAndWaitMedium()) return FALSE;
  m_nError = m_pDrive->Blank(fast != 0, progress, m_strError);
  return m_nError == 0;
}

BOOL CCDRecorder::UnLoadMedium() {
  if (!m_pDrive) {
    if (!m_pSelected) return FALSE;
    // Not held: taken (without loading anything) only to eject.
    m_pDrive = CDiscDriveLibrary::Get().Open(m_pSelected->m_strTitle, false, m_nError, m_strError);
    if (!m_pDrive) return FALSE;
  }
  // The eject goes through the drive object, so it has to come before the reset.
  m_pDrive->Release(true);
  m_pDrive.reset();
  return TRUE;
}

BOOL CCDRecorder::LockUnLockRemoval(int lock) {
  if (lock) return m_pDrive || LoadLockAndWaitMedium();
  if (m_pDrive) m_pDrive->Release(false);
  m_pDrive.reset();
  return TRUE;
}

BOOL CCDRecorder::GetMediumLabel(KString& label) {
  label.Empty();
  if (!m_pDrive) return FALSE;
  KString reason;
  // A disc whose volume name is empty counts as having no label. The reason of a failed read is
  // dropped, and m_strError keeps its earlier text.
  return m_pDrive->ReadVolumeId(label, reason) == 0 && !label.IsEmpty();
}
