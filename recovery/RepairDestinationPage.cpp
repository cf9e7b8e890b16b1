/*
 * Saves the repair information to a folder or an FTP server, or fetches it from a server for a
 * restore; the shared way value picks the direction each time it is needed. Saving always goes
 * through a temporary file, which OnWizardNext makes, hands to StoreRepairFile and removes.
 * Fetching fills two temporary files, whose paths are handed to the restore page. Texts, buttons
 * and the place of the controls depend on the way too, so they are set anew at each activation.
 */
#include "recovery/RepairDestinationPage.h"

#include <memory>

#include "engine/base/BackupFileNames.h"
#include "engine/rescue/BackupRestoreConfiguration.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/storages/BackupStorageHolder.h"
#include "gui/AdviserWnd.h"
#include "gui/Globals.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/win32/FileSystem.h"
#include "recovery/RepairRestorePage.h"
#include "recovery/RepairWizardPicture.h"
#include "storage/FTPLogonDlg.h"
#include "platform/ui/WinApp.h"
#include "util/FileUtil.h"
#include "util/TempFileName.h"

namespace {

constexpr int kDestRestoreStatus = 2741;
constexpr int kDestNotSaved = 2743;
constexpr int kDestNoFolder = 2212;
constexpr int kDestNothingFetched = 2746;
constexpr int kDestNotSent = 2747;
constexpr int kDestCopying = 2750;
constexpr int kDestSaved = 2751;
constexpr int kDestSaving = 3122;

// One message box: the language text, an empty line, then the lines.
void ShowTextAndLines(int textNumber, const KStringArray& lines) {
  KString text = GetLangText(textNumber) + _T("\r\n\r\n");
  for (int i = 0; i < lines.GetSize(); ++i) text += lines[i] + _T("\r\n");
  AfxMessageBox(text, MB_ICONINFORMATION, 0);
}

}  // namespace

CRepairDestinationPage::CRepairDestinationPage(UINT templateId)
    : CPropertyPage(templateId), m_nTemplate(templateId) {
  m_psp.dwFlags |= PSP_HASHELP;
}

const MessageMap* CRepairDestinationPage::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CRepairDestinationPage>(CPropertyPage::GetMessageMap())
          .Control(BN_CLICKED, IDC_REPAIR_DEST_FOLDER_RADIO, &CRepairDestinationPage::UpdateControlTexts)
          .Control(BN_CLICKED, IDC_REPAIR_DEST_FTP_RADIO, &CRepairDestinationPage::UpdateControlTexts)
          .Control(BN_CLICKED, IDC_REPAIR_DEST_BROWSE, &CRepairDestinationPage::OnBrowse);
  return &map;
}

void CRepairDestinationPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_DEST_HEADER, m_Header);
  DDX_Control(dx, IDC_REPAIR_STATUS, m_Status);
  DDX_Radio(dx, IDC_REPAIR_DEST_FOLDER_RADIO, m_nChoice);
  DDX_KString(dx, IDC_REPAIR_DEST_FOLDER, m_strFolder);
}

BOOL CRepairDestinationPage::IsRestoreWay() const {
  // Without a way pointer the page acts as the saving one.
  return m_pWay && *m_pWay != 1;
}

void CRepairDestinationPage::UpdateStatusText() {
  m_Status.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(IsRestoreWay() ? kDestRestoreStatus : IDS_REPAIR_SAVE_STATUS))));
}

void CRepairDestinationPage::UpdateWizardButtons() {
  CPropertySheet* sheet = GetSheet();
  if (!sheet) return;
  // Saving ends the wizard here, so it shows Finish; restoring has pages to follow. Back is added
  // only when a page stands before this one.
  DWORD buttons = IsRestoreWay() ? PSWIZB_NEXT : PSWIZB_FINISH;
  if (sheet->GetPageIndex(this) > 0) buttons |= PSWIZB_BACK;
  sheet->SetWizardButtons(buttons);
}

void CRepairDestinationPage::UpdateControlTexts() {
  // Reads the radio buttons and the folder into the members, so anything set in the members
  // beforehand must already have been written to the dialog.
  UpdateData(TRUE);
  // Three consecutive texts serve each way: 2730 to 2732 for restoring, 2720 to 2722 for saving,
  // as group title, folder choice and FTP choice.
  const int first = IsRestoreWay() ? 2730 : 2720;
  SetDlgItemText(IDC_REPAIR_DEST_GROUP, CString(static_cast<const TCHAR*>(GetLangText(first))));
  SetDlgItemText(IDC_REPAIR_DEST_FOLDER_RADIO, CString(static_cast<const TCHAR*>(GetLangText(first + 1))));
  SetDlgItemText(IDC_REPAIR_DEST_FTP_RADIO, CString(static_cast<const TCHAR*>(GetLangText(first + 2))));
  UpdateWizardButtons();
}

BOOL CRepairDestinationPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  UpdateStatusText();
  // The folder starts empty at each visit. UpdateData(FALSE) below has to clear the field before
  // UpdateControlTexts runs, or that would read the old text back into the member.
  m_strFolder.Empty();
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  KString text;
  if (g_pLangManager)
    if (CLangIdentInfo* item = g_pLangManager->FindKeyInNamedBlock(GetLangBlock(), _T("2172"))) text = item->m_strValue;
  KString header;
  // Only the full layout puts the page's title in bold above the text.
  if (m_nTemplate == IDD_REPAIR_DESTINATION)
    header = KString(_T("<P><B>")) + KString(m_psp.pszTitle ? m_psp.pszTitle : _T("")) +
             _T("</B></P><P ALIGN=JUSTIFY>") + text;
  else
    header = KString(_T("<P ALIGN=JUSTIFY>")) + text;
  m_Header.SetWindowText(CString(static_cast<const TCHAR*>(header)));
  CAdviserWnd::ShowThinking(g_pAdviser);
  UpdateData(FALSE);
  UpdateControlTexts();
  const int show = IsRestoreWay() ? SW_HIDE : SW_SHOW;
  for (int id : {IDC_REPAIR_DEST_FOLDER, IDC_REPAIR_DEST_BROWSE})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show);
  PlaceBelowText(this, m_Header, {IDC_REPAIR_DEST_FOLDER_RADIO, IDC_REPAIR_DEST_BROWSE, IDC_REPAIR_DEST_FOLDER});
  // This comes after the other controls are placed, since it measures from where they ended up.
  PlaceSecondChoice();
  return CPropertyPage::OnSetActive();
}

void CRepairDestinationPage::PlaceSecondChoice() {
  // Under the folder's field where it shows, else right under the first
  // choice, as a pair of radio buttons stands (in dialog units).
  const bool field = !IsRestoreWay();
  CWnd* second = GetDlgItem(IDC_REPAIR_DEST_FTP_RADIO);
  CWnd* above = GetDlgItem(field ? IDC_REPAIR_DEST_FOLDER : IDC_REPAIR_DEST_FOLDER_RADIO);
  if (!second || !above) return;
  // The gap travels as the bottom of a rectangle because MapDialogRect converts rectangles from
  // dialog units to pixels.
  CRect space(0, 0, 0, field ? 6 : 5);
  MapDialogRect(&space);
  CRect top, place;
  above->GetWindowRect(&top);
  ScreenToClient(&top);
  second->GetWindowRect(&place);
  ScreenToClient(&place);
  // The button moves as a whole and keeps its size: with the upper control ending at 120, a gap of
  // 9 and the button's top at 100, it shifts by 29 to 129.
  place.OffsetRect(0, top.bottom + space.bottom - place.top);
  second->MoveWindow(&place, FALSE);
}

LRESULT CRepairDestinationPage::OnWizardBack() {
  CPropertySheet* sheet = GetSheet();
  // Back leads to the disk page only when that is the first page and this one the second;
  // otherwise it leads to the way page. The template pointer holds the dialog's number, so it can
  // be compared as an integer.
  return sheet && sheet->GetPageIndex(this) == 1 && sheet->GetPage(0) &&
                 reinterpret_cast<uintptr_t>(sheet->GetPage(0)->m_psp.pszTemplate) == IDD_REPAIR_DISK
             ? IDD_REPAIR_DISK
             : IDD_REPAIR_WAY;
}

// The saving way returns -1 from OnWizardNext even after success, because it has closed the sheet
// itself by then. FALSE from here is therefore no sign of failure.
BOOL CRepairDestinationPage::OnWizardFinish() { return OnWizardNext() != -1; }

LRESULT CRepairDestinationPage::OnWizardNext() {
  UpdateData(TRUE);
  if (IsRestoreWay()) {
    // 0 goes on to the page that follows in order; the folder is dealt with there.
    if (m_nChoice == 0) return 0;
    if (!DownloadRepairFiles()) return -1;
    // A fetch can succeed and still leave both paths empty, when the server gave only empty files.
    if (!m_pRestorePage || (m_pRestorePage->m_strConfigFile.IsEmpty() && m_pRestorePage->m_strSetsFile.IsEmpty())) {
      ShowInfoMessage(kDestNothingFetched, MB_OK);
      return -1;
    }
    // Jumps straight to the restore page, as its files are already set.
    return m_pRestorePage->GetTemplateId();
  }

  KString temp;
  CBackupRestoreConfiguration configuration;
  BOOL saved = FALSE;
  {
    CScopedWaitCursor wait(this);
    m_Status.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(kDestSaving))));
    temp = GenerateTempFileName(nullptr);
    // Save is not tried without a temporary name. From here on, each way out of this method has to
    // remove the file.
    saved = !temp.IsEmpty() && configuration.Save(temp);
    UpdateStatusText();
  }
  if (!saved) {
    KStringArray reason;
    reason.Add(configuration.GetLastErrorText());
    ShowTextAndLines(kDestNotSaved, reason);
    if (!temp.IsEmpty()) RemoveFile(temp);
    return -1;
  }
  if (m_nChoice == 0 && m_strFolder.IsEmpty()) {
    RemoveFile(temp);
    ShowInfoMessage(kDestNoFolder, MB_OK);
    return -1;
  }
  int stored = 0;
  {
    CScopedWaitCursor wait(this);
    stored = StoreRepairFile(temp);
    // The temporary file goes whether or not it was stored; a new attempt makes a fresh one.
    RemoveFile(temp);
    UpdateStatusText();
  }
  // StoreRepairFile has already told the reason, so the page just stays.
  if (!stored) return -1;
  ShowMessage(kDestSaved, MB_ICONINFORMATION);
  // Recorded only once the file has reached its place.
  CProgramRegistryKey(HKEY_CURRENT_USER).SetIntValue(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 1);
  if (CPropertySheet* sheet = GetSheet()) sheet->EndDialog(IDOK);
  return -1;
}

void CRepairDestinationPage::OnBrowse() {
  BrowseForFolderWithTitle(this, IDS_REPAIR_BROWSE_TITLE, IDC_REPAIR_DEST_FOLDER);
  // Takes in the folder that browsing put into the field; without this, UpdateData(FALSE) below
  // would write the old folder over it. Browsing also selects the folder choice.
  UpdateData(TRUE);
  m_nChoice = 0;
  UpdateData(FALSE);
  UpdateControlTexts();
}

int CRepairDestinationPage::CopyRepairFile(const KString& source, const KString& target) {
  m_Status.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(kDestCopying, target))));
  CScopedWaitCursor wait(this);
  // FALSE lets the copy replace an existing file of the same name.
  return CopyFileW(source, target, FALSE);
}

int CRepairDestinationPage::StoreRepairFile(const KString& tempFile) {
  if (m_nChoice == 0) {
    // The folder as the browser wrote it, with its separator: the file goes
    // into it, never beside it.
    KString folder = m_strFolder;
    // "/mnt/usb" becomes "/mnt/usb/", while a folder that already ends in a slash stays as it is.
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != TCHAR('/')) folder += _T("/");
    if (CopyRepairFile(tempFile, CBackupRestoreConfiguration::MakeRepairFileName(folder))) return 1;
    ShowInfoMessage(kDestNotSaved, MB_OK);
    return 0;
  }
  CBackupStorageInfo info;
  if (!AskFTPLogon(&info)) return 0;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
  // On the server the file has one fixed name, unlike the dated name in a folder. A storage that
  // did not open counts as not sent, and its errors are shown below.
  const BOOL sent = storage && storage->SendFile(tempFile, CBackupFileNames::REPAIR_DATABASE_FILE, _T(""), errors);
  if (storage) storage->Close();
  if (sent) return 1;
  ShowTextAndLines(kDestNotSent, errors);
  return 0;
}

int CRepairDestinationPage::DownloadRepairFiles() {
  if (!m_pRestorePage) return 0;
  CBackupStorageInfo info;
  KStringArray errors;
  // A cancelled logon leaves before the temporary names are made, so there is nothing to clean up.
  if (!AskFTPLogon(&info)) return 0;
  const KString config = GenerateTempFileName(nullptr), sets = GenerateTempFileName(nullptr);
  BOOL fetched = FALSE;
  {
    CScopedWaitCursor wait(this);
    std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
    fetched = storage && GetRepairInformation(*storage, config, sets, errors);
    if (storage) storage->Close();
  }
  // What was not fetched is no file of the restore (the temporary names
  // were made empty).
  for (const KString* file : {&config, &sets})
    if (!file->IsEmpty() && (!fetched || GetFileLength(*file) == 0 || GetFileLength(*file) == ~0ull)) RemoveFile(*file);
  if (!fetched) {
    ShowTextAndLines(IDS_REPAIR_FETCH_FAILED, errors);
    return 0;
  }
  // The removals above decide this: a file that is gone becomes an empty path, which also clears
  // what an earlier fetch left on the restore page. Files that remain are not removed here.
  m_pRestorePage->m_strConfigFile = IsFileExist(config) ? config : KString();
  m_pRestorePage->m_strSetsFile = IsFileExist(sets) ? sets : KString();
  return 1;
}
