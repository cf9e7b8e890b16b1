#pragma once
// CAdvancedMiscPropPage: a set's further options: the disc option, the
// zip-copy option, the options of checks 14107 and 14108, patch mode and
// its threshold in KB.
#include "platform/ui/PropertySheet.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/sets.h"

class CReserveSet;

class CAdvancedMiscPropPage : public CPropertyPage {
 public:
  explicit CAdvancedMiscPropPage(CReserveSet* set) : CPropertyPage(IDD_ADVANCED_MISC), m_pSet(set) {}
  LPCTSTR GetLangBlock() const override { return _T("AdvancedMiscPropPage"); }
  CToolTipCtrl* GetLangToolTip() override { return &m_ToolTip; }
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

 private:
  CReserveSet* m_pSet;  // not owned
  CToolTipCtrl m_ToolTip;  // what an option does on this system
};
