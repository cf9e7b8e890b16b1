#include "runs/BackupLogErrorsDlg.h"

#include <algorithm>

#include "engine/core/ReserveSet.h"
#include "gui/LangManager.h"

namespace {
constexpr int kTitleText = 2425;
constexpr int kCloseText = 472;
}  // namespace

CBackupLogErrorsDlg::CBackupLogErrorsDlg(CReserveSet* set, int64_t start, CWnd* parent)
    : CDialog(IDD, parent), m_pSet(set), m_nStart(start) {}

void CBackupLogErrorsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LOG_ERRORS_TREE, m_Tree);
}

const MessageMap* CBackupLogErrorsDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CBackupLogErrorsDlg>(CDialog::GetMessageMap()).On(WM_SIZE, &CBackupLogErrorsDlg::OnSize);
  return &map;
}

BOOL CBackupLogErrorsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect client;
  GetClientRect(&client);
  auto gapOf = [&](CWnd* control) {
    CRect place;
    control->GetWindowRect(&place);
    ScreenToClient(&place);
    return CSize(client.right - place.right, client.bottom - place.bottom);
  };
  CWnd* close = GetDlgItem(IDCANCEL);
  if (m_Tree.GetSafeHwnd() && close) {
    m_TreeGap = gapOf(&m_Tree);
    m_CloseGap = gapOf(close);
    m_bLaidOut = TRUE;
  }
  if (g_pLangManager) {
    const KString name = m_pSet ? m_pSet->GetDisplayDescription() : KString();
    SetWindowText(CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kTitleText, static_cast<const TCHAR*>(name)))));
    if (CWnd* close = GetDlgItem(IDCANCEL))
      close->SetWindowText(CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kCloseText))));
  }
  // Only this run's part, without the scheduler's errors of other runs.
  m_Tree.LoadLog(m_pSet, m_nStart, FALSE);
  if (HTREEITEM first = m_Tree.GetRootItem()) {
    m_Tree.EnsureVisible(first);
    m_Tree.Expand(first, TVE_EXPAND);
  }
  return TRUE;
}

void CBackupLogErrorsDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  CWnd* close = GetDlgItem(IDCANCEL);
  if (!m_bLaidOut || type == SIZE_MINIMIZED || !close) return;
  CRect tree;
  m_Tree.GetWindowRect(&tree);
  ScreenToClient(&tree);
  m_Tree.MoveWindow(tree.left, tree.top, std::max(0, cx - m_TreeGap.cx - static_cast<int>(tree.left)),
                    std::max(0, cy - m_TreeGap.cy - static_cast<int>(tree.top)));
  CRect button;
  close->GetWindowRect(&button);
  close->MoveWindow(cx - m_CloseGap.cx - button.Width(), cy - m_CloseGap.cy - button.Height(), button.Width(),
                    button.Height());
}
