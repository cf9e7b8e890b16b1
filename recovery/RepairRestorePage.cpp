#include "recovery/RepairRestorePage.h"

#include "engine/base/BackupFileNames.h"
#include "engine/rescue/BackupRestoreConfiguration.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/HTMLMessageBox.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/win32/FileSystem.h"
#include "sets/SetSchedules.h"
#include "sets/WAImportDlg.h"
#include "util/CaseTables.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/ShellFolders.h"
#include "util/TempFileName.h"
#include "recovery/RepairWizardPicture.h"

namespace {

constexpr int kRestoreNextText = 2741;
constexpr int kRestoreNothingTicked = 2779;
constexpr int kRestoreQuestion = 2208;
constexpr int kRestoreNoSafetyCopy = 2754;
constexpr int kRestored = 2209;

// The schedules of the sets there are now, written again as saving a set
// writes them (a restored set keeps its schedule, but a fresh home has no
// task of it): the paragraphs of the last message that say which sets are
// scheduled again and which are not, and why.
KString ScheduleRestoredSets() {
  if (!g_pLangManager) return KString();
  KString scheduled, unscheduled;
  auto add = [](KString& list, const KString& line) { list += (list.IsEmpty() ? KString() : KString(_T("<BR>"))) + line; };
  for (const CSetSchedules::CState& state : CSetSchedules::WriteAgain()) {
    const KString name = MakeHtmlSafeText(state.Set);
    if (state.State == CSetSchedules::SCHEDULED) {
      KString when;
      if (state.NextRun > 0 && KDateUtil::TimeToString(state.NextRun, when))
        add(scheduled, g_pLangManager->GetMessage(IDS_REPAIR_SET_NEXT_RUN, static_cast<const TCHAR*>(name),
                                                  static_cast<const TCHAR*>(MakeHtmlSafeText(when))));
      else
        add(scheduled, name);  // its runs are stopped: no next one
    } else if (state.State == CSetSchedules::NO_SCHEDULE) {
      add(unscheduled, g_pLangManager->GetMessage(IDS_REPAIR_SET_NO_SCHEDULE, static_cast<const TCHAR*>(name)));
    } else {
      add(unscheduled, g_pLangManager->GetMessage(IDS_REPAIR_SET_NOT_WRITTEN, static_cast<const TCHAR*>(name),
                                                  static_cast<const TCHAR*>(MakeHtmlSafeText(state.Why))));
    }
  }
  KString html;
  if (!scheduled.IsEmpty()) {
    html += g_pLangManager->GetMessage(IDS_REPAIR_SETS_SCHEDULED, static_cast<const TCHAR*>(scheduled));
    if (!CWindowsScheduleAPI::IsDaemonRunning())
      html += g_pLangManager->GetMessage(IDS_REPAIR_SCHEDULES_WAIT_FOR_CRON,
                                         static_cast<const TCHAR*>(MakeHtmlSafeText(CWindowsScheduleAPI::GetCronStartCommand())));
  }
  if (!unscheduled.IsEmpty()) html += g_pLangManager->GetMessage(IDS_REPAIR_SETS_NOT_SCHEDULED, static_cast<const TCHAR*>(unscheduled));
  return html;
}

BOOL EndsWithPgp(const KString& path) {
  return path.GetLength() >= 4 && CompareStringsNoCase(path.Right(4), _T(".pgp")) == 0;
}

}  // namespace

CRepairRestorePage::CRepairRestorePage(UINT templateId) : CPropertyPage(templateId), m_nTemplate(templateId) {
  m_psp.dwFlags |= PSP_HASHELP;
}

void CRepairRestorePage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_RESTORE_HEADER, m_Header);
  DDX_Check(dx, IDC_REPAIR_RESTORE_SETS, m_bImportSets);
  DDX_Check(dx, IDC_REPAIR_RESTORE_SETTINGS, m_bRestoreSettings);
  DDX_Check(dx, IDC_REPAIR_RESTORE_KEYS, m_bRestoreKeys);
}

BOOL CRepairRestorePage::OnSetActive() {
  ShowRepairWizardPicture(this);
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  if (g_pLangManager)
    if (CLangIdentInfo* item = g_pLangManager->FindKeyInNamedBlock(GetLangBlock(), _T("2176")))
      m_Header.SetWindowText(CString(static_cast<const TCHAR*>(item->m_strValue)));
  BOOL hasConfiguration = !m_strConfigFile.IsEmpty() && IsFileExist(m_strConfigFile);
  if (!hasConfiguration) m_strConfigFile.Empty();
  if (!m_strSetsFile.IsEmpty() && !IsFileExist(m_strSetsFile)) m_strSetsFile.Empty();
  // An enciphered sets file alone is the archive page's.
  if (!hasConfiguration && EndsWithPgp(m_strSetsFile)) return FALSE;
  // A sets file handed over as the configuration: its name tells. Only the
  // file's own name counts, not a folder on its way.
  if (hasConfiguration) {
    const KString name = GetShortFileName(m_strConfigFile);
    const int dot = name.Find(TCHAR('.'));
    const KString extension = dot >= 0 ? name.Mid(dot) : KString();
    if (extension.Left(4) == _T(".zip") || extension.Left(4) == _T(".dat")) {
      m_strSetsFile = m_strConfigFile;
      m_strConfigFile.Empty();
      hasConfiguration = FALSE;
    }
  }
  if (CPropertySheet* sheet = GetSheet()) {
    if (EndsWithPgp(m_strSetsFile)) {
      sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
      SetDlgItemText(IDC_REPAIR_RESTORE_STATUS, CString(static_cast<const TCHAR*>(GetLangText(kRestoreNextText))));
    } else {
      sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
      SetDlgItemText(IDC_REPAIR_RESTORE_STATUS, CString());
    }
  }
  m_bImportSets = IsFileExist(CBackupFileNames::GetSetDB()) ? 0 : 1;
  // The boxes stay as the sheet or the user left them: what the file holds
  // is told by the line under them, for each box left unticked. A damaged
  // file holds nothing, and the restore says why.
  m_bHoldsSettings = m_bHoldsKeys = FALSE;
  if (!hasConfiguration) {
    m_bRestoreSettings = m_bRestoreKeys = 0;
  } else {
    BOOL sets = FALSE;
    CBackupRestoreConfiguration().ReadHeldParts(m_strConfigFile, m_bHoldsSettings, m_bHoldsKeys, sets);
  }
  for (int id : {IDC_REPAIR_RESTORE_SETTINGS, IDC_REPAIR_RESTORE_KEYS})
    if (CWnd* box = GetDlgItem(id)) box->EnableWindow(hasConfiguration);
  UpdateData(FALSE);
  ShowUntickedNote();
  return CPropertyPage::OnSetActive();
}

const MessageMap* CRepairRestorePage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRepairRestorePage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_REPAIR_RESTORE_KEYS, &CRepairRestorePage::ShowUntickedNote)
                                    .Command(IDC_REPAIR_RESTORE_SETTINGS, &CRepairRestorePage::ShowUntickedNote);
  return &map;
}

void CRepairRestorePage::ShowUntickedNote() {
  // The line under the boxes says what an unticked box leaves behind. An
  // enciphered sets file's line stays as it is.
  if (EndsWithPgp(m_strSetsFile)) return;
  UpdateData(TRUE);
  KString note;
  if (!m_strConfigFile.IsEmpty()) {
    if (!m_bRestoreKeys && m_bHoldsKeys) note += GetLangText(IDS_REPAIR_UNTICKED_KEYS);
    if (!m_bRestoreSettings && m_bHoldsSettings)
      note += (note.IsEmpty() ? KString() : KString(_T(" "))) + GetLangText(IDS_REPAIR_UNTICKED_SETTINGS);
  }
  SetDlgItemText(IDC_REPAIR_RESTORE_STATUS, CString(static_cast<const TCHAR*>(note)));
}

LRESULT CRepairRestorePage::OnWizardNext() {
  CBackupRestoreConfiguration configuration;
  UpdateData(TRUE);
  if (!m_bImportSets && !m_bRestoreSettings && !m_bRestoreKeys) {
    ShowInfoMessage(kRestoreNothingTicked, MB_OK);
    return -1;
  }
  m_strSafetyCopy.Empty();
  if (!m_strConfigFile.IsEmpty() && AskQuestion(kRestoreQuestion, MB_YESNO) == IDYES) {
    // What is there now is saved before anything is overwritten.
    KString safety = GenerateTempFileName(nullptr);
    BOOL saved = FALSE;
    {
      CScopedWaitCursor wait(this);
      saved = !safety.IsEmpty() && configuration.Save(safety);
    }
    if (!saved && AskQuestion(kRestoreNoSafetyCopy, MB_YESNO | MB_DEFBUTTON2) == IDNO) {
      if (!safety.IsEmpty()) RemoveFile(safety);
      return -1;
    }
    int result = 0;
    const bool setsRestored = m_bImportSets && m_strSetsFile.IsEmpty();
    {
      CScopedWaitCursor wait(this);
      result = configuration.Restore(m_strConfigFile, m_bRestoreSettings, m_bRestoreKeys, setsRestored ? 1 : 0);
    }
    if (result) {
      KString text = GetLangText(result);
      if (!configuration.GetLastErrorText().IsEmpty()) text += KString(_T("\r\n\r\n")) + configuration.GetLastErrorText();
      AfxMessageBox(text, MB_ICONINFORMATION, 0);
      if (!safety.IsEmpty()) RemoveFile(safety);
    } else {
      if (saved) {
        // The documents folder, or the home folder where there is none; a
        // copy that finds neither stays where it was made.
        KString folder = GetPathOfSpecialFolder(nullptr, CSIDL_PERSONAL);
        if (folder.IsEmpty() || !IsExistingFolder(folder)) folder = GetPathOfSpecialFolder(nullptr, CSIDL_PROFILE);
        // The file goes into the folder, not beside it.
        if (!folder.IsEmpty()) folder.CheckCorrectPath();
        const KString kept = CBackupRestoreConfiguration::MakeRepairFileName(folder);
        if (!folder.IsEmpty() && CopyFileW(safety, kept, FALSE)) {
          RemoveFile(safety);
          safety = kept;
        }
        m_strSafetyCopy = safety;
      }
      // Where the configuration before went, or that none was kept.
      KString html = m_strSafetyCopy.IsEmpty() ? GetLangText(IDS_REPAIR_RESTORED_NOTHING_KEPT)
                                               : GetLangText(kRestored, m_strSafetyCopy);
      if (setsRestored) html += ScheduleRestoredSets();
      CHTMLMessageBox box(html, MB_ICONINFORMATION | MB_OK);
      box.DoModal();
    }
  }
  if (!m_strConfigFile.IsEmpty()) RemoveFile(m_strConfigFile);
  if (m_bImportSets) return 0;
  if (CPropertySheet* sheet = GetSheet()) sheet->EndDialog(IDOK);
  return -1;
}

BOOL CRepairRestorePage::OnWizardFinish() {
  if (OnWizardNext() == -1) return FALSE;
  if (m_bImportSets && !m_strSetsFile.IsEmpty()) {
    CWAImportDlg import(m_strSetsFile);
    const INT_PTR imported = import.DoModal();
    // The temporary copy has served.
    RemoveFile(m_strSetsFile);
    if (imported == IDOK) {
      const KString schedules = ScheduleRestoredSets();
      if (!schedules.IsEmpty()) {
        CHTMLMessageBox box(schedules, MB_ICONINFORMATION | MB_OK);
        box.DoModal();
      }
    }
  }
  return TRUE;
}
