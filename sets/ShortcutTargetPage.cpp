/*
 * Turns the chosen place for a shortcut into a folder path that ends in a separator. The radio
 * group feeds m_nLocation, GetLocationFolder maps that to a system folder, the quick-launch folder
 * or the typed text, and OnWizardNext leaves the result in m_strFolder or keeps the page open.
 * OnSetActive has to run before that, since it reads the quick-launch folder which
 * GetLocationFolder later hands out.
 */
#include "sets/ShortcutTargetPage.h"

#include "gui/InputHelpers.h"
#include "gui/MessageBoxes.h"
#include "gui/RegistryKey.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "platform/win32/Registry.h"
#include "sets/SetPageHelpers.h"
#include "util/FileAPI.h"
#include "util/ShellFolders.h"

namespace {

// The places with a folder of the system, by location. The menu's and the
// log-in programs' folders are only made when the first entry comes; a
// desktop that does not exist is not made.
const int kLocationFolders[] = {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU | CSIDL_FLAG_CREATE,
                                CSIDL_STARTUP | CSIDL_FLAG_CREATE, CSIDL_FAVORITES};

// The length test keeps a lone "/" as it is, while "a//" loses both separators and becomes "a".
KString WithoutTrailingSeparator(KString path) {
  while (path.GetLength() > 1 && path[path.GetLength() - 1] == '/') path = path.Left(path.GetLength() - 1);
  return path;
}

}  // namespace

CShortcutTargetPage::CShortcutTargetPage() : CPropertyPage(IDD_SHORTCUT_TARGET) {}

CShortcutTargetPage::~CShortcutTargetPage() {
  if (m_hPicture) DestroyIcon(m_hPicture);
}

BOOL CShortcutTargetPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_hPicture = ShowPagePicture(this, IDC_SHORTCUT_PICTURE, _T("IDI_SHORTCUT"));
  return TRUE;
}

void CShortcutTargetPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // The value is the button's place in its group, counted from 0 at the desktop button, so the
  // order of the buttons must stay that of LOCATION_*.
  DDX_Radio(dx, IDC_SHORTCUT_DESKTOP, m_nLocation);
  DDX_KString(dx, IDC_SHORTCUT_FOLDER, m_strTypedFolder);
}

KString CShortcutTargetPage::FindQuickLaunchFolder() {
  CRegistryKey key;
  // A missing key and an empty value both give an empty string. Whether the folder exists is
  // tested in OnSetActive, not here.
  if (!key.OpenPath(_T("Software\\Microsoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups"), FALSE, KEY_READ))
    return KString();
  return WithoutTrailingSeparator(key.GetStringValue(_T("Quick Launch")));
}

KString CShortcutTargetPage::GetLocationFolder(int location) const {
  // The first four LOCATION_* values index kLocationFolders directly, from 0 for the desktop to 3
  // for the favorites, so the enum and the table must keep the same order.
  if (location >= LOCATION_DESKTOP && location <= LOCATION_FAVORITES)
    return WithoutTrailingSeparator(GetPathOfSpecialFolder(nullptr, kLocationFolders[location]));
  if (location == LOCATION_QUICK_LAUNCH) return m_strQuickLaunch;
  return m_strTypedFolder;
}

BOOL CShortcutTargetPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet(); sheet && sheet->IsWizard()) sheet->SetWizardButtons(PSWIZB_NEXT);
  // Read again each time the page is shown. A folder that the settings name but that is gone from
  // the disk leaves its button disabled.
  m_strQuickLaunch = FindQuickLaunchFolder();
  const BOOL quickLaunch =
      !m_strQuickLaunch.IsEmpty() && CFileAPI::RetrieveFileAttributes(m_strQuickLaunch) != CFileAPI::BAD_FILE_ATTR;
  if (CWnd* radio = GetDlgItem(IDC_SHORTCUT_QUICK_LAUNCH)) radio->EnableWindow(quickLaunch);
  OnLocationChanged();
  return CPropertyPage::OnSetActive();
}

void CShortcutTargetPage::OnLocationChanged() {
  // The exchange comes first because the enabling below depends on the button just clicked.
  UpdateData(TRUE);
  const BOOL typed = m_nLocation == LOCATION_FOLDER;
  if (CWnd* edit = GetDlgItem(IDC_SHORTCUT_FOLDER)) edit->EnableWindow(typed);
  if (CWnd* browse = GetDlgItem(IDC_SHORTCUT_BROWSE)) browse->EnableWindow(typed);
}

void CShortcutTargetPage::OnBrowse() { BrowseForFolderWithTitle(this, IDS_SHORTCUT_FOLDER_TITLE, IDC_SHORTCUT_FOLDER); }

LRESULT CShortcutTargetPage::OnWizardNext() {
  if (!UpdateData(TRUE)) return -1;
  // The separator is always appended, as the caller joins the link's name
  // to it; a place without a folder leaves the separator alone and is
  // refused below.
  m_strFolder = GetLocationFolder(m_nLocation) + _T("/");
  // No folder gives "/" with length 1 and is refused, as is the bare root, which becomes "//". The
  // shortest drive path, "C:/", has length 3 and passes.
  if (m_strFolder.GetLength() <= 2) {
    ShowInfoMessage(IDS_SHORTCUT_PLACE_NO_FOLDER, MB_OK);
    return -1;
  }
  return CPropertyPage::OnWizardNext();
}

const MessageMap* CShortcutTargetPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CShortcutTargetPage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_SHORTCUT_DESKTOP, &CShortcutTargetPage::OnLocationChanged)
                                    .Command(IDC_SHORTCUT_START_MENU, &CShortcutTargetPage::OnLocationChanged)
                                    .Command(IDC_SHORTCUT_OTHER_FOLDER, &CShortcutTargetPage::OnLocationChanged)
                                    .Command(IDC_SHORTCUT_STARTUP, &CShortcutTargetPage::OnLocationChanged)
                                    .Command(IDC_SHORTCUT_FAVORITES, &CShortcutTargetPage::OnLocationChanged)
                                    .Command(IDC_SHORTCUT_QUICK_LAUNCH, &CShortcutTargetPage::OnLocationChanged)
                                    .Command(IDC_SHORTCUT_BROWSE, &CShortcutTargetPage::OnBrowse);
  return &map;
}
