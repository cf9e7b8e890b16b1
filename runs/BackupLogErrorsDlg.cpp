/*
 * Shows what one run wrote to a set's log, as a tree with its first branch open. DoDataExchange
 * ties the tree member to its control, and OnInitDialog then sets the texts and loads the log from
 * the run's start position.
 */
#include "runs/BackupLogErrorsDlg.h"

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

BOOL CBackupLogErrorsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (g_pLangManager) {
    // Without a set the title is still built, with an empty name.
    const KString name = m_pSet ? m_pSet->GetDisplayDescription() : KString();
    SetWindowText(CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kTitleText, static_cast<const TCHAR*>(name)))));
    if (CWnd* close = GetDlgItem(IDCANCEL))
      close->SetWindowText(CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kCloseText))));
  }
  // Only this run's part, without the scheduler's errors of other runs.
  m_Tree.LoadLog(m_pSet, m_nStart, FALSE);
  // A log part with no entries gives no root item, so there is nothing to expand.
  if (HTREEITEM first = m_Tree.GetRootItem()) {
    m_Tree.EnsureVisible(first);
    m_Tree.Expand(first, TVE_EXPAND);
  }
  return TRUE;
}
