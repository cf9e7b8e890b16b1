/*
 * Runs a small main window around two set objects, each with its own counting workers. Opening it
 * loads the sets, fills the fields from them and starts the workers and a one-second timer that
 * redraws the counts until both sets are done. The fields have the sets themselves as their
 * target, through DoDataExchange. ValidateAndSave stands before each run and before closing with
 * OK: it stops the workers, reads the fields, checks the password and stores both sets.
 */
#include "shell/QdMainDlg.h"

#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/keys/ReserveCrypt.h"
#include "gui/AdviserWnd.h"
#include "gui/CountText.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/WebBrowserHelpers.h"
#include "runs/SetRunOperations.h"
#include "runs/ShowViewObjectDlg.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/SetOperations.h"
#include "util/FileUtil.h"

namespace {

constexpr int kRunQuestion = 28027;
constexpr int kPasswordMismatchText = 931;
constexpr int kPasswordTooShortText = 932;
constexpr int kSetNotSavedText = 51;
constexpr int kSetNameUsedText = 50;
constexpr int kNoSendingStorageText = 3465;
constexpr int kFirstSetTitleText = 3459;
constexpr int kSecondSetTitleText = 3460;
constexpr int kCaptionText = 3463;
constexpr int kMinPasswordLength = 6;
constexpr WPARAM kBigIcon = 1;
constexpr int kDaysLabelText = 3457;
constexpr int kHourLabelText = 3458;

// The order counts: ShowSetRows treats the first three as the days row and the rest as the hour
// row, each as label, field and unit.
constexpr int kFirstRows[6] = {IDC_QD_DAYS_LABEL1, IDC_QD_DAYS1, IDC_QD_DAYS_UNIT1,
                               IDC_QD_HOUR_LABEL1, IDC_QD_HOUR1, IDC_QD_HOUR_UNIT1};
constexpr int kSecondRows[6] = {IDC_QD_DAYS_LABEL2, IDC_QD_DAYS2, IDC_QD_DAYS_UNIT2,
                                IDC_QD_HOUR_LABEL2, IDC_QD_HOUR2, IDC_QD_HOUR_UNIT2};

CString ToCString(const KString& text) { return CString(static_cast<const TCHAR*>(text)); }

void SetControlText(CWnd* dialog, int id, const KString& text) {
  if (CWnd* control = dialog->GetDlgItem(id)) control->SetWindowText(text);
}

}  // namespace

CQdMainDlg::CQdMainDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CQdMainDlg::~CQdMainDlg() {
  StopStatistics();
  // The global pointer is cleared only while it still points to this dialog's adviser, so one set
  // by another window survives. After OnDestroy the own pointer is null and nothing is left to do
  // here.
  if (m_pOwnAdviser && g_pAdviser == m_pOwnAdviser) g_pAdviser = nullptr;
  delete m_pOwnAdviser;
}

const MessageMap* CQdMainDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CQdMainDlg>(CDialog::GetMessageMap())
                                    .On(WM_TIMER, &CQdMainDlg::OnTimer)
                                    .On(WM_DESTROY, &CQdMainDlg::OnDestroy)
                                    .Command(IDC_QD_RUN1, &CQdMainDlg::OnRunFirst)
                                    .Command(IDC_QD_RUN2, &CQdMainDlg::OnRunSecond)
                                    .Command(IDC_QD_EDIT1, &CQdMainDlg::OnEditFirst)
                                    .Command(IDC_QD_EDIT2, &CQdMainDlg::OnEditSecond)
                                    .Command(IDC_QD_LOG1, &CQdMainDlg::OnLogFirst)
                                    .Command(IDC_QD_LOG2, &CQdMainDlg::OnLogSecond)
                                    .Command(IDC_QD_RESTORE1, &CQdMainDlg::OnRestoreFirst)
                                    .Command(IDC_QD_RESTORE2, &CQdMainDlg::OnRestoreSecond)
                                    .Control(EN_CHANGE, IDC_QD_DAYS1, &CQdMainDlg::OnFirstDaysTyped)
                                    .Control(EN_CHANGE, IDC_QD_DAYS2, &CQdMainDlg::OnSecondDaysTyped);
  return &map;
}

void CQdMainDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Both fields are filled from the first set, as the two sets share one password.
  if (!dx->m_bSaveAndValidate) m_strPassword = m_strPassword2 = ToCString(m_FirstSet.m_Set.m_strPassword);
  DDX_Control(dx, IDC_QD_SECTION3, m_Section3);
  DDX_Control(dx, IDC_QD_HEADER2, m_SecondHeader);
  DDX_Control(dx, IDC_QD_HEADER1, m_FirstHeader);
  DDX_Text(dx, IDC_QD_PASSWORD, m_strPassword);
  DDX_Text(dx, IDC_QD_PASSWORD2, m_strPassword2);
  // A number out of range is refused before it reaches a set (a day count
  // below zero or an hour of 30 would be saved as it stands otherwise).
  struct Row {
    int id;
    int* value;
    int max;
  } rows[] = {{IDC_QD_DAYS1, &m_FirstSet.m_Set.m_nDaysToKeep, kMaxDaysToKeep},
              {IDC_QD_HOUR1, &m_FirstSet.m_Set.m_Trigger.m_nHour, kMaxHour},
              {IDC_QD_DAYS2, &m_SecondSet.m_Set.m_nDaysToKeep, kMaxDaysToKeep},
              {IDC_QD_HOUR2, &m_SecondSet.m_Set.m_Trigger.m_nHour, kMaxHour}};
  for (const Row& row : rows) {
    if (!dx->m_bSaveAndValidate) {
      DDX_Text(dx, row.id, *row.value);
      continue;
    }
    // The number goes into a local first, since a failed range check leaves the exchange before
    // the assignment. An hour of 24 thus leaves that set's hour as it was, though rows ahead of it
    // are already stored.
    int value = 0;
    DDX_Text(dx, row.id, value);
    DDV_MinMaxInt(dx, value, 0, row.max);
    *row.value = value;
  }
  // The first field goes into both sets here; whether the two fields agree is tested by
  // ValidateAndSave after the exchange.
  if (dx->m_bSaveAndValidate) {
    const KString password = static_cast<const TCHAR*>(m_strPassword);
    m_FirstSet.m_Set.m_strPassword = password;
    m_SecondSet.m_Set.m_strPassword = password;
  }
}

BOOL CQdMainDlg::OnInitDialog() {
  CDirInfoScheduleManagerAPI::isDisableSavedPasswords = 1;
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, kBigIcon, reinterpret_cast<LPARAM>(GetMainIcon()));
  KString caption;
  // The temporary strings live until the end of the whole statement, so their pointers hold during
  // Format.
  caption.Format(_T("%s %s: %s"), static_cast<const TCHAR*>(GetProgramName()),
                 static_cast<const TCHAR*>(g_pLangManager ? g_pLangManager->GetVersionText() : KString()),
                 static_cast<const TCHAR*>(GetLangText(kCaptionText)));
  SetWindowText(caption);

  const struct {
    int id;
    int text;
  } buttons[] = {{IDC_QD_RUN1, IDS_QD_RUN_SET}, {IDC_QD_RUN2, IDS_QD_RUN_SET}, {IDC_QD_EDIT1, 3464}, {IDC_QD_EDIT2, 3464},
                 {IDC_QD_LOG1, 2215},    {IDC_QD_LOG2, 2215}, {IDC_QD_RESTORE1, 17}, {IDC_QD_RESTORE2, 17},
                 {IDOK, 2452},           {IDCANCEL, 472}};
  for (const auto& button : buttons) SetControlText(this, button.id, GetLangText(button.text));

  delete m_pOwnAdviser;
  // The global pointer serves the rest of the program, while the member records what this dialog
  // has to free.
  g_pAdviser = m_pOwnAdviser = new CAdviserWnd(this);
  CAdviserWnd::LoadAdviceFolder(g_pAdviser);
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);

  RefreshDisplay();
  LoadAutomaticSets();

  const int placeholders[2] = {IDC_QD_WEB1, IDC_QD_WEB2};
  for (unsigned i = 0; i < 2; ++i) {
    // A pane without a page of the branding would stay an empty box.
    if (!g_pOEMInfo || !g_pOEMInfo->HasAdviserUrl(i)) continue;
    // The index picks the placeholder as well as the page of the branding. A pane that could not
    // be made stays null, so users of GetWebPane must expect that.
    m_pWebPanes[i] = CreateBrowserControl(this, placeholders[i], static_cast<int>(i));
    if (m_pWebPanes[i]) OpenConfiguredWebPage(m_pWebPanes[i], i);
  }
  ShowWindow(SW_SHOW);

  // Only the first set is asked. EndDialog goes past OnOK, so nothing is validated or saved, and
  // neither workers nor timer have been started yet.
  if (!m_FirstSet.m_Set.IsNeedSend()) {
    ShowInfoMessage(kNoSendingStorageText, MB_OK);
    EndDialog(IDOK);
    return FALSE;
  }
  // The workers start only now, when LoadAutomaticSets has filled the sets they count for.
  m_FirstSet.Start();
  m_SecondSet.Start();
  SetTimer(kRefreshTimer, 1000);
  return TRUE;
}

void CQdMainDlg::LoadAutomaticSets() {
  // The numbers are defaults: "Documents" runs at 19:00 and keeps old versions 10 days, "Other
  // files" runs at 20:00 and keeps them 5 days.
  m_FirstSet.PrepareAutomaticSet(_T("Documents"), 19, 10);
  m_SecondSet.PrepareAutomaticSet(_T("Other files"), 20, 5);
  // The exchange during the base class's start came before the sets were loaded, so the fields are
  // filled again.
  UpdateData(FALSE);
  RefreshDisplay();
}

void CQdMainDlg::OnBeforeNavigate2(LPCTSTR, BOOL*) {}

void CQdMainDlg::OnOK() {
  // A refused field, a bad password or a failed save keeps the window open.
  if (ValidateAndSave()) CDialog::OnOK();
}

void CQdMainDlg::OnCancel() {
  // Saves nothing, but an earlier run from this window has already stored both sets.
  StopStatistics();
  CDialog::OnCancel();
}

void CQdMainDlg::OnDestroy() {
  // The timer goes first, so no further tick redraws a window that is being taken down.
  KillTimer(kRefreshTimer);
  StopStatistics();
  // The adviser is a window of this dialog and goes with it.
  if (m_pOwnAdviser && g_pAdviser == m_pOwnAdviser) g_pAdviser = nullptr;
  delete m_pOwnAdviser;
  // Set to null so that the destructor does not delete the adviser a second time.
  m_pOwnAdviser = nullptr;
  Default();
}

void CQdMainDlg::OnTimer(UINT_PTR id) {
  if (id == kRefreshTimer) {
    RefreshDisplay();
    // Checked after the redraw; once neither set is busy the timer ends, and only OnInitDialog
    // sets it.
    if (!m_FirstSet.IsBusy() && !m_SecondSet.IsBusy()) KillTimer(kRefreshTimer);
  }
  Default();
}

void CQdMainDlg::RunSet(CSetInfo& info) {
  // Saving comes before the question, so the changes stay stored even when the user then answers
  // Cancel.
  if (!ValidateAndSave()) return;
  const int answer = AskQuestion(kRunQuestion, MB_YESNOCANCEL);
  if (answer == IDCANCEL) return;
  RunBackup(answer == IDYES ? 1 : 0, &info.m_Set, TRUE);
}

void CQdMainDlg::EditSet(CSetInfo& info) {
  // Reads the fields first, so the wizard starts from what was typed and the refresh afterwards
  // does not put older values back. A number out of range stops here, before the wizard opens.
  if (!UpdateData(TRUE)) return;
  CBSRegularWizardFactory factory(&info.m_Set, 0, nullptr);
  factory.Run(1, 0);
  UpdateData(FALSE);
  RefreshDisplay();
}

void CQdMainDlg::ShowSetLog(CDirInfo& set) { ShowBackupLog(&set); }

void CQdMainDlg::OnLogFirst() { ShowSetLog(m_FirstSet.m_Set); }
void CQdMainDlg::OnLogSecond() { ShowSetLog(m_SecondSet.m_Set); }
void CQdMainDlg::OnRestoreFirst() { ShowBackedUpFiles(&m_FirstSet.m_Set); }
void CQdMainDlg::OnRestoreSecond() { ShowBackedUpFiles(&m_SecondSet.m_Set); }

BOOL CQdMainDlg::ValidateAndSave() {
  // The workers must be stopped before the exchange writes into the sets they count for.
  StopStatistics();
  if (!UpdateData(TRUE)) return FALSE;
  if (m_strPassword != m_strPassword2) {
    ShowInfoMessage(kPasswordMismatchText, MB_OK);
    return FALSE;
  }
  // An empty password is allowed and means none; one to five characters are refused, six pass.
  if (m_strPassword.GetLength() > 0 && m_strPassword.GetLength() < kMinPasswordLength) {
    ShowInfoMessage(kPasswordTooShortText, MB_OK);
    return FALSE;
  }
  // A password without a key of its own: the engine names that "default";
  // a named key the user never made would fail every run.
  const KString keyName =
      m_FirstSet.m_Set.m_strPassword.IsEmpty() ? KString() : KString(CReserveCrypt::PASSWORD_ONLY_KEY);
  m_FirstSet.m_Set.m_strKeyName = keyName;
  m_SecondSet.m_Set.m_strKeyName = keyName;
  BOOL saved = TRUE;
  // Both sets are tried even when the first fails, so each failure gets its own message and a set
  // that could be saved stays saved. The scheduler is restarted only when both succeeded.
  for (CSetInfo* info : {&m_FirstSet, &m_SecondSet}) {
    const int result = info->m_Set.Save();
    if (result != CDirInfo::SAVE_OK) {
      ShowInfoMessage(result == CDirInfo::SAVE_DESCRIPTION_USED ? kSetNameUsedText : kSetNotSavedText, MB_OK);
      saved = FALSE;
    }
  }
  if (!saved) return FALSE;
  RestartScheduler();
  return TRUE;
}

void CQdMainDlg::StopStatistics() {
  // Stopping can take a while, hence the wait cursor. Saving, cancelling, WM_DESTROY and the
  // destructor all come through here, so Stop must bear being called again with nothing running.
  CScopedWaitCursor wait(this);
  m_FirstSet.Stop();
  m_SecondSet.Stop();
}

KString CQdMainDlg::GetWizardPageText(const TCHAR* key, const TCHAR* fallback) {
  // The fallback covers a missing language manager and a missing key; a key found with an empty
  // value returns that empty text.
  if (g_pLangManager)
    if (CLangIdentInfo* record = g_pLangManager->FindKeyInNamedBlock(_T("BSWizardPage"), key))
      return record->m_strValue;
  return KString(fallback);
}

void CQdMainDlg::RefreshDisplay() {
  KString section;
  // This control shows HTML, so the language text is made safe for it; the password labels below
  // take plain text.
  section.Format(_T("<B>3. %s</B>"), static_cast<const TCHAR*>(MakeHtmlSafeText(GetWizardPageText(_T("14041"), _T("")))));
  SetControlText(this, IDC_QD_SECTION3, section);
  SetControlText(this, IDC_QD_PASSWORD_LABEL, GetWizardPageText(_T("14044"), _T("")));
  SetControlText(this, IDC_QD_PASSWORD2_LABEL, GetWizardPageText(_T("14046"), _T("")));
  RefreshSet(m_FirstSet, 1, kFirstSetTitleText, IDC_QD_HEADER1, kFirstRows);
  RefreshSet(m_SecondSet, 2, kSecondSetTitleText, IDC_QD_HEADER2, kSecondRows);
}

void CQdMainDlg::RefreshSet(CSetInfo& info, int number, int title, UINT header, const int rows[6]) {
  // Must come first, as it builds the information line used below. That line goes into the HTML
  // unchanged, while the title is escaped.
  info.UpdateInformation();
  KString text;
  text.Format(_T("<B>%u. %s</B><BR><FONT SIZE=1>%s</FONT>"), number,
              static_cast<const TCHAR*>(MakeHtmlSafeText(GetLangText(title))),
              static_cast<const TCHAR*>(info.m_strInformation));
  SetControlText(this, header, text);
  ShowSetRows(info, rows);
}

void CQdMainDlg::ShowSetRows(CSetInfo& info, const int ids[6]) {
  // The days row shows only while no number of versions is set, and the hour row only for trigger
  // code 0. A hidden row still takes part in the exchange.
  const int daysShow = info.m_Set.m_nVersionsToKeep == 0 ? SW_SHOW : SW_HIDE;
  const int hourShow = info.m_Set.m_Trigger.m_nTriggerCode == 0 ? SW_SHOW : SW_HIDE;
  for (int i = 0; i < 6; ++i)
    if (CWnd* control = GetDlgItem(ids[i])) control->ShowWindow(i < 3 ? daysShow : hourShow);
  SetControlText(this, ids[0], GetLangText(kDaysLabelText));
  SetControlText(this, ids[3], GetLangText(kHourLabelText));
  ShowDaysUnit(ids[1], ids[2]);
  SetControlText(this, ids[5], GetWizardPageText(_T("1043"), _T("hours")));
}

void CQdMainDlg::ShowDaysUnit(int field, int unit) {
  // Reads the field and not the set, so the unit follows each keystroke before anything is
  // exchanged.
  CString typed;
  if (CWnd* edit = GetDlgItem(field)) edit->GetWindowText(typed);
  KString number = static_cast<const TCHAR*>(typed);
  number.TrimLeft();
  number.TrimRight();
  const KString many = GetWizardPageText(_T("1108"), _T("days"));
  // Only the text "1", with blanks around it ignored, counts as one; "10", "01" and an empty field
  // are all passed as 0 and get the plural.
  const KString text = CountUnit(number == _T("1") ? 1 : 0, GetLangText(IDS_QD_ONE_DAY), many);
  CString shown;
  if (CWnd* label = GetDlgItem(unit)) label->GetWindowText(shown);
  // The timer shows the rows every second: an unchanged label is left alone.
  if (KString(static_cast<const TCHAR*>(shown)) != text) SetControlText(this, unit, text);
}

int CQdMainDlg::PickRandomHour(int first, int last) {
  // The remainder keeps the sign of a negative number, hence the added 24: -1 gives -1, then 23,
  // and stays 23, while 25 gives 1.
  first = ((first % 24) + 24) % 24;
  last = ((last % 24) + 24) % 24;
  // Equal bounds mean this one hour, not the whole day.
  if (first == last) return first;
  // Drawing until a value fits may never end for a window with no hour
  // strictly inside it (23 to 0): the hours of the window are counted and
  // one of them is taken instead.
  int hours[24];
  int count = 0;
  for (int hour = 0; hour < 24; ++hour) {
    // A window within one day includes both bounds: 9 to 12 offers 9, 10, 11 and 12. One across
    // midnight leaves both out: 22 to 2 offers 23, 0 and 1.
    const bool inside = first < last ? hour >= first && hour <= last : hour > first || hour < last;
    if (inside) hours[count++] = hour;
  }
  // For 23 to 0 no hour lies above 23 or below 0, so 23 is returned; this also keeps the remainder
  // below from dividing by zero.
  if (count == 0) return first;
  srand(static_cast<unsigned>(clock()));
  return hours[rand() % count];
}
