/*
 * Lets the user choose where a restore puts its files, then runs that restore. Activating the page
 * rebuilds the folder tree under a root item that stands for the original places, and a selection
 * change refreshes the path line and the new-folder button. Finish goes through OnWizardNext,
 * which stores the target and the archive folder in the request shared with the other pages, and
 * the modal run window opens only if that succeeds. A target of "*" means the original places;
 * otherwise it is the selected folder's path.
 */
#include "runs/DownloadWizardPage3.h"

#include <map>
#include <string>

#include "engine/core/DirInfo.h"
#include "gui/FolderBrowse.h"
#include "gui/FolderPathField.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/MessageMap.h"
#include "runs/IntBackupDlg.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {
constexpr int kComputerText = 2060;
constexpr int kHeadingText = 3104;
constexpr int kOriginalPlacesText = 3283;
constexpr int kNewFolderPromptText = 3333;
constexpr int kOriginalPlacesQuestion = 948;
constexpr int kFetchFolderTitle = 2473;

CString Lang(int number) { return CString(static_cast<const TCHAR*>(GetLangText(number))); }
CString Lang(int number, const TCHAR* argument) {
  return CString(static_cast<const TCHAR*>(GetLangText(number, argument)));
}
}  // namespace

CDownloadWizardPage3::CDownloadWizardPage3(CRestoreFromOnlineInfo* request) : CPropertyPage(IDD), m_pRequest(request) {}

const MessageMap* CDownloadWizardPage3::GetMessageMap() const {
  // Built on the first call and shared by every instance of the page; the base page's map is
  // passed in as the parent.
  static const MessageMap map = MessageMapBuilder<CDownloadWizardPage3>(CPropertyPage::GetMessageMap())
                                    .Notify(TVN_SELCHANGED, IDC_RTARGET_TREE, &CDownloadWizardPage3::OnSelectionChanged)
                                    .Command(IDC_RTARGET_NEW_FOLDER, &CDownloadWizardPage3::OnNewFolder);
  return &map;
}

void CDownloadWizardPage3::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_RTARGET_TREE, m_Tree);
  DDX_Control(dx, IDC_RTARGET_NEW_FOLDER, m_NewFolder);
}

BOOL CDownloadWizardPage3::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  // The page can be activated more than once, so the old items go first; otherwise a second root
  // would be added beside them.
  m_Tree.DeleteAllItems();
  const CString root = Lang(kComputerText);
  SetDlgItemText(IDC_RTARGET_HEADING, Lang(kHeadingText, root));
  m_hRoot = m_Tree.InsertItem(root, m_Tree.m_nDriversImage, m_Tree.m_nDriversImage, TVI_ROOT, TVI_FIRST);
  m_Tree.SetRootItem(m_hRoot);
  m_Tree.FillDrives();
  const KString& target = m_pRequest->Info.Target;
  if (!target.IsEmpty() && target != _T("*")) m_Tree.SelectPath(target);
  m_Tree.SelectItem(m_hRoot);
  m_Tree.Expand(m_hRoot, TVE_EXPAND);
  UpdatePathLine();
  return CPropertyPage::OnSetActive();
}

void CDownloadWizardPage3::UpdatePathLine() {
  HTREEITEM selected = m_Tree.GetSelectedItem();
  // No selection is shown like the root, with the button off because there is no folder to create
  // one in. OnWizardNext tells the two apart and refuses to go on without a selection.
  if (!selected || selected == m_hRoot) {
    SetDlgItemText(IDC_RTARGET_PATH, Lang(kOriginalPlacesText));
    m_NewFolder.EnableWindow(FALSE);
    return;
  }
  const CString path = m_Tree.GetSelectedPath();
  SetDlgItemText(IDC_RTARGET_PATH, path);
  m_NewFolder.EnableWindow(!path.IsEmpty());
}

void CDownloadWizardPage3::OnSelectionChanged(NMHDR*, LRESULT* result) {
  UpdatePathLine();
  *result = 0;
}

void CDownloadWizardPage3::OnNewFolder() {
  const KString name = InputText(kNewFolderPromptText, _T(""), FALSE);
  if (!name.IsEmpty()) m_Tree.CreateFolder(name);
  UpdatePathLine();
}

// Counts the files to restore by the other home they lie in and names the home with the most
// files. With 2 files under one such home and 5 under another, the question names the second. When
// no file lies in another home, or no language manager exists, the plain question is asked
// instead.
BOOL CDownloadWizardPage3::ConfirmOriginalPlaces(const CRestoreInfo& info) {
  // Files backed up on another computer lie in its user's home (by that
  // user's name): the original places are there, not in this home, which
  // the set may back up now. The question names both, and Enter answers No.
  const KString home = KString(CFolderPathField::HomeFolder().GetString());
  // Keyed by the text: a KString key would be ordered by its buffer's address.
  std::map<std::basic_string<TCHAR>, int> others;
  for (const KString& file : info.GetRestoreList()) {
    const KString other = GetOtherHomeOfPath(file, home);
    if (!other.IsEmpty()) ++others[static_cast<const TCHAR*>(other)];
  }
  if (others.empty() || !g_pLangManager) return AskQuestion(kOriginalPlacesQuestion, MB_YESNO) == IDYES;
  auto most = others.begin();
  // The strict comparison keeps the first home in text order when counts are equal.
  for (auto at = others.begin(); at != others.end(); ++at)
    if (at->second > most->second) most = at;
  const KString question = g_pLangManager->GetMessage(IDS_ORIGINAL_PLACES_IN_OTHER_HOME, most->first.c_str(),
                                                      static_cast<const TCHAR*>(home));
  return ShowTextMessage(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Returns 0 when the request is complete and -1 to keep the page open. OnWizardFinish relies on
// this, so a new check belongs here to cover both ways out.
LRESULT CDownloadWizardPage3::OnWizardNext() {
  CRestoreInfo& info = m_pRequest->Info;
  HTREEITEM selected = m_Tree.GetSelectedItem();
  if (!selected) return -1;
  if (selected == m_hRoot) {
    if (!ConfirmOriginalPlaces(info)) return -1;
    info.Target = _T("*");
  } else {
    info.Target = KString(static_cast<const TCHAR*>(m_Tree.GetSelectedPath()));
  }
  // The archive folder is the set's own storage folder for a local archive, else the temporary
  // folder if the options page left UseTempFolder at 1, else one the user picks now.
  CDirInfo* set = info.GetProcess();
  if (set && set->IsLocalArchive())
    info.ArchiveFolder = GetFileFolder(set->m_strStoragePath);
  else if (info.UseTempFolder == 1)
    info.ArchiveFolder = GetTempDirectory();
  else
    info.ArchiveFolder = BrowseForDirectory(GetSafeHwnd(), Lang(kFetchFolderTitle), 0x142);
  // An empty folder, as from a browse that gave none, keeps the page open. The target set above
  // stays in the request and is written again on the next try.
  if (info.ArchiveFolder.IsEmpty() || info.Target.IsEmpty()) return -1;
  return 0;
}

LRESULT CDownloadWizardPage3::OnWizardBack() { return IDD_RESTORE_KEY_PAGE; }

// The run window gets a pointer to the request's own Info, which must stay alive until DoModal
// returns. The result is TRUE whatever the run window reported.
BOOL CDownloadWizardPage3::OnWizardFinish() {
  if (OnWizardNext() == -1) return FALSE;
  CIntBackupDlg window(m_pRequest->Info.GetProcess(), CIntBackupDlg::PROCESS_RESTORE, 1, &m_pRequest->Info);
  window.DoModal();
  return TRUE;
}
