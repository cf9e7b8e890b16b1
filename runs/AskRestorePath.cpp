#include "runs/AskRestorePath.h"

#include <algorithm>

#include "engine/DirInfo.h"
#include "engine/MediumEject.h"
#include "gui/FolderBrowse.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/TabCtrl.h"
#include "runs/BackupLogErrorsDlg.h"

namespace {
constexpr int kBrowseTitleText = 157;
constexpr int kShowLogText = 2215;
constexpr int kLabelsHeadingText = 2555;
constexpr int kUnknownLabelText = 2556;
constexpr int kLabelsTabText = 2560;
constexpr int kArchivesTabText = 2561;
constexpr int kArchivesHeadingText = 2112;
constexpr int kEmptyPathText = 3495;

CString Lang(int number) { return CString(static_cast<const TCHAR*>(GetLangText(number))); }
}  // namespace

CAskRestorePath::CAskRestorePath(CWnd* parent, UINT templateId, const KString& prompt, CDirInfo* set,
                                 CRestorePathQuestion* question)
    : CDialog(templateId, parent), m_strPrompt(prompt), m_pSet(set), m_pQuestion(question) {}

const MessageMap* CAskRestorePath::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAskRestorePath>(CDialog::GetMessageMap())
                                    .Command(IDC_ASKPATH_BROWSE, &CAskRestorePath::OnBrowse)
                                    .Command(IDC_ASKPATH_SHOW_LOG, &CAskRestorePath::OnShowLog)
                                    .Command(IDC_ASKPATH_EJECT, &CAskRestorePath::OnEject)
                                    .Notify(TCN_SELCHANGE, IDC_ASKPATH_TABS, &CAskRestorePath::OnTabChanged);
  return &map;
}

void CAskRestorePath::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_ASKPATH_PATH, m_strPath);
  if (GetDlgItem(IDC_ASKPATH_MEDIUM_FOLDER)) DDX_Radio(dx, IDC_ASKPATH_MEDIUM_FOLDER, m_nMedium);
}

BOOL CAskRestorePath::OnInitDialog() {
  m_nMedium = m_pSet && m_pSet->m_nStorageType == CBackupStorageInfo::STORAGE_TAPE ? 1 : 0;
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_ASKPATH_PROMPT, CString(static_cast<const TCHAR*>(m_strPrompt)));
  if (CWnd* icon = GetDlgItem(IDC_ASKPATH_ICON))
    icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(GetMainIcon()), 0);
  auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(IDC_ASKPATH_TABS));
  if (tabs && m_pNeededArchives) {
    if (CWnd* log = GetDlgItem(IDC_ASKPATH_SHOW_LOG)) log->SetWindowText(Lang(kShowLogText));
    // No record of disc labels is kept here: every archive is of an
    // unknown disc, so only the archives are listed.
    const KString unknown = GetLangText(kUnknownLabelText);
    for (int i = 0; i < m_pNeededArchives->GetSize(); ++i)
      if (m_Labels.Find(unknown) < 0) m_Labels.Add(unknown);
    tabs->InsertItem(0, Lang(kArchivesTabText));
    if (m_bLabelsFound) tabs->InsertItem(0, Lang(kLabelsTabText));
    tabs->SetCurSel(0);
    FillList();
  }
  if (CWnd* eject = GetDlgItem(IDC_ASKPATH_EJECT)) {
    const CLangIdentInfo* text =
        g_pLangManager ? g_pLangManager->FindKeyInNamedBlock(_T("ShowTapeErrorsDlg"), _T("2461")) : nullptr;
    if (text) eject->SetWindowText(CString(static_cast<const TCHAR*>(text->m_strValue)));
    eject->ShowWindow(text ? SW_SHOW : SW_HIDE);
  }
  HideMediumChoice();
  return TRUE;
}

void CAskRestorePath::HideMediumChoice() {
  // The engine's question carries a path only: it takes no medium choice,
  // so the choice is not offered and what lies below it moves up into its
  // place.
  CWnd* group = GetDlgItem(IDC_ASKPATH_MEDIUM_GROUP);
  if (!group) return;
  CRect area;
  group->GetWindowRect(&area);
  ScreenToClient(&area);
  int top = 0;
  if (CWnd* tabs = GetDlgItem(IDC_ASKPATH_TABS)) {
    CRect above;
    tabs->GetWindowRect(&above);
    ScreenToClient(&above);
    top = above.bottom;
  }
  const int shift = area.bottom - std::max(top, static_cast<int>(area.top));
  for (int id : {IDC_ASKPATH_MEDIUM_GROUP, IDC_ASKPATH_MEDIUM_FOLDER, IDC_ASKPATH_MEDIUM_OTHER})
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_HIDE);
  if (shift <= 0) return;
  for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
    CRect r;
    child->GetWindowRect(&r);
    ScreenToClient(&r);
    if (r.top < area.bottom) continue;
    r.OffsetRect(0, -shift);
    child->MoveWindow(&r);
  }
  CRect window;
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() - shift, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CAskRestorePath::OnEject() {
  UpdateData(TRUE);
  if (!m_pSet || m_pSet->m_strStoragePath.IsEmpty()) return;
  KString reason;
  BOOL ejected;
  {
    CScopedWaitCursor wait(this);
    ejected = EjectMedium(m_pSet->m_strStoragePath, reason);
  }
  // The question stays open either way; a medium that stays in is said.
  if (!ejected && !reason.IsEmpty()) ShowTextMessage(reason, MB_ICONINFORMATION);
}

void CAskRestorePath::FillList() {
  auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(IDC_ASKPATH_TABS));
  auto* list = static_cast<CListBox*>(GetDlgItem(IDC_ASKPATH_LIST));
  if (!tabs || !list) return;
  int index = tabs->GetCurSel();
  if (tabs->GetItemCount() == 1) ++index;
  list->ResetContent();
  int heading = 0;
  if (index == 0) {
    heading = kLabelsHeadingText;
    for (int i = 0; i < m_Labels.GetSize(); ++i) list->AddString(CString(static_cast<const TCHAR*>(m_Labels[i])));
  } else if (index == 1) {
    heading = kArchivesHeadingText;
    for (int i = 0; m_pNeededArchives && i < m_pNeededArchives->GetSize(); ++i)
      list->AddString(CString(static_cast<const TCHAR*>((*m_pNeededArchives)[i])));
  }
  SetDlgItemText(IDC_ASKPATH_PROMPT, Lang(heading));
}

void CAskRestorePath::OnTabChanged(NMHDR*, LRESULT* result) {
  FillList();
  *result = 0;
}

void CAskRestorePath::OnBrowse() {
  UpdateData(TRUE);
  const KString folder = BrowseForDirectory(GetSafeHwnd(), GetLangText(kBrowseTitleText), 0);
  if (folder.IsEmpty()) return;
  m_strPath = CString(static_cast<const TCHAR*>(folder));
  UpdateData(FALSE);
}

void CAskRestorePath::OnShowLog() {
  if (!m_pSet) return;
  CBackupLogErrorsDlg log(m_pSet, m_pSet->GetLogStartPosition(), this);
  log.DoModal();
}

void CAskRestorePath::OnOK() {
  UpdateData(TRUE);
  if (m_strPath.IsEmpty()) {
    ShowInfoMessage(kEmptyPathText, MB_OK);
    return;
  }
  EndDialog(IDOK);
}
