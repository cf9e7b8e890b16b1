#pragma once
// CAdvancedSchedulePropsDlg: the first page of a set's Advanced sheet: the
// weekdays on which runs are full, the days between full runs, and the
// schedule number of edit 2426.
#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CReserveSet;

class CAdvancedSchedulePropsDlg : public CPropertyPage {
 public:
  explicit CAdvancedSchedulePropsDlg(CReserveSet* set) : CPropertyPage(IDD_ADVANCED_SCHEDULE), m_pSet(set) {}
  LPCTSTR GetLangBlock() const override { return _T("AdvancedSchedulePropsDlg"); }
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

 private:
  CReserveSet* m_pSet;  // not owned
  CHTMLStatic m_IntervalText;
  CHTMLStatic m_NumberText;
};
