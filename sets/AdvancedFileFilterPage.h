#pragma once
// CAdvancedFileFilterPage: the date limits of a set's files (a date and a
// time each) and four filter options. The limits are written on OK only.
#include "platform/ui/DateTimeCtrl.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CReserveSet;

class CAdvancedFileFilterPage : public CPropertyPage {
 public:
  explicit CAdvancedFileFilterPage(CReserveSet* set) : CPropertyPage(IDD_ADVANCED_FILE_FILTER), m_pSet(set) {}
  LPCTSTR GetLangBlock() const override { return _T("AdvancedFileFilterPage"); }
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

 private:
  CReserveSet* m_pSet;  // not owned
  CDateTimeCtrl m_DateFrom, m_DateTo, m_TimeFrom, m_TimeTo;
};
