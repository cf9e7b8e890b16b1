// The last pages of CBSWizardPage: the schedule with continuous protection
// and versions (template 182, and the same controls on the simple page), and
// the external commands (733).
#include <algorithm>
#include <utility>
#include <vector>

#include "gui/CountText.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/PageTitles.h"
#include "platform/ui/CommCtrl.h"
#include "resources/sets.h"
#include "sets/AdvancedSetSheet.h"
#include "sets/BSWizardPage.h"
#include "sets/ExtCommandMomentsPage.h"
#include "sets/ExternalProgramPropDlg.h"
#include "sets/SetOperations.h"
#include "sets/SetPageHelpers.h"

namespace {

// Without a language manager the result is an empty string, so labels turn blank rather than the
// call failing.
CString Text(int number) { return g_pLangManager ? CString(g_pLangManager->GetMessage(number)) : CString(); }

// The set's command list of a moment (2760 to 2764, in the set's order).
KStringArray& CommandsOf(CReserveSet* set, int moment) { return set->m_ExternalCommands[moment - 2760]; }

}  // namespace

// The order in which the moments' commands are listed and written.
const int CBSWizardPage::kMoments[5] = {2760, 2762, 2761, 2763, 2764};

void CBSWizardPage::InitSchedulePages() {
  if (HasControl(IDC_BSW_OPTION_14107)) SetDlgItemText(IDC_BSW_OPTION_14107, Text(IDS_TEST_ARCHIVE_AFTER_RUN));
  if (HasControl(IDC_SCHED_KIND)) {
    m_TriggerPanel.PlaceControls(this, m_pSet);
    SetDlgItemText(IDC_SCHED_ADVANCED, Text(IDS_ADVANCED_BUTTON));
  }
  if (HasControl(IDC_BSW_COMMANDS)) {
    // The list has no window until it is subclassed here, so measuring it and adding columns must
    // come after. ExchangeCommands also takes the window handle as the sign that this template has
    // the list.
    m_Commands.SubclassDlgItem(IDC_BSW_COMMANDS, this);
    CRect client;
    m_Commands.GetClientRect(&client);
    m_Commands.InsertColumn(0, Text(IDS_COMMAND_WHEN_COLUMN), LVCFMT_LEFT, 125);
    // The command column takes the width the first one leaves: a client width of 400 gives 275,
    // while anything below 175 still gives 50.
    m_Commands.InsertColumn(1, Text(IDS_COMMAND_COLUMN), LVCFMT_LEFT, std::max(50, client.Width() - 125));
  }
}

// Serves both directions, as dx decides. The continuous-protection values live in the page's
// members; the trigger goes through its panel.
void CBSWizardPage::ExchangeSchedule(CDataExchange* dx) {
  if (HasControl(IDC_BSW_CDP)) DDX_Check(dx, IDC_BSW_CDP, m_bCDPOn);
  if (HasControl(IDC_BSW_CDP_INTERVAL)) DDX_Text(dx, IDC_BSW_CDP_INTERVAL, m_nCDPInterval);
  if (HasControl(IDC_SCHED_KIND)) m_TriggerPanel.DataExchange(dx);
}

void CBSWizardPage::ActivateSchedulePage() {
  if (!HasControl(IDC_SCHED_KIND) && !HasControl(IDC_BSW_CDP)) return;
  if (HasControl(IDC_BSW_RETENTION)) {
    const int show = m_pSet->IsVersionControlAvailable() ? SW_SHOW : SW_HIDE;
    for (int id : {IDC_BSW_VERSIONS_HINT, IDC_BSW_VERSIONS_GROUP, IDC_BSW_RETENTION})
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show);
    SetDlgItemText(IDC_BSW_VERSIONS_GROUP, Text(IDS_VERSIONS));
    SetDlgItemText(IDC_BSW_RETENTION, Text(IDS_VERSIONS));
    SetDlgItemText(IDC_BSW_VERSIONS_HINT, Text(IDS_VERSIONS_HINT));
  }
  // Both handlers are called directly so that enabling, visibility and the unit text fit the
  // current values before the user touches a control.
  OnCDPCheck();
  OnCDPIntervalTyped();
}

void CBSWizardPage::OnCDPCheck() {
  // Brings the check box into m_bCDPOn first, since the enabling below reads the member and not
  // the control.
  UpdateData(TRUE);
  for (int id : {IDC_BSW_CDP_LABEL, IDC_BSW_CDP_INTERVAL, IDC_BSW_CDP_UNIT}) {
    if (CWnd* control = GetDlgItem(id)) {
      // Being on decides enabling, being available decides visibility: available but off leaves
      // the interval visible and greyed.
      control->EnableWindow(m_bCDPOn);
      control->ShowWindow(m_bCDPAvailable ? SW_SHOW : SW_HIDE);
    }
  }
  // The check box itself is hidden but never disabled here, so protection can be switched on
  // again.
  for (int id : {IDC_BSW_CDP, IDC_BSW_CDP_NOTE})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(m_bCDPAvailable ? SW_SHOW : SW_HIDE);
  if (HasControl(IDC_SIMPLE_FTP)) m_Simple.WarnMailWithCDP(m_bCDPOn);
}

void CBSWizardPage::OnCDPIntervalTyped() {
  CWnd* unit = GetDlgItem(IDC_BSW_CDP_UNIT);
  if (!unit) return;
  CString typed;
  // The raw text is read instead of running the page's exchange, so a half-typed number is not
  // parsed or stored.
  GetDlgItemText(IDC_BSW_CDP_INTERVAL, typed);
  KString number = static_cast<const TCHAR*>(typed);
  number.TrimLeft();
  number.TrimRight();
  // The many form is the unit's own text in the page's language block.
  KString many = _T("minutes");
  if (g_pLangManager)
    if (CLangIdentInfo* text = g_pLangManager->FindKeyInNamedBlock(GetLangBlock(), _T("14244")))
      many = text->m_strValue;
  const KString one = static_cast<const TCHAR*>(Text(IDS_CDP_ONE_MINUTE));
  // Only the exact text "1" after trimming takes the singular; "5", "01" and an empty field all
  // pass 0.
  unit->SetWindowText(CountUnit(number == _T("1") ? 1 : 0, one, many));
}

void CBSWizardPage::OnTriggerKindChanged() { m_TriggerPanel.UpdateForTriggerType(); }

void CBSWizardPage::OnHourSpin(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
  if (CWnd* edit = GetDlgItem(IDC_SCHED_HOUR)) AdjustHourSpin(edit, change->iDelta);
  *result = 0;
}

void CBSWizardPage::OnAdvanced() {
  // Stores pending edits before the sheet works on the same set; the reload afterwards keeps old
  // control values from overwriting what the sheet changed.
  UpdateData(TRUE);
  ShowAdvancedSetSheet(this, m_pSet);
  UpdateData(FALSE);
}

void CBSWizardPage::OnRetention() {
  UpdateData(TRUE);
  ShowRetentionSheet(this, m_pSet);
}

// Checks the set's trigger, not the controls, so an exchange must have saved them first. The first
// failure wins: hour 24 with minute 60 throws 1110.
void CBSWizardPage::ValidateSchedulePage() {
  const CScheduleTaskTriggerInfo& trigger = m_pSet->m_Trigger;
  if (trigger.m_nHour < 0 || trigger.m_nHour > 23) throw 1110;
  if (trigger.m_nMinute < 0 || trigger.m_nMinute > 59) throw 2532;
  // An interval of 0 is accepted while continuous protection is off.
  if (m_bCDPOn && m_nCDPInterval == 0) throw 3486;
}

// ---- External commands ----

void CBSWizardPage::AddCommandItem(int moment, const TCHAR* commandLine) {
  // The moment number travels as the row's item data; sorting and saving read it there, never from
  // the translated text.
  const int row = m_Commands.InsertItem(LVIF_TEXT | LVIF_PARAM, m_Commands.GetItemCount(), Text(moment), 0, 0, 0,
                                        static_cast<LPARAM>(moment));
  m_Commands.SetItemText(row, 1, CString(commandLine));
}

void CBSWizardPage::SortCommands() {
  // A stable sort by moment keeps the order of each moment's commands.
  std::vector<std::pair<int, CString>> rows;
  for (int i = 0; i < m_Commands.GetItemCount(); ++i)
    rows.emplace_back(static_cast<int>(m_Commands.GetItemData(i)), m_Commands.GetItemText(i, 1));
  // The number decides, so 2761 comes before 2762 whatever order kMoments filled them in. Rows
  // 2762 "a", 2760 "b", 2762 "c" become b, a, c.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  m_Commands.DeleteAllItems();
  for (const auto& [moment, line] : rows) AddCommandItem(moment, line);
}

void CBSWizardPage::ExchangeCommands(CDataExchange* dx) {
  // On templates without the list, going on to save would empty the set's commands with no rows to
  // refill them.
  if (!m_Commands.m_hWnd) return;
  if (!dx->m_bSaveAndValidate) {
    m_Commands.DeleteAllItems();
    for (int moment : kMoments) {
      const KStringArray& lines = CommandsOf(m_pSet, moment);
      for (int i = 0; i < lines.GetSize(); ++i) AddCommandItem(moment, lines[i]);
    }
    SortCommands();
    return;
  }
  for (int moment : kMoments) {
    KStringArray& lines = CommandsOf(m_pSet, moment);
    // Each list is rebuilt from the rows, so deleted commands disappear and repeated saves add no
    // duplicates.
    lines.RemoveAll();
    for (int row = 0; row < m_Commands.GetItemCount(); ++row)
      if (static_cast<int>(m_Commands.GetItemData(row)) == moment) lines.Add(KString(m_Commands.GetItemText(row, 1)));
  }
}

void CBSWizardPage::OnAddCommand() {
  CPropertySheet sheet(u"", this);
  sheet.SetWizardMode();
  CExtCommandMomentsPage moments;
  CExternalProgramPropDlg program(IDD_EXTERNAL_PROGRAM);
  AddPageWithTitle(g_PageTitles, &sheet, &moments, 2914);
  AddPageWithTitle(g_PageTitles, &sheet, &program, 2230);
  if (sheet.DoModal() == IDCANCEL) return;
  // The command enters only the list control; the set receives it at the next saving exchange.
  // Appended last, it stays last within its moment after the sort.
  AddCommandItem(moments.m_nMoment, program.BuildCommandLine());
  SortCommands();
}

void CBSWizardPage::OnDeleteCommands() {
  std::vector<int> rows;
  m_Commands.GetSelItems(rows);
  std::sort(rows.begin(), rows.end());
  // Deleting from the bottom up keeps the remaining indices valid: with rows 1 and 3 selected,
  // removing 1 first would turn the old row 4 into row 3.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) m_Commands.DeleteItem(*row);
}
