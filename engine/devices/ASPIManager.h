#pragma once
// CASPIManager: the optical drives of this computer (through the process's
// CDiscDriveLibrary), listed once by Init and walked with GetFirstUnit /
// GetNextUnit; one of them is selected for the operations of CCDRecorder.
// A unit's title is its address ("/dev/sr0", "stdio:/path/disc.iso"),
// which recorder paths (CCDRecorderPath) name it by.
#include "engine/devices/DiscDrive.h"
#include "util/ClassLinkList2.h"

class CASPIManager {
 public:
  class CUnit {
   public:
    const KString& GetTitle() const { return m_strTitle; }
    // Maker and model, for showing ("" for a disc-image recorder's maker).
    KString GetDescription() const;
    KString m_strTitle;
    KString m_strVendor;
    KString m_strProduct;
    BOOL m_bRecorder = FALSE;
  };

  CASPIManager() : m_Units(1) {}
  CASPIManager(const CASPIManager&) = delete;
  CASPIManager& operator=(const CASPIManager&) = delete;
  virtual ~CASPIManager() = default;

  // Looks for the drives again: their number, or -1 when the drives cannot
  // be reached (the libraries missing).
  int Init();
  CUnit* GetFirstUnit() { return m_Units.GetFirst(); }
  CUnit* GetNextUnit() { return m_Units.GetNext(); }
  int GetUnitCount() const { return m_Units.GetSize(); }
  // Selects the unit of that title (compared without regard to case);
  // FALSE when there is none.
  BOOL SelectUnitByTitle(const TCHAR* title);
  CUnit* GetSelectedUnit() const { return m_pSelected; }
  // Why the last Init failed.
  const KString& GetErrorText() const { return m_strError; }

 protected:
  ClassLinkList2<CUnit> m_Units;
  CUnit* m_pSelected = nullptr;
  KString m_strError;
};
