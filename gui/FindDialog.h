#pragma once
// CFindDialog: edits the caller's search criteria (a name pattern, an
// optional date condition and two options) for the viewers' searches. Texts
// from block "FindDialog" of the language file.

#include <cstdint>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "resources/gui.h"

// Owned by the caller; the dialog reads it and, after OK, writes it.
struct CFindCriteria {
  CString strPattern;
  int32_t nReserved = 0;   // not touched by the dialog
  int32_t bOption1 = 0;    // check box 2380
  int32_t bOption2 = 0;    // check box 2381
  int32_t nCondition = 0;  // 0 none, 1 ">", 2 "<", 3 "="
  int32_t nDay = 0;        // 1-31
  int32_t nMonth = 0;      // 1-12
  int32_t nYear = 0;
};

class CFindDialog : public CDialog {
 public:
  enum { IDD = IDD_FIND_DIALOG };
  LPCTSTR GetLangBlock() const override { return _T("FindDialog"); }
  static constexpr int FIRST_YEAR = 1990, LAST_YEAR = 2100;

  // Where the dialog takes today's date from (seconds since 1970); tests
  // set it by hand, null is the system clock.
  using Clock = int64_t (*)();
  static void SetClock(Clock clock);

  CFindDialog(CFindCriteria* criteria, CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  CComboBox m_condition;  // 1154
  CComboBox m_year;       // 1155
  CComboBox m_month;      // 1156
  CComboBox m_day;        // 1157
  CFindCriteria* m_pCriteria;
};
