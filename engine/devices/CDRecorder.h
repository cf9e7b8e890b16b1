#pragma once
// CCDRecorder: the recorder access of the device console and of the
// engine: which drives record, where a drive's disc is mounted, and the
// operations on the selected drive's disc (load and lock it, blank it,
// unlock, eject). The selected drive is held (its tray locked) from
// LoadLockAndWaitMedium until it is unlocked, ejected or the object goes.
#include <functional>
#include <memory>

#include "engine/devices/ASPIManager.h"

class CCDRecorder : public CASPIManager {
 public:
  ~CCDRecorder() override;

  BOOL IsRecordableCDDrive(const CUnit* unit) const { return unit && unit->m_bRecorder; }
  // Where the disc of the unit is mounted, as a drive's root (ending with
  // '/'); empty when it is not mounted.
  KString GetDriveLetter(const CUnit* unit) const;

  // Takes the selected drive, loads a disc that sits in its tray, locks the
  // tray and waits for the disc to be ready. FALSE (GetErrorText says why)
  // when there is no drive or no disc.
  BOOL LoadLockAndWaitMedium();
  // Blanks the disc quickly (1) or fully (0); `progress` (may be empty)
  // hears the whole percentages blanked. FALSE when it cannot be blanked.
  BOOL BlankMedium(int fast, const std::function<void(unsigned percent)>& progress = nullptr);
  // Ejects the disc (and lets the drive go).
  BOOL UnLoadMedium();
  // 1 keeps the tray locked (taking the drive when needed), 0 lets the
  // disc be taken out (and the drive go).
  BOOL LockUnLockRemoval(int lock);
  // The volume name of the disc's file system; FALSE when it has none.
  BOOL GetMediumLabel(KString& label);

  // The medium in the recorder of that address, for showing: the drive is
  // taken for a moment (its tray not moved); BUSY when another program or
  // a run has it.
  static CDeviceMedium InspectMedium(const KString& address);

  // The drive while it is held; null otherwise.
  CDiscDrive* GetDrive() const { return m_pDrive.get(); }
  DWORD GetErrorCode() const { return m_nError; }

 protected:
  std::unique_ptr<CDiscDrive> m_pDrive;
  DWORD m_nError = 0;
};
