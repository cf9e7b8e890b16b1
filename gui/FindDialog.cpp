#include "gui/FindDialog.h"

#include "gui/LangManager.h"
#include <ctime>

namespace {
constexpr int kNoSelection = -1;

int64_t FindSystemNow() { return static_cast<int64_t>(std::time(nullptr)); }
CFindDialog::Clock g_findClock = &FindSystemNow;

void FillNumbers(CComboBox& combo, int first, int last) {
  for (int n = first; n <= last; ++n) combo.AddString(CString(KFormatString(u"%d", n)));
}
}  // namespace

void CFindDialog::SetClock(Clock clock) { g_findClock = clock ? clock : &FindSystemNow; }

CFindDialog::CFindDialog(CFindCriteria* criteria, CWnd* parent) : CDialog(IDD, parent), m_pCriteria(criteria) {}

void CFindDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FIND_CONDITION, m_condition);
  DDX_Control(dx, IDC_FIND_YEAR, m_year);
  DDX_Control(dx, IDC_FIND_MONTH, m_month);
  DDX_Control(dx, IDC_FIND_DAY, m_day);
  DDX_CBIndex(dx, IDC_FIND_DAY, m_pCriteria->nDay);
  DDX_CBIndex(dx, IDC_FIND_MONTH, m_pCriteria->nMonth);
  DDX_CBIndex(dx, IDC_FIND_YEAR, m_pCriteria->nYear);
  DDX_CBIndex(dx, IDC_FIND_CONDITION, m_pCriteria->nCondition);
  DDX_Text(dx, IDC_FIND_PATTERN, m_pCriteria->strPattern);
  DDX_Check(dx, IDC_FIND_OPTION1, m_pCriteria->bOption1);
  DDX_Check(dx, IDC_FIND_OPTION2, m_pCriteria->bOption2);
}

BOOL CFindDialog::OnInitDialog() {
  // The date fields hold a date, not list indexes, until the lists exist:
  // keep them aside while the base exchange fills the other controls.
  CFindCriteria date = *m_pCriteria;
  CDialog::OnInitDialog();
  // The template cannot carry list entries here, so the conditions are
  // added when the list comes empty.
  if (m_condition.GetCount() == 0)
    for (const TCHAR* condition : {u"", u">", u"<", u"="}) m_condition.AddString(condition);
  FillNumbers(m_day, 1, 31);
  FillNumbers(m_month, 1, 12);
  FillNumbers(m_year, FIRST_YEAR, LAST_YEAR);
  int day, month, year;
  if (date.nCondition > 0) {
    day = date.nDay, month = date.nMonth, year = date.nYear;
  } else {
    const std::time_t now = static_cast<std::time_t>(g_findClock());
    std::tm today{};
    localtime_r(&now, &today);
    day = today.tm_mday, month = today.tm_mon + 1, year = today.tm_year + 1900;
  }
  // A date outside the lists leaves that list without a selection.
  m_day.SetCurSel(day >= 1 && day <= 31 ? day - 1 : kNoSelection);
  m_month.SetCurSel(month >= 1 && month <= 12 ? month - 1 : kNoSelection);
  m_year.SetCurSel(year >= FIRST_YEAR && year <= LAST_YEAR ? year - FIRST_YEAR : kNoSelection);
  m_condition.SetCurSel(date.nCondition >= 0 && date.nCondition <= 3 ? date.nCondition : 0);
  // The last search's pattern is offered selected, with the focus: typing
  // replaces it, and Enter searches for it again.
  if (CWnd* pattern = GetDlgItem(IDC_FIND_PATTERN)) {
    pattern->SendMessage(EM_SETSEL, 0, -1);
    GotoDlgCtrl(pattern);
    return FALSE;
  }
  return TRUE;
}

void CFindDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  m_pCriteria->nYear += FIRST_YEAR;
  m_pCriteria->nMonth += 1;
  m_pCriteria->nDay += 1;
  if (!m_pCriteria->strPattern.IsEmpty() || m_pCriteria->nCondition != 0) {
    EndDialog(IDOK);
    return;
  }
  KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_FIND_PROMPT) : KString();
  MessageBox(text, nullptr, MB_OK | MB_ICONINFORMATION);
}
