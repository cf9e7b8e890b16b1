/*
 * Settles where the image file will go and tests that place on disk before the build starts. The
 * path lives both in the edit field and in the shared media record: the page's start writes a
 * proposal to both, browsing changes the field alone, and Next reads the field back into the
 * record before it checks it. The page takes no part when the media type is not the CD image.
 */
#include "recovery/RepairCDPathPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/rescue/RecoveryTexts.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/FileDialog.h"
#include "platform/win32/KnownFolders.h"
#include "recovery/RecoveryPlaceWarning.h"
#include "recovery/RepairMediaInfo.h"
#include "recovery/RepairWizardPicture.h"
#include "util/ShellFolders.h"

CRepairCDPathPage::CRepairCDPathPage(CRepairMediaInfo* info) : CPropertyPage(IDD_REPAIR_CD_PATH), m_pInfo(info) {
  m_pInfo->SkipLargeFolders = 0;
}

const MessageMap* CRepairCDPathPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRepairCDPathPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_REPAIR_CDPATH_BROWSE, &CRepairCDPathPage::OnBrowse);
  return &map;
}

void CRepairCDPathPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_MEDIA_STATUS, m_Status);
  DDX_Control(dx, IDC_REPAIR_CDPATH_HEADER, m_Header);
  DDX_KString(dx, IDC_REPAIR_CDPATH_PATH, m_pInfo->ImagePath);
  DDX_Check(dx, IDC_REPAIR_CDPATH_UPLOAD, m_pInfo->UploadImage);
  DDX_Check(dx, IDC_REPAIR_CDPATH_SKIP_LARGE, m_pInfo->SkipLargeFolders);
}

BOOL CRepairCDPathPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  const KString path = ProposeImagePath();
  m_pInfo->ImagePath = path;
  // The field must get the proposal too: Next reads the field back into the record and would
  // otherwise overwrite the path with whatever the field holds.
  SetDlgItemText(IDC_REPAIR_CDPATH_PATH, CString(static_cast<const TCHAR*>(path)));
  return TRUE;
}

KString CRepairCDPathPage::ProposeImagePath() {
  const KString name = GetLangText(IDS_REPAIR_IMAGE_NAME) + _T(".iso");
  // The profile folder comes first, then HOME, then the root when HOME is unset or empty.
  KString home = GetPathOfSpecialFolder(nullptr, CSIDL_PROFILE);
  if (home.IsEmpty()) {
    const char* variable = getenv("HOME");
    home = RecoveryText(variable && *variable ? variable : "/");
  }
  home.CheckCorrectPath();
  // The name is joined without a separator, so the folder must end in one by now.
  const KString inHome = home + name;
  BOOL taken = FALSE;
  CDirInfoDatabase database(0);
  // The loop runs to the end even after a match, because each set that GetNext hands out has to be
  // deleted here; only the folder test is cut short once `taken` is set.
  while (CDirInfo* set = database.GetNext()) {
    taken = taken || set->IsInSourceFolders(inHome);
    CDirInfoDatabase::Delete(set);
  }
  return taken ? GetFNFromSessionBackupHome(name, 0) : inHome;
}

BOOL CRepairCDPathPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  // A refused activation makes the sheet pass over this page, in either direction.
  if (m_pInfo->MediaType != 0) return FALSE;
  // The place and its options right below the question.
  PlaceBelowText(this, m_Header,
                 {IDC_REPAIR_CDPATH_BROWSE, IDC_REPAIR_CDPATH_PATH, IDC_REPAIR_CDPATH_UPLOAD,
                  IDC_REPAIR_CDPATH_SKIP_LARGE, IDC_REPAIR_MEDIA_STATUS});
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

void CRepairCDPathPage::OnBrowse() {
  const KString name = GetLangText(IDS_REPAIR_IMAGE_NAME) + _T(".iso");
  CFileDialog dialog(TRUE, nullptr, name, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, this);
  // It opens where the image would go now.
  CString current;
  GetDlgItemText(IDC_REPAIR_CDPATH_PATH, current);
  const KString path(current.GetString());
  const int slash = path.ReverseFind(TCHAR('/'));
  // "/home/cd.iso" opens in "/home". With no slash, or only the leading one as in "/cd.iso", the
  // initial folder is left unset.
  if (slash > 0) dialog.m_strInitialDir = CString(static_cast<const TCHAR*>(path.Left(slash)));
  if (dialog.DoModal() == IDOK) SetDlgItemText(IDC_REPAIR_CDPATH_PATH, dialog.GetPathName());
}

int CRepairCDPathPage::CheckImagePath(const KString& path) {
  const std::string native = RecoveryUtf8(path);
  // A path that ends in a slash names a folder, not a file.
  if (native.empty() || native.back() == '/') return IDS_REPAIR_IMAGE_UNWRITABLE;
  struct stat st;
  // lstat looks at a symbolic link itself, so a link is refused below as not a plain file, even
  // when it points to one.
  if (lstat(native.c_str(), &st) == 0) {
    // The build writes beside it and renames over it: the folder must take
    // new files and the file must be a plain one.
    const size_t slash = native.rfind('/');
    // "cd.iso" gives ".", "/cd.iso" gives "/" and "/home/cd.iso" gives "/home".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    if (!S_ISREG(st.st_mode) || access(folder.c_str(), W_OK) != 0) return IDS_REPAIR_IMAGE_EXISTS;
    return 0;
  }
  // O_EXCL fails if a file has appeared since the lstat, so the unlink below is only reached for a
  // file created here. A missing folder fails here as well.
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return IDS_REPAIR_IMAGE_UNWRITABLE;
  close(fd);
  unlink(native.c_str());
  return 0;
}

LRESULT CRepairCDPathPage::OnWizardNext() {
  UpdateData(TRUE);
  if (const int problem = CheckImagePath(m_pInfo->ImagePath)) {
    ShowInfoMessage(problem, MB_OK);
    // -1 keeps the wizard on this page; the return at the end names the template of the page to
    // show next.
    return -1;
  }
  const std::string image = RecoveryUtf8(m_pInfo->ImagePath);
  const size_t slash = image.rfind('/');
  WarnOfRecoveryPlace(slash == std::string::npos ? "." : slash == 0 ? "/" : image.substr(0, slash));
  return IDD_REPAIR_CD_STATUS;
}
