#pragma once
// CRepairDiskPage: the choice of CRepairWayPage in the reduced wizard, where only saving
// and restoring are offered (the first radio button is hidden).
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"

class CRepairDiskPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairDiskPage"); }

  CRepairDiskPage();

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;

  int m_nChoice = 1;
};
