/*
 * Asks where the archives of a restore are and leaves the answer in m_strPath and m_nMedium. One
 * class serves two templates, so controls that only one of them has are looked up and tested
 * before use. When the tabs and a list of needed archives are there, OnInitDialog collects the
 * media labels and builds the tabs, and FillList then shows the content of the current tab.
 * Handlers that change or check the path first fetch the controls' state with UpdateData(TRUE).
 */
#include "runs/AskRestorePath.h"

#include "engine/core/DirInfo.h"
#include "engine/catalog/DiskLabelsDatabase.h"
#include "engine/storages/MediumEject.h"
#include "gui/FolderBrowse.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/TabCtrl.h"
#include "resources/storage.h"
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
  // The test lets a form without the medium choice skip the exchange. The value is the index of
  // the checked button in its group, so the order of the buttons must match the RESTORE_MEDIUM_
  // values.
  if (GetDlgItem(IDC_ASKPATH_MEDIUM_FOLDER)) DDX_Radio(dx, IDC_ASKPATH_MEDIUM_FOLDER, m_nMedium);
}

BOOL CAskRestorePath::OnInitDialog() {
  // A tape set's archives are looked for on its tapes first.
  const bool tape = m_pSet && m_pSet->m_nStorageType == CBackupStorageInfo::STORAGE_TAPE;
  // Must come before the base class's OnInitDialog, whose data exchange checks the button for this
  // value. It replaces whatever the caller put in m_nMedium.
  m_nMedium = tape ? RESTORE_MEDIUM_STORAGE : RESTORE_MEDIUM_FOLDER;
  CDialog::OnInitDialog();
  // Where the tabs are filled, FillList replaces this prompt with the heading of the current tab.
  SetDlgItemText(IDC_ASKPATH_PROMPT, CString(static_cast<const TCHAR*>(m_strPrompt)));
  if (CWnd* icon = GetDlgItem(IDC_ASKPATH_ICON))
    icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(GetMainIcon()), 0);
  auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(IDC_ASKPATH_TABS));
  if (tabs && m_pNeededArchives) {
    if (CWnd* log = GetDlgItem(IDC_ASKPATH_SHOW_LOG)) log->SetWindowText(Lang(kShowLogText));
    // Media that change (tapes, discs) note which archives they got: the
    // labels to look for. An archive no medium is known for counts once
    // as a medium without a known label.
    const KString unknown = GetLangText(kUnknownLabelText);
    for (int i = 0; i < m_pNeededArchives->GetSize(); ++i) {
      // One archive with a known label is enough to bring up the labels tab. Without a set no
      // label can be looked up, so every archive counts as unknown and that tab stays away.
      if (m_pSet && CDiskLabelsDatabase(m_pSet->GetDiskLabelsFile()).GetLabels((*m_pNeededArchives)[i], m_Labels))
        m_bLabelsFound = TRUE;
      else if (m_Labels.Find(unknown) < 0)
        m_Labels.Add(unknown);
    }
    tabs->InsertItem(0, Lang(kArchivesTabText));
    // Inserting at 0 again pushes the archives tab to index 1. With labels the order is labels 0,
    // archives 1; without them archives has index 0, which FillList corrects.
    if (m_bLabelsFound) tabs->InsertItem(0, Lang(kLabelsTabText));
    tabs->SetCurSel(0);
    // Selecting a tab from code sends no TCN_SELCHANGE, so the first filling has to be called
    // directly.
    FillList();
    // The second choice reads the set's server folder again.
    if (CWnd* other = GetDlgItem(IDC_ASKPATH_MEDIUM_OTHER))
      other->EnableWindow(m_pSet && !m_pSet->m_strFTPPath.IsEmpty() ? TRUE : FALSE);
  }
  // The eject takes out a tape or medium that holds none of the archives,
  // so that the right one can go in before OK.
  if (CWnd* eject = GetDlgItem(IDC_ASKPATH_EJECT)) eject->ShowWindow(GetMediumPath().IsEmpty() ? SW_HIDE : SW_SHOW);
  return TRUE;
}

KString CAskRestorePath::GetMediumPath() const { return m_pSet ? GetEjectableMedium(*m_pSet) : KString(); }

void CAskRestorePath::OnEject() {
  UpdateData(TRUE);
  // Asked for again at each click instead of being kept from the opening of the dialog; with no
  // medium there is nothing to do.
  const KString path = GetMediumPath();
  if (path.IsEmpty()) return;
  KString reason;
  BOOL ejected;
  {
    // The block ends the wait cursor before a failure message can appear.
    CScopedWaitCursor wait(this);
    ejected = EjectMedium(path, reason);
  }
  if (!ejected) ShowTextMessage(GetLangText(IDS_DEVICE_EJECT_FAILED, reason), MB_ICONEXCLAMATION);
}

void CAskRestorePath::FillList() {
  auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(IDC_ASKPATH_TABS));
  auto* list = static_cast<CListBox*>(GetDlgItem(IDC_ASKPATH_LIST));
  if (!tabs || !list) return;
  int index = tabs->GetCurSel();
  // A single tab is the archives tab, so its index 0 becomes 1 and the branches below can treat 0
  // as labels and 1 as archives in both layouts.
  if (tabs->GetItemCount() == 1) ++index;
  // The list is filled anew at each change of tab; without this the entries of the other tab would
  // stay in it.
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
  // The later UpdateData(FALSE) writes all exchanged fields back. Without fetching them first, a
  // medium the user has just chosen would jump back to the old one.
  UpdateData(TRUE);
  const KString folder = BrowseForDirectory(GetSafeHwnd(), GetLangText(kBrowseTitleText), 0);
  // No folder chosen: the path typed so far stays.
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
  // The base class's OnOK is not called, so the path and the medium are fetched here.
  UpdateData(TRUE);
  // A path is required whichever medium is chosen; without one the dialog stays open after the
  // message.
  if (m_strPath.IsEmpty()) {
    ShowInfoMessage(kEmptyPathText, MB_OK);
    return;
  }
  EndDialog(IDOK);
}
