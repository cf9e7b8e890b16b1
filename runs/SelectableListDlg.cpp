/*
 * Carries file paths from the caller to the repair call: the constructor copies them, OnInitDialog
 * makes each a checked row, and OnOK reads the paths back from the rows' text, so a row must show
 * its path unaltered.
 */
#include "runs/SelectableListDlg.h"

#include "engine/registry/WinRegistryBackup.h"
#include "gui/LangManager.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/WinApp.h"

namespace {
constexpr int kNotRepairedText = 3480;
}  // namespace

CSelectableListDlg::CSelectableListDlg(int headingNumber, const KStringArray& files, CWnd* parent)
    : CDialog(IDD, parent), m_nHeading(headingNumber) {
  for (int i = 0; i < files.GetSize(); ++i) m_Files.Add(files[i]);
}

void CSelectableListDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Data exchange can run again later; the window test attaches each control only once.
  if (!m_List.m_hWnd) DDX_Control(dx, IDC_SELLIST_LIST, m_List);
  if (!m_Heading.m_hWnd) DDX_Control(dx, IDC_SELLIST_HEADING, m_Heading);
}

BOOL CSelectableListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_Heading.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(m_nHeading))));
  for (int i = 0; i < m_Files.GetSize(); ++i) {
    const int row = m_List.AddString(CString(static_cast<const TCHAR*>(m_Files[i])));
    // Uses the returned row, not i, because a sorted list may place the text elsewhere.
    m_List.SetCheck(row, 1);
  }
  return TRUE;
}

void CSelectableListDlg::OnOK() {
  CScopedWaitCursor wait(this);
  for (int row = 0; row < m_List.GetCount(); ++row) {
    if (m_List.GetCheck(row) != 1) continue;
    CString file;
    m_List.GetText(row, file);
    if (!CWinRegistryBackup::RegistryHiveFileFix(file)) {
      // Each file on its own; the others are still repaired.
      AfxMessageBox(CString(static_cast<const TCHAR*>(GetLangText(kNotRepairedText, file))), MB_OK | MB_ICONERROR);
    }
  }
  // Reached even after failed repairs, so IDOK does not mean every file was repaired.
  EndDialog(IDOK);
}
