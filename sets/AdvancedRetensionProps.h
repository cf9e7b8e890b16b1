#pragma once
// CAdvancedRetensionProps: how long a set keeps older versions of its
// files: by a number of versions or by a number of days (the other one is
// cleared on OK), with the retention number and flag of the engine.
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CReserveSet;

class CAdvancedRetensionProps : public CPropertyPage {
 public:
  enum { BY_VERSIONS = 0, BY_DAYS = 1 };
  explicit CAdvancedRetensionProps(CReserveSet* set) : CPropertyPage(IDD_ADVANCED_RETENTION), m_pSet(set) {}
  LPCTSTR GetLangBlock() const override { return _T("AdvancedRetensionProps"); }
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  const MessageMap* GetMessageMap() const override;

  int m_nChoice = BY_VERSIONS;

 private:
  void OnChoice();
  void UpdateEnabling();
  CReserveSet* m_pSet;  // not owned
};
