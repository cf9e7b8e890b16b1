#include "storage/FTPStorageView.h"

#include <memory>

#include "engine/BackupStorageHolder.h"
#include "gui/FolderBrowse.h"
#include "gui/LangManager.h"
#include "gui/ScopedWaitCursor.h"
#include "resources/shell.h"
#include "resources/storage.h"
#include "runs/IntBackupDlg.h"
#include "sets/InputHelpers.h"
#include "sets/TextMessageBox.h"
#include "shell/MessageBoxes.h"
#include "storage/FTPStorageInfoDlg.h"

namespace {

// The buttons of "FTP_STORAGE_TOOLBAR" in their places, separators
// included, and the commands they send.
constexpr CListToolBar::CButtonText kToolBarTexts[] = {
    {1335, ID_RELOAD_TAB},  {0, 0}, {3335, ID_FTP_STORAGE_INFORMATION}, {0, 0}, {28025, ID_FTP_STORAGE_FIND}, {0, 0},
    {3336, ID_FTP_STORAGE_DELETE}, {0, 0}, {3337, ID_FTP_STORAGE_DOWNLOAD}, {0, 0}, {0, 0}, {0, 0}};

}  // namespace

CFTPStorageView::CFTPStorageView() = default;
CFTPStorageView::~CFTPStorageView() = default;

const MessageMap* CFTPStorageView::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFTPStorageView>(CBasePanelView::GetMessageMap())
                                    .On(WM_SIZE, &CFTPStorageView::OnSize)
                                    .Command(ID_FTP_STORAGE_INFORMATION, &CFTPStorageView::OnInformation)
                                    .Command(ID_FTP_STORAGE_FIND, &CFTPStorageView::OnFind)
                                    .Command(ID_FTP_STORAGE_DELETE, &CFTPStorageView::OnDelete)
                                    .Command(ID_FTP_STORAGE_DOWNLOAD, &CFTPStorageView::OnDownload)
                                    .UpdateUI(ID_FTP_STORAGE_INFORMATION, &CFTPStorageView::OnUpdateInformation)
                                    .UpdateUI(ID_FTP_STORAGE_DELETE, &CFTPStorageView::OnUpdateDelete);
  return &map;
}

BOOL CFTPStorageView::Refresh(BOOL) {
  if (!m_Tree.GetSafeHwnd())
    m_Tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                  CRect(0, 0, 0, 0), this, IDC_FTP_STORAGE_TREE);
  PostDeferredUpdate();
  OnSize(0, -1, 0);
  return 1;
}

void CFTPStorageView::OnDeferredUpdate() {
  if (!m_pSet) return;
  if (m_pSet->IsGlobalLocked()) {
    ShowMessage(1345, MB_ICONINFORMATION);
    return;
  }
  CScopedWaitCursor wait(this);
  m_Tree.LoadStorage(m_pSet);
}

void CFTPStorageView::OnSize(UINT type, int cx, int cy) {
  if (cx != -1) CPane::OnSize(type, cx, cy);
  CreateToolBar(_T("FTP_STORAGE_TOOLBAR"), kToolBarTexts);
  if (m_Tree.GetSafeHwnd()) {
    m_Tree.MoveWindow(GetContentRect());
    m_Tree.Invalidate();
  }
}

BOOL CFTPStorageView::IsInformationAvailable() const {
  return m_pSet && m_pSet->m_FTPLogon.m_strServer.Find(_T("://")) < 0;
}

void CFTPStorageView::OnUpdateInformation(CCmdUI* cmd) { cmd->Enable(IsInformationAvailable()); }
void CFTPStorageView::OnUpdateDelete(CCmdUI* cmd) { cmd->Enable(TRUE); }

void CFTPStorageView::OnInformation() {
  if (!IsInformationAvailable()) return;
  CFTPStorageInfoDlg report(m_pSet, IDD_FTP_STORAGE_INFO, 3344);
  report.DoModal();
}

void CFTPStorageView::OnFind() { m_Tree.Find(); }

BOOL CFTPStorageView::CheckDeletePassword() {
  KString typed;
  // A cancelled prompt stops, also for a logon without a password.
  if (!ShowInputDialog(3358, typed, _T(""), TRUE)) return FALSE;
  if (!(typed == m_pSet->m_FTPLogon.m_strPassword)) {
    ShowInfoMessage(931, MB_OK);
    return FALSE;
  }
  // The stored text alone proves nothing (it may be empty or stale): the
  // server has to accept it.
  CBackupStorageInfo storage = *m_pSet;
  storage.m_FTPLogon.m_strPassword = typed;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> opened;
  {
    CScopedWaitCursor wait(this);
    opened.reset(CBackupStorageHolder::OpenStorage(storage, errors));
    if (opened) opened->Close();
  }
  if (!opened) {
    ShowMessageWithList(GetLangText(IDS_FTP_PASSWORD_REFUSED), errors);
    return FALSE;
  }
  return TRUE;
}

void CFTPStorageView::OnDelete() {
  if (!m_pSet || m_Tree.GetCheckedCount() == 0) return;
  if (AskQuestion(3341, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  if (m_pSet->IsNeedFTPSend() && !CheckDeletePassword()) return;
  m_Tree.ProcessCheckedFiles(CIntBackupDlg::PROCESS_DELETE_FROM_STORAGE, _T(""));
  SetBackupSet(m_pSet);
}

void CFTPStorageView::OnDownload() {
  if (!m_pSet || m_Tree.GetCheckedCount() == 0) return;
  const KString folder = InvokeSelectDirectoryDlg(GetSafeHwnd(), GetLangText(157), 322);
  if (folder.IsEmpty()) return;
  m_Tree.ProcessCheckedFiles(CIntBackupDlg::PROCESS_DOWNLOAD_FROM_STORAGE, folder);
}
