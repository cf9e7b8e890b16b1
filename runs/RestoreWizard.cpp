/*
 * Prepares a restore request and leads the user through three pages: options, key and target. The
 * request may be used again for later restores, so its temporary folder, target, password and
 * checked-only choice are set afresh on each call.
 */
#include "runs/RestoreWizard.h"

#include "engine/core/DirInfo.h"
#include "gui/LogoPropertySheet.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/DownloadWizardPage3.h"
#include "runs/DownloadWizardRestoreOptionPage.h"
#include "util/PathUtil.h"

namespace {
constexpr int kCopyStorageText = 3365;
constexpr int kEmptyTreeText = 3138;
constexpr int kOptionPageTitle = 2083;
constexpr int kKeyPageTitle = 1481;
constexpr int kTargetPageTitle = 1482;
}  // namespace

BOOL RunRestoreWizard(CRestoreFromOnlineInfo& request, CRestoreFilesTreeCtrl& tree) {
  CDirInfo* set = request.Info.GetProcess();
  if (!set) return FALSE;
  // Sets with these storage types are refused with a message before any page is built.
  if (set->m_nStorageType == CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER ||
      set->m_nStorageType == CBackupStorageInfo::STORAGE_ZIP_COPY_FTP) {
    ShowInfoMessage(kCopyStorageText, MB_OK);
    return FALSE;
  }
  CLogoPropertySheet sheet(_T(""));
  CDownloadWizardRestoreOptionPage options(&request);
  CDownloadWizardPage2 key(IDD_RESTORE_KEY_PAGE, &request, CDownloadWizardPage2::MODE_RESTORE);
  CDownloadWizardPage3 target(&request);
  sheet.ShowProgramLogo();
  options.Tree = &tree;
  // Any checked item makes the restore start out limited to the checked ones.
  request.RestoreCheckedOnly = tree.GetCheckedCount() > 0 ? 1 : 0;
  request.Info.UseTempFolder = 1;
  request.Info.ArchiveFolder = GetTempDirectory();
  request.Info.Target = _T("");
  // A key's password serves the one restore it was given for: a request
  // kept by a pane starts every restore without one and keeps none after.
  request.Info.Security = CSecurityInfo();
  // The destructor clears the password on every way out from here, the empty tree's early return
  // included.
  struct CForget {
    CRestoreInfo& Info;
    ~CForget() { Info.Security = CSecurityInfo(); }
  } forget{request.Info};
  if (!tree.HasContent()) {
    ShowInfoMessage(kEmptyTreeText, MB_OK);
    return FALSE;
  }
  KStringArray titles;
  AddPageWithTitle(titles, &sheet, &options, kOptionPageTitle);
  AddPageWithTitle(titles, &sheet, &key, kKeyPageTitle);
  AddPageWithTitle(titles, &sheet, &target, kTargetPageTitle);
  sheet.SetWizardMode();
  // Any end code other than IDCANCEL counts as finished.
  return sheet.DoModal() == IDCANCEL ? FALSE : TRUE;
}
