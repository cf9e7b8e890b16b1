#pragma once
// CMapTapeUnitServerProp: the first page of the wizard that reaches a tape
// unit another computer shares: the computer's name or address and the
// port its tape device console shares on, written into the record.
#include "engine/devices/TapeDeviceInfo.h"
#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"

class CMapTapeUnitServerProp : public CPropertyPage {
 public:
  enum { IDD = IDD_MAP_TAPE_UNIT_SERVER };
  LPCTSTR GetLangBlock() const override { return _T("MapTapeUnitServerProp"); }

  // The record stays the caller's; its port starts as the sharing default.
  explicit CMapTapeUnitServerProp(CTapeDeviceInfo* device);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnWizardNext() override;

 private:
  CTapeDeviceInfo* m_pDevice;
};
