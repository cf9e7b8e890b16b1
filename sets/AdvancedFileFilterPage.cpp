#include "sets/AdvancedFileFilterPage.h"

#include "engine/core/ReserveSet.h"
#include "util/KDateUtil.h"

namespace {

// Shows the time in the two pickers. No limit (0) shows the date picker
// without a date, so that OK does not turn today into a limit; a time that
// cannot be converted leaves them as they are.
void ShowLimit(int64_t limit, CDateTimeCtrl& date, CDateTimeCtrl& time) {
  if (limit <= 0) {
    date.SetTime(nullptr);
    return;
  }
  SYSTEMTIME value{};
  if (!KDateUtil::TimeToSystemTime(limit, value)) return;
  date.SetTime(&value);
  time.SetTime(&value);
}

int64_t ReadLimit(const CDateTimeCtrl& date, const CDateTimeCtrl& time) {
  SYSTEMTIME day{}, clock{};
  if (date.GetTime(&day) != GDT_VALID) return 0;
  time.GetTime(&clock);
  day.wHour = clock.wHour;
  day.wMinute = clock.wMinute;
  day.wSecond = clock.wSecond;
  day.wMilliseconds = 0;
  return KDateUtil::SystemTimeToTime(day);
}

}  // namespace

void CAdvancedFileFilterPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  if (!m_DateFrom.m_hWnd) {
    DDX_Control(dx, IDC_ADVF_DATE_FROM, m_DateFrom);
    DDX_Control(dx, IDC_ADVF_DATE_TO, m_DateTo);
    DDX_Control(dx, IDC_ADVF_TIME_FROM, m_TimeFrom);
    DDX_Control(dx, IDC_ADVF_TIME_TO, m_TimeTo);
  }
  for (int i = 0; i < 4; ++i) DDX_Check(dx, IDC_ADVF_FLAG1 + i, m_pSet->m_nFilterFlags[i]);
}

BOOL CAdvancedFileFilterPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  ShowLimit(m_pSet->m_nDateLimitFrom, m_DateFrom, m_TimeFrom);
  ShowLimit(m_pSet->m_nDateLimitTo, m_DateTo, m_TimeTo);
  return TRUE;
}

BOOL CAdvancedFileFilterPage::OnApply() {
  m_pSet->m_nDateLimitFrom = ReadLimit(m_DateFrom, m_TimeFrom);
  m_pSet->m_nDateLimitTo = ReadLimit(m_DateTo, m_TimeTo);
  return CPropertyPage::OnApply();
}
