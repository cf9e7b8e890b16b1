#include "runs/StoredSetChoiceDlg.h"

#include "engine/core/ReserveSet.h"
#include "engine/core/StoredSets.h"
#include "gui/FolderPathField.h"
#include "gui/LangManager.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"

CStoredSetChoiceDlg::CStoredSetChoiceDlg(const KString& setName, const KStringArray& names,
                                         const KString& preselected, CWnd* parent)
    : CDialog(IDD, parent), m_strSetName(setName), m_strPreselected(preselected) {
  m_Names.Append(names);
}

const MessageMap* CStoredSetChoiceDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CStoredSetChoiceDlg>(CDialog::GetMessageMap())
                                    .Control(LBN_SELCHANGE, IDC_STOREDSET_LIST, &CStoredSetChoiceDlg::OnSelectionChanged);
  return &map;
}

void CStoredSetChoiceDlg::OnSelectionChanged() {
  if (CWnd* use = GetDlgItem(IDOK)) use->EnableWindow(m_List.GetCurSel() >= 0);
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
  // Another set's backups are taken only when chosen: the first one listed
  // is no likelier the user's than the set's own name. The one set that
  // backed up this set's folders is: a user on a new computer who hurries
  // through with Enter gets its backups, not an empty set.
  const int matching = m_strPreselected.IsEmpty() ? -1 : m_Names.Find(m_strPreselected, 0);
  if (g_pLangManager) {
    const KString question =
        matching >= 0 ? g_pLangManager->GetMessage(IDS_STORED_SET_OF_FOLDERS_QUESTION, static_cast<const TCHAR*>(joined),
                                                   static_cast<const TCHAR*>(m_strSetName),
                                                   static_cast<const TCHAR*>(m_strPreselected),
                                                   static_cast<const TCHAR*>(m_strPreselected))
                      : g_pLangManager->GetMessage(IDS_STORED_SETS_QUESTION, static_cast<const TCHAR*>(joined),
                                                   static_cast<const TCHAR*>(m_strSetName));
    SetDlgItemText(IDC_STOREDSET_HEADING, CString(static_cast<const TCHAR*>(question)));
  }
  m_List.SetCurSel(matching);
  if (matching >= 0) {
    SendDlgItemMessage(IDCANCEL, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessage(IDOK, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    SetDefID(IDOK);
  }
  OnSelectionChanged();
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
  if (names.Find(StoredSetNameOf(set), 0) >= 0) return STORED_SETS_NONE;
  // Backups of a set of this computer are that set's.
  LeaveOutSetsOfThisComputer(set, names);
  if (names.GetSize() == 0) return STORED_SETS_NONE;
  KString matching;
  {
    CScopedWaitCursor wait(owner);
    matching = FindStoredSetOfFolders(set, names, KString(CFolderPathField::HomeFolder().GetString()));
  }
  CStoredSetChoiceDlg dialog(set.GetDisplayDescription(), names, matching, owner);
  if (dialog.DoModal() != IDOK || dialog.GetChosenName().IsEmpty()) return STORED_SETS_NONE;
  KString why;
  if (!TakeStoredSetName(set, dialog.GetChosenName(), why)) {
    ShowTextMessage(why, MB_OK | MB_ICONSTOP);
    return STORED_SET_REFUSED;
  }
  return STORED_SET_TAKEN;
}
