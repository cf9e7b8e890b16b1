#include "runs/StoredSetChoiceDlg.h"

#include "engine/core/ReserveSet.h"
#include "engine/core/StoredSets.h"
#include "gui/LangManager.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApp.h"

CStoredSetChoiceDlg::CStoredSetChoiceDlg(const KString& setName, const KStringArray& names, CWnd* parent)
    : CDialog(IDD, parent), m_strSetName(setName) {
  m_Names.Append(names);
}

void CStoredSetChoiceDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  if (!m_List.m_hWnd) DDX_Control(dx, IDC_STOREDSET_LIST, m_List);
}

BOOL CStoredSetChoiceDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  KString joined;
  for (int i = 0; i < m_Names.GetSize(); ++i) {
    if (i) joined += _T(", ");
    joined += m_Names[i];
    m_List.AddString(CString(static_cast<const TCHAR*>(m_Names[i])));
  }
  if (g_pLangManager)
    SetDlgItemText(IDC_STOREDSET_HEADING,
                   CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(
                       IDS_STORED_SETS_QUESTION, static_cast<const TCHAR*>(joined), static_cast<const TCHAR*>(m_strSetName)))));
  m_List.SetCurSel(0);
  return TRUE;
}

void CStoredSetChoiceDlg::OnOK() {
  const int selected = m_List.GetCurSel();
  if (selected < 0) return;
  CString name;
  m_List.GetText(selected, name);
  m_strChosen = KString(name.GetString());
  CDialog::OnOK();
}

int OfferStoredSets(CWnd* owner, CReserveSet& set) {
  KStringArray names, errors;
  {
    CScopedWaitCursor wait(owner);
    // A storage out of reach offers nothing: the set's own checks say why.
    if (!ListStoredSets(set, names, errors)) return STORED_SETS_NONE;
  }
  if (names.GetSize() == 0 || names.Find(StoredSetNameOf(set), 0) >= 0) return STORED_SETS_NONE;
  CStoredSetChoiceDlg dialog(set.GetDisplayDescription(), names, owner);
  if (dialog.DoModal() != IDOK || dialog.GetChosenName().IsEmpty()) return STORED_SETS_NONE;
  KString why;
  if (!TakeStoredSetName(set, dialog.GetChosenName(), why)) {
    ShowTextMessage(why, MB_OK | MB_ICONSTOP);
    return STORED_SET_REFUSED;
  }
  return STORED_SET_TAKEN;
}
