/*
 * Collects a program and its parameters and keeps a history of such pairs in the current user's
 * registry. OnInitDialog loads the history into two parallel arrays and fills the combo box in the
 * same order, so OnProgramSelected can use the selection as an index into the parameters. OnApply
 * stores the pair. BuildCommandLine joins the members, not the controls, so an exchange such as
 * the one in OnApply has to come before it.
 */
#include "sets/ExternalProgramPropDlg.h"

#include "engine/core/BackupExternalCommandTags.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"

namespace {
constexpr const TCHAR* kMakerPath = _T("Vorlish\\OVShell");
}  // namespace

CExternalProgramPropDlg::CExternalProgramPropDlg(UINT templateId) : CPropertyPage(templateId) {
  // Enables the Help button of the sheet while this page is active.
  m_psp.dwFlags |= PSP_HASHELP;
}

void CExternalProgramPropDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_CBString(dx, IDC_EXTPROG_PROGRAM, m_strProgram);
  DDX_Text(dx, IDC_EXTPROG_PARAMS, m_strParameters);
}

BOOL CExternalProgramPropDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (CWnd* area = GetDlgItem(IDC_EXTPROG_HTML_AREA)) {
    CRect place;
    area->GetWindowRect(&place);
    // GetWindowRect gives screen coordinates, but a child window is placed in client coordinates
    // of its parent.
    ScreenToClient(&place);
    area->ShowWindow(SW_HIDE);
    m_pExplanation = std::make_unique<CHTMLCtrl>(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT));
    m_pExplanation->Create(place, this, kExplanationId, WS_CHILD | WS_VISIBLE);
  }
  // The arrays belong to the page object, not its window: without this, creating the window again
  // would list the programs twice.
  m_Programs.RemoveAll();
  m_Parameters.RemoveAll();
  {
    CRegistryKey key;
    key.SetRoot(HKEY_CURRENT_USER);
    if (key.Open(kMakerPath, _T("programs"), TRUE, CRegistryKey::kDefaultAccess)) {
      KString name;
      // Each round adds to both arrays, which keeps a program and its parameters at the same
      // index.
      for (DWORD i = 0; key.EnumValue(i, name, nullptr, nullptr, nullptr); ++i) {
        m_Programs.Add(name);
        m_Parameters.Add(key.GetStringValue(name));
      }
    }
  }
  // Offered after the remembered programs. It needs an entry in m_Parameters as well, or the
  // arrays would differ in length.
  m_Programs.Add(CBackupExternalCommandTags::READ_FILE_IN_LOG);
  m_Parameters.Add(_T(""));
  if (g_pLangManager) SetDlgItemText(IDC_EXTPROG_PARAMS_LABEL, g_pLangManager->GetMessage(IDS_PROGRAM_PARAMETERS));
  if (CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_EXTPROG_PROGRAM)))
    for (int i = 0; i < m_Programs.GetSize(); ++i) combo->AddString(m_Programs[i]);
  if (m_pExplanation && g_pLangManager) {
    KString text = g_pLangManager->GetMessage(IDS_PROGRAM_HINT);
    // HTML treats a newline as mere white space, so the line breaks of the language text have to
    // become tags.
    text.Replace(_T("\n"), _T("<BR>"));
    m_pExplanation->SetWindowText(text);
  }
  return TRUE;
}

BOOL CExternalProgramPropDlg::OnSetActive() {
  CPropertySheet* sheet = GetSheet();
  if (sheet && sheet->IsWizard()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  return CPropertyPage::OnSetActive();
}

void CExternalProgramPropDlg::OnProgramSelected() {
  CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_EXTPROG_PROGRAM));
  const int selected = combo ? combo->GetCurSel() : -1;
  // There is no selection when the program was typed by hand; the parameters in the field then
  // stay as they are.
  if (selected < 0 || selected >= m_Parameters.GetSize()) return;
  SetDlgItemText(IDC_EXTPROG_PARAMS, m_Parameters[selected]);
}

void CExternalProgramPropDlg::OnBrowseProgram() {
  CFileDialog dialog(TRUE, _T("*.*"), _T("*.*"), OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, this);
  if (dialog.DoModal() != IDOK) return;
  SetDlgItemText(IDC_EXTPROG_PROGRAM, dialog.GetPathName());
}

void CExternalProgramPropDlg::OnInsertVariable() {
  CMenu menu;
  if (!menu.LoadMenu(IDR_EXTERNAL_PROGRAM_VARIABLES)) return;
  if (g_pLangManager) g_pLangManager->TranslateMenu(menu, _T("ExternalProgramVariables"), 0);
  CMenu* popup = menu.GetSubMenu(1);
  if (!popup) return;
  // This variable is in the shared menu resource but is not offered on this page.
  popup->DeleteMenu(ID_EXTPROG_VAR_TIME, MF_BYCOMMAND);
  CRect button;
  if (CWnd* control = GetDlgItem(IDC_EXTPROG_VARIABLES)) control->GetWindowRect(&button);
  // TPM_RETURNCMD returns the chosen id instead of sending a command message; 0 means the menu was
  // dismissed.
  const UINT chosen = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, button.left, button.bottom, this);
  if (!chosen) return;
  CString text;
  popup->GetMenuString(chosen, text, MF_BYCOMMAND);
  // The menu text starts with the variable itself, and whatever follows the first blank is
  // explanation. A text without a blank is taken whole.
  const int blank = text.Find(u' ');
  const CString variable = blank >= 0 ? text.Left(blank) : text;
  // Reads both fields before appending. Without this, the UpdateData(FALSE) below would overwrite
  // what the user has typed since the last exchange.
  UpdateData(TRUE);
  m_strParameters += variable;
  UpdateData(FALSE);
}

BOOL CExternalProgramPropDlg::OnApply() {
  UpdateData(TRUE);
  if (m_strProgram.IsEmpty()) {
    ShowInfoMessage(IDS_PROGRAM_MISSING, 0);
    return FALSE;
  }
  CRegistryKey key;
  key.SetRoot(HKEY_CURRENT_USER);
  // A key that does not open does not hold up the page: only the history lacks the entry.
  if (key.Open(kMakerPath, _T("programs"), TRUE, CRegistryKey::kDefaultAccess))
    key.SetStringValue(m_strProgram, m_strParameters);
  return TRUE;
}

KString CExternalProgramPropDlg::BuildCommandLine() const {
  KString line;
  // Without quotes the program would end at its first blank. The program /opt/my tool/run with the
  // parameter -a gives "/opt/my tool/run" -a.
  if (m_strProgram.Find(u' ') >= 0)
    line = KString(_T("\"")) + KString(m_strProgram) + _T("\"");
  else
    line = m_strProgram;
  line += _T(" ");
  line += KString(m_strParameters);
  return line;
}

const MessageMap* CExternalProgramPropDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CExternalProgramPropDlg>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_EXTPROG_BROWSE, &CExternalProgramPropDlg::OnBrowseProgram)
                                    .Control(CBN_SELCHANGE, IDC_EXTPROG_PROGRAM, &CExternalProgramPropDlg::OnProgramSelected)
                                    .Command(IDC_EXTPROG_VARIABLES, &CExternalProgramPropDlg::OnInsertVariable);
  return &map;
}
