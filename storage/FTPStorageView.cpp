/*
 * Shows a set's stored backups in a tree below a toolbar and passes the toolbar's commands on to
 * that tree. Refresh makes the tree window once, then posts a deferred update instead of reading
 * the storage itself; OnDeferredUpdate does the slow listing under a wait cursor. The attached
 * set, m_pSet, decides whether there is anything to list, report or delete. OnSize lays out the
 * toolbar, its tips and the tree, in that order, and Refresh borrows it for a first layout.
 */
#include "storage/FTPStorageView.h"

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "resources/shell.h"
#include "resources/storage.h"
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
  // A width of -1 asks for a layout without a real size change, so OnSize skips the base class and
  // just places the children.
  OnSize(0, -1, 0);
  return 1;
}

void CFTPStorageView::OnDeferredUpdate() {
  if (!m_pSet) return;
  // A locked set is not listed: the user is told, and the tree keeps whatever it showed before.
  if (m_pSet->IsGlobalLocked()) {
    ShowMessage(IDS_SET_RUNNING_NOW, MB_ICONINFORMATION);
    return;
  }
  CScopedWaitCursor wait(this);
  m_Tree.LoadStorage(m_pSet);
}

void CFTPStorageView::OnSize(UINT type, int cx, int cy) {
  if (cx != -1) CPane::OnSize(type, cx, cy);
  // The bar must exist before the tips are placed, since each tip covers the rectangle of a button
  // on it.
  CreateToolBar(_T("FTP_STORAGE_TOOLBAR"), kToolBarTexts);
  PlaceButtonTips();
  if (m_Tree.GetSafeHwnd()) {
    m_Tree.MoveWindow(GetContentRect());
    m_Tree.Invalidate();
  }
}

void CFTPStorageView::PlaceButtonTips() {
  CListToolBar& bar = GetToolBar();
  if (!bar.GetSafeHwnd()) return;
  // The tip window is made at the first layout that finds a bar; when that fails, the next layout
  // tries again.
  if (!m_ButtonTips.GetSafeHwnd()) {
    if (!m_ButtonTips.Create(this, TTS_NOPREFIX)) return;
    m_ButtonTips.SetMaxTipWidth(300);
    m_ButtonTips.Activate(TRUE);
  }
  const struct {
    UINT command;
    int text;
  } tips[] = {{ID_FTP_STORAGE_DELETE, IDS_DELETE_BUTTON_TIP}, {ID_FTP_STORAGE_DOWNLOAD, IDS_DOWNLOAD_BUTTON_TIP}};
  for (const auto& tip : tips) {
    // A button the user took off the bar has no tip.
    const int index = bar.CommandToIndex(tip.command);
    if (index < 0) {
      // The bar and the command id together name the tip, the same pair that is registered below
      // as hwnd and uId.
      m_ButtonTips.DelTool(&bar, tip.command);
      continue;
    }
    // An area of the bar, which the tip watches itself as the mouse moves.
    const KString text = GetLangText(tip.text);
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = bar.GetSafeHwnd();
    info.uId = tip.command;
    bar.GetItemRect(index, &info.rect);
    // The pointer refers to the local text, which lives until SendMessage has returned.
    info.lpszText = const_cast<LPWSTR>(static_cast<const TCHAR*>(text));
    m_ButtonTips.SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
}

BOOL CFTPStorageView::IsInformationAvailable() const { return m_pSet != nullptr; }

void CFTPStorageView::OnUpdateInformation(CCmdUI* cmd) { cmd->Enable(IsInformationAvailable()); }
// Delete stays enabled even with nothing checked; DeleteCheckedFiles then does nothing.
void CFTPStorageView::OnUpdateDelete(CCmdUI* cmd) { cmd->Enable(TRUE); }

void CFTPStorageView::OnInformation() {
  if (!IsInformationAvailable()) return;
  CFTPStorageInfoDlg report(m_pSet, IDD_FTP_STORAGE_INFO, 3344);
  report.DoModal();
}

void CFTPStorageView::OnFind() { m_Tree.Find(); }

void CFTPStorageView::OnDelete() {
  // Attaching the same set again reloads the listing, so the deleted files leave the tree. A
  // cancelled or refused deletion returns FALSE and keeps the tree and its checks.
  if (m_pSet && m_Tree.DeleteCheckedFiles(this)) SetBackupSet(m_pSet);
}

void CFTPStorageView::OnDownload() { m_Tree.DownloadCheckedFiles(this); }
