/*
 * Fills the page from the job, the system's volume list and the user's program key, and on OK puts
 * the choices back into the same job, which the next page works from. OnOK checks the number of
 * copies first and the target second; a failed check shows a message and leaves the page open.
 * Only after both pass are the two values stored, the target remembered and the dialog ended.
 */
#include "runs/CopyFilesPage1.h"

#include <vector>

#include "gui/AdviserWnd.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/ListBoxDlg.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Volume.h"

namespace {

constexpr int kCloseText = 472;
constexpr int kBadCopiesText = 450;
constexpr int kNoTargetText = 451;
constexpr int kBrowseTitle = 157;
constexpr int kAdvice = 5030;

// The root of every listed volume, each with its final '/'.
std::vector<KString> VolumeRoots() {
  std::vector<KString> roots;
  const DWORD size = GetLogicalDriveStrings(0, static_cast<WCHAR*>(nullptr));
  if (!size) return roots;
  // The first call has no buffer and only tells the size needed. This one is zero-filled and one
  // longer, so the list is sure to end in the empty string at which the loop below stops.
  std::vector<WCHAR> buffer(size + 1);
  if (!GetLogicalDriveStrings(static_cast<DWORD>(buffer.size()), buffer.data())) return roots;
  for (const WCHAR* root = buffer.data(); *root; root += std::char_traits<WCHAR>::length(root) + 1)
    roots.emplace_back(root);
  return roots;
}

}  // namespace

CCopyFilesPage1::CCopyFilesPage1(CCopyFilesInfo* job, CWnd* parent) : CDialog(IDD, parent), m_pJob(job) {}

const MessageMap* CCopyFilesPage1::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCopyFilesPage1>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_COPY_BROWSE, &CCopyFilesPage1::OnBrowse)
                                    .Control(BN_CLICKED, IDC_COPY_SHOW_FILES, &CCopyFilesPage1::OnShowFiles);
  return &map;
}

void CCopyFilesPage1::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_COPY_TARGET, m_Target);
  // The three flags go straight into the job, so UpdateData(TRUE) changes them even when OnOK then
  // rejects the count or the target.
  DDX_Check(dx, IDC_COPY_VERIFY, m_pJob->bVerify);
  DDX_Check(dx, IDC_COPY_CLEAR_OLD, m_pJob->bClearOldCopies);
  DDX_Check(dx, IDC_COPY_CLEAR_DRIVE, m_pJob->bClearDrive);
}

BOOL CCopyFilesPage1::OnInitDialog() {
  CDialog::OnInitDialog();
  CAdviserWnd::ShowAdvice(g_pAdviser, kAdvice, TRUE);
  if (g_pLangManager) SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCloseText)));
  // Every volume of the computer, with the folder the caller proposes.
  for (const KString& root : VolumeRoots()) m_Target.AddString(CString(root + m_pJob->strFolderName));
  KString last;
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    last = key.GetStringValue(kTargetValue);
  }
  m_Target.SetWindowText(CString(last));
  KString copies;
  copies.Format(_T("%d"), m_pJob->nCopies);
  SetDlgItemText(IDC_COPY_COUNT, CString(copies));
  return TRUE;
}

void CCopyFilesPage1::OnBrowse() { BrowseForFolderWithTitle(this, kBrowseTitle, IDC_COPY_TARGET); }

// In "/media/old//media/new" the test hits at i = 10, where '/', '/' and 'm' follow each other.
// Starting at 1 lets "//server/share" pass, and the limit i + 2 keeps the look ahead inside the
// text.
BOOL CCopyFilesPage1::IsTwoPathsRunTogether(const KString& target) {
  // Only a "//" with more of a path after it: a doubled separator at the
  // end joins nothing.
  for (int i = 1; i + 2 < target.GetLength(); ++i)
    if (target[i] == TCHAR('/') && target[i + 1] == TCHAR('/') && target[i + 2] != TCHAR('/')) return TRUE;
  return FALSE;
}

void CCopyFilesPage1::OnShowFiles() {
  {
    CScopedWaitCursor wait(this);
    CListBoxDlg list(m_pJob->pFiles);
    list.DoModal();
  }
  CAdviserWnd::ShowAdvice(g_pAdviser, kAdvice, TRUE);
}

void CCopyFilesPage1::OnOK() {
  if (!UpdateData(TRUE)) return;
  CString countText;
  GetDlgItemText(IDC_COPY_COUNT, countText);
  const KString count(countText.GetString());
  int copies = 0;
  // Four digits at most keep the sum below 10000, so it cannot overflow. "12" becomes 1, then 1 *
  // 10 + 2 = 12; an empty text, a sign or a space fails.
  BOOL number = count.GetLength() > 0 && count.GetLength() <= 4;
  for (int i = 0; number && i < count.GetLength(); ++i) {
    if (count[i] < TCHAR('0') || count[i] > TCHAR('9')) number = FALSE;
    else copies = copies * 10 + (count[i] - TCHAR('0'));
  }
  if (!number || copies < CCopyFilesInfo::kMinCopies || copies > CCopyFilesInfo::kMaxCopies) {
    ShowInfoMessage(kBadCopiesText, 0);
    return;
  }
  CString targetText;
  m_Target.GetWindowText(targetText);
  KString target(targetText.GetString());
  target.TrimLeft();
  target.TrimRight();
  if (target.IsEmpty()) {
    ShowInfoMessage(kNoTargetText, 0);
    return;
  }
  if (IsTwoPathsRunTogether(target)) {
    ShowTextMessage(GetLangText(IDS_COPY_TARGET_RUN_TOGETHER, target), MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The empty check above makes the last index valid here. "/media/usb" becomes "/media/usb/",
  // while "/" stays as it is.
  if (target[target.GetLength() - 1] != TCHAR('/')) target += _T("/");
  m_pJob->nCopies = copies;
  m_pJob->strTarget = target;
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  // Taken while the window still exists; the second page moves itself to this rectangle.
  GetWindowRect(&m_pJob->rcPage);
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetStringValue(kTargetValue, target);
  }
  EndDialog(IDOK);
}
