#pragma once
// CExtCommandMomentsPage: the first page of the add-command wizard: at which
// moment of a run the new command runs (the moments are language texts 2760
// to 2764, which are also their numbers).
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CExtCommandMomentsPage : public CPropertyPage {
 public:
  CExtCommandMomentsPage() : CPropertyPage(IDD_EXT_COMMAND_MOMENTS) {}
  LPCTSTR GetLangBlock() const override { return _T("ExtCommandMomentsPage"); }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;

  int m_nMoment = 2760;
  int m_nIndex = 0;
};
