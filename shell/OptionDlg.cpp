/*
 * Moves the user's options between the program's registry key and the controls of the page. The
 * constructor loads the stored values into members, DoDataExchange carries these to and from the
 * controls, and OnApply writes them back to the key. The mail address takes another path: it is
 * exchanged straight with the configuration record. The scheduler button stands outside this cycle
 * and acts at once, whether or not the page is applied afterwards.
 */
#include "shell/OptionDlg.h"

#include "engine/base/BackupSettingNames.h"
#include "engine/base/ReserveState.h"
#include "gui/AdviserWnd.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/SchedulerCheck.h"
#include "shell/LanguageChoice.h"
#include "shell/StartupHousekeeping.h"
#include "util/CaseTables.h"

namespace {

constexpr int kSchedulerNoteText = 2905;
constexpr int kNoSchedulerText = 3023;
constexpr int kStartSchedulerText = 3027;
constexpr int kStopSchedulerText = 3028;
constexpr int kStopSchedulerQuestion = 3029;
constexpr int kLanguageNextStartText = 1900;
constexpr TCHAR kDefaultLanguage[] = _T("ENGLISH.lng");

CString LangText(int number) {
  // Without a language manager the text is empty, so callers need no check of their own.
  return g_pLangManager ? CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(number))) : CString();
}

// The decimal number at the start of the text; 0 for anything else.
DWORD ParseLogSize(const CString& text) {
  DWORD value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    TCHAR ch = text[i];
    // Stops at the first character that is no digit: "250 MB" passes 2, 25 and 250 and gives 250,
    // while "-1" or a leading blank gives 0.
    if (ch < _T('0') || ch > _T('9')) break;
    value = value * 10 + static_cast<DWORD>(ch - _T('0'));
  }
  return value;
}

// These controls are only hidden, so their values still pass through the exchange and OnApply.
constexpr int kConsoleHidden[] = {IDC_OPTION_SEPARATE_PROCESS, IDC_OPTION_LOG_SIZE_LABEL,  IDC_OPTION_LOG_SIZE_UNIT,
                                  IDC_OPTION_MAX_LOG_SIZE,     IDC_OPTION_LANGUAGE_NOTE,   IDC_OPTION_LANGUAGE_LABEL,
                                  IDC_OPTION_LANGUAGE};

}  // namespace

COptionDlg::COptionDlg(CConfigurationInfo* config) : CBaseSettingsPage(config, IDD) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  m_bSeparateProcess = key.GetIntOrDefault(CBackupSettingNames::SEPARATE_BACKUP_KEY, 0);
  // The option is kept as text, not as a number: only this one value ticks the box, and a missing
  // or different one leaves it clear. OnApply writes the same text, or an empty one for off.
  m_bRepairAutoSave =
      key.GetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY) == CBackupSettingNames::REPAIR_AUTO_BACKUP ? 1 : 0;
  // Read as text first, then as a number. The default of -1 tells a missing number from a stored
  // 0.
  m_strMaxLogSize = static_cast<const TCHAR*>(key.GetStringValue(CBackupSettingNames::MAX_LOG_SIZE_KEY));
  if (m_strMaxLogSize.IsEmpty()) {
    // The engine writes the limit as a number.
    int size = key.GetIntOrDefault(CBackupSettingNames::MAX_LOG_SIZE_KEY, -1);
    if (size >= 0) {
      KString text;
      text.Format(_T("%d"), size);
      m_strMaxLogSize = static_cast<const TCHAR*>(text);
    }
  }
  // Nothing stored is the engine's 0, no limit: the box shows the value in
  // force beside its unit rather than an empty field.
  if (m_strMaxLogSize.IsEmpty()) m_strMaxLogSize = _T("0");
  // Kept to compare against in OnApply, which tells from it whether the language was changed.
  m_strLanguageFile = GetStoredLanguageFileName();
}

const MessageMap* COptionDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<COptionDlg>(CBaseSettingsPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_OPTION_SCHEDULER, &COptionDlg::OnSchedulerStartStop);
  return &map;
}

void COptionDlg::DoDataExchange(CDataExchange* dx) {
  CBaseSettingsPage::DoDataExchange(dx);
  // Ties the combo box object to its control, which FillLanguageCombo needs. The selection itself
  // is not exchanged; OnApply reads it.
  DDX_Control(dx, IDC_OPTION_LANGUAGE, m_Language);
  DDX_Check(dx, IDC_OPTION_SEPARATE_PROCESS, m_bSeparateProcess);
  DDX_Check(dx, IDC_OPTION_REPAIR_AUTO_SAVE, m_bRepairAutoSave);
  DDX_Text(dx, IDC_OPTION_MAX_LOG_SIZE, m_strMaxLogSize);
  // Where notices of runs are mailed (empty: none); the mail page holds the
  // account they go through.
  if (auto* config = static_cast<CConfigurationInfo*>(m_pRecord)) {
    // The record holds another string type, so a local copy is exchanged. Trimming on the way back
    // turns an entry of blanks into the empty address that means no mail.
    CString address(static_cast<const TCHAR*>(config->m_strMailAddress));
    DDX_Text(dx, IDC_OPTION_MAIL_ADDRESS, address);
    if (dx->m_bSaveAndValidate) {
      address.Trim();
      config->m_strMailAddress = address.GetString();
    }
  }
}

BOOL COptionDlg::OnInitDialog() {
  CBaseSettingsPage::OnInitDialog();
  SetDlgItemText(IDC_OPTION_NOTE, LangText(kSchedulerNoteText));
  if (CReserveState::IsNetworkAdminMode())
    for (int id : kConsoleHidden)
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
  FillLanguageCombo(m_Language, m_strLanguageFile);
  // The same check as at the program's start: the scheduler may have
  // stopped, or scheduled runs failed, since then. The button's text
  // follows, as the check may have started it.
  CheckSchedulerState();
  UpdateSchedulerButton();
  return TRUE;
}

BOOL COptionDlg::OnSetActive() {
  CAdviserWnd::ShowAdvice(g_pAdviser, 0, FALSE);
  return CBaseSettingsPage::OnSetActive();
}

void COptionDlg::FillLanguageCombo(CComboBox& combo, const TCHAR* current) {
  const KStringArray titles = ListLanguageTitles(TRUE);
  const KString currentName = MakeLanguageFileName(current);
  combo.ResetContent();
  int selected = -1;
  for (int i = 0; i < titles.GetSize(); ++i) {
    int index = combo.AddString(CString(static_cast<const TCHAR*>(titles[i])));
    // Titles and the current name both go through MakeLanguageFileName, so they compare as file
    // names and without regard to case. The first match wins.
    if (selected < 0 && CompareStringsNoCase(MakeLanguageFileName(titles[i]), currentName) == 0) selected = index;
  }
  // With an empty list there is no entry 0 to select; OnApply then finds no selection and takes
  // the default language.
  combo.SetCurSel(selected >= 0 ? selected : 0);
}

void COptionDlg::UpdateSchedulerButton() {
  CScheduleManagerAPI scheduler;
  SetDlgItemText(IDC_OPTION_SCHEDULER, LangText(scheduler.IsActivated() ? kStopSchedulerText : kStartSchedulerText));
}

void COptionDlg::OnSchedulerStartStop() {
  CScheduleManagerAPI scheduler;
  // The state is asked afresh at the click. A stopped scheduler is restarted if it is available,
  // and only a successful restart clears the flag in the branding record; a running one is stopped
  // only after a Yes.
  if (!scheduler.IsActivated()) {
    if (!scheduler.IsAvailable())
      ShowMessage(kNoSchedulerText, MB_ICONINFORMATION);
    else if (scheduler.Restart() && g_pOEMInfo)
      g_pOEMInfo->SCHEDULER_UNAVAILABLE = 0;
  } else if (AskQuestion(kStopSchedulerQuestion, MB_YESNO) == IDYES) {
    scheduler.Stop();
  }
  // Runs after every branch, so the caption shows the real state even when a restart failed or the
  // question was answered with No.
  UpdateSchedulerButton();
}

BOOL COptionDlg::OnApply() {
  // A page without a window has no controls to read, so the stored values are left untouched.
  if (!GetSafeHwnd()) return CBaseSettingsPage::OnApply();
  const int selection = m_Language.GetCurSel();
  UpdateData(TRUE);

  CProgramRegistryKey key(HKEY_CURRENT_USER);
  key.SetIntValue(CBackupSettingNames::SEPARATE_BACKUP_KEY, m_bSeparateProcess ? 1 : 0);
  key.SetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY,
                     m_bRepairAutoSave ? CBackupSettingNames::REPAIR_AUTO_BACKUP : _T(""));
  // Written as a number, which the constructor picks up by its second, numeric read.
  key.SetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, ParseLogSize(m_strMaxLogSize));
  RemoveShellNamespaceEntry();

  KString name;
  if (selection >= 0) {
    // The list shows titles, so the file name is built by adding the extension: "GERMAN" becomes
    // "GERMAN.lng".
    CString text;
    m_Language.GetLBText(selection, text);
    if (!text.IsEmpty()) name = KString(text.GetString()) + _T(".lng");
  }
  if (name.IsEmpty()) name = kDefaultLanguage;
  // The console edits another computer's settings: its hidden language
  // choice is written back as it was.
  if (CReserveState::IsNetworkAdminMode()) name = m_strLanguageFile;
  // In the console the name was just set back to the stored one, so the notice cannot appear
  // there.
  if (CompareStringsNoCase(name, m_strLanguageFile) != 0) ShowMessage(kLanguageNextStartText, MB_ICONINFORMATION);
  StoreLanguageFileName(name);
  // Remembering the new name keeps a second Apply from repeating the notice.
  m_strLanguageFile = name;
  return CBaseSettingsPage::OnApply();
}
