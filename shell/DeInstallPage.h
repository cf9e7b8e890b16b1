#pragma once
// CDeInstallPage: the one page of the removal wizard: whether the removal
// also deletes the backup sets' data and the program's settings (both
// chosen at first).
#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"

class CDeInstallPage : public CPropertyPage {
 public:
  enum { IDD = IDD_DEINSTALL_PAGE };
  LPCTSTR GetLangBlock() const override { return _T("DeInstallPage"); }

  CDeInstallPage() : CPropertyPage(IDD) {}

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;

  int m_bDeleteSets = 1;
  int m_bDeleteSettings = 1;
};
