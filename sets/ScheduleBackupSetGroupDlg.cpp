/*
 * Edits the schedule of a whole backup set group through one record, m_GroupSet, which is handed
 * to the scheduler in place of a single set. Opening the dialog reads the group's task into the
 * record's trigger, and the trigger panel exchanges that trigger with the controls. OK reads the
 * controls back and then creates or deletes the task, so nothing is changed in the scheduler
 * before that.
 */
#include "sets/ScheduleBackupSetGroupDlg.h"

#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/CommCtrl.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/SetPageHelpers.h"

namespace {
constexpr int kNotScheduledText = 1333;
constexpr TCHAR kOwnBlock[] = _T("ScheduleBackupSetGroupDlg");
}  // namespace

CScheduleBackupSetGroupDlg::CScheduleBackupSetGroupDlg(const CString& group, CWnd* parent)
    : CDialog(IDD, parent), m_strGroup(group) {
  // The record carries the group's name and an empty description into every scheduler call made
  // here.
  m_GroupSet.m_strDescription.Empty();
  m_GroupSet.m_strGroupName = KString(static_cast<const TCHAR*>(group));
}

CScheduleBackupSetGroupDlg::~CScheduleBackupSetGroupDlg() = default;

const MessageMap* CScheduleBackupSetGroupDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CScheduleBackupSetGroupDlg>(CDialog::GetMessageMap())
          .Control(CBN_SELCHANGE, IDC_SCHED_KIND, &CScheduleBackupSetGroupDlg::OnTriggerKindChanged)
          .Notify(UDN_DELTAPOS, IDC_SCHED_HOUR_SPIN, &CScheduleBackupSetGroupDlg::OnHourSpin);
  return &map;
}

BOOL CScheduleBackupSetGroupDlg::OnInitDialog() {
  if (g_pLangManager) g_pLangManager->TranslateDialog(m_hWnd, kOwnBlock, &m_ToolTip);
  m_Text.SubclassDlgItem(IDC_GROUP_SCHED_TEXT, this);
  // The name is made HTML-safe before it is put into the message, since a name such as "R&D"
  // contains a character with a meaning in markup.
  if (g_pLangManager)
    m_Text.SetWindowText(CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(
        IDS_GROUP_SCHEDULE_TEXT, static_cast<const TCHAR*>(MakeHtmlSafeText(m_GroupSet.m_strGroupName))))));
  // The panel must be tied to the record before UpdateData below, which reaches the controls
  // through it.
  m_TriggerPanel.PlaceControls(this, &m_GroupSet);
  CScheduleManagerAPI scheduler;
  // No task yet: the trigger is off, and the controls offer the record's
  // own kind and time for a first one.
  if (!scheduler.GetTriggerInfo(&m_GroupSet, m_GroupSet.m_Trigger)) m_GroupSet.m_Trigger.Off();
  // Runs after the trigger is read or switched off; any earlier, the controls would not show the
  // group's actual state.
  UpdateData(FALSE);
  return TRUE;
}

void CScheduleBackupSetGroupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  m_TriggerPanel.DataExchange(dx);
}

void CScheduleBackupSetGroupDlg::OnTriggerKindChanged() { m_TriggerPanel.UpdateForTriggerType(); }

// UDN_DELTAPOS comes before the spin moves; a result of 0 lets the move go on, while the hour
// field is adjusted here by the step.
void CScheduleBackupSetGroupDlg::OnHourSpin(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
  if (CWnd* edit = GetDlgItem(IDC_SCHED_HOUR)) AdjustHourSpin(edit, change->iDelta);
  *result = 0;
}

void CScheduleBackupSetGroupDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  CScheduleManagerAPI scheduler;
  // A trigger that is on makes the task anew, one that is off removes it. Either failure returns
  // before EndDialog, so the dialog stays open with the user's entries.
  if (m_GroupSet.m_Trigger.IsOn()) {
    // The new task replaces the old one in one change of the table: when it
    // cannot be made, the group keeps the schedule it had.
    if (!scheduler.CreateNewTask(&m_GroupSet, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr)) {
      ShowInfoMessage(kNotScheduledText, MB_OK);
      return;
    }
  } else if (!scheduler.DeleteTask(&m_GroupSet, nullptr)) {
    ShowInfoMessage(IDS_GROUP_SCHEDULE_NOT_REMOVED, MB_OK);
    return;
  }
  EndDialog(IDOK);
}
