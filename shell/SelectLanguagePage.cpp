/*
 * Fills a list with the language titles found and loads the chosen one when the user goes on. A
 * double click only presses Next, so both ways lead through OnWizardNext to SwitchLanguage. That
 * call replaces the global language manager, which the rest of the program reads its texts from.
 */
#include "shell/SelectLanguagePage.h"

#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApp.h"
#include "shell/LanguageChoice.h"

const MessageMap* CSelectLanguagePage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CSelectLanguagePage>(CPropertyPage::GetMessageMap())
                                    .Control(LBN_DBLCLK, IDC_SELECT_LANGUAGE_LIST, &CSelectLanguagePage::OnListDoubleClick);
  return &map;
}

void CSelectLanguagePage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_SELECT_LANGUAGE_LIST, m_List);
}

BOOL CSelectLanguagePage::SwitchLanguage(const TCHAR* title) {
  const KString path = ResolveLanguageFile(title);
  if (path.IsEmpty()) return FALSE;
  auto* manager = new CLangManager;
  if (!manager->Load(path)) {
    delete manager;
    return FALSE;
  }
  // The new manager is in place before the old one is deleted, so g_pLangManager never points to a
  // deleted object. A failed load has returned earlier and left the old one in use.
  CLangManager* previous = g_pLangManager;
  g_pLangManager = manager;
  delete previous;
  if (g_pOEMInfo) g_pOEMInfo->RebrandLanguage(manager);
  StoreLanguageFileName(title);
  return TRUE;
}

BOOL CSelectLanguagePage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_NEXT);
  m_List.ResetContent();
  const KStringArray titles = ListLanguageTitles(FALSE);
  for (int i = 0; i < titles.GetSize(); ++i) m_List.AddString(CString(static_cast<const TCHAR*>(titles[i])));
  // With a single language there is nothing to choose: once it is loaded, FALSE refuses the
  // activation. If loading fails, the page is shown after all.
  if (titles.GetSize() == 1 && SwitchLanguage(titles[0])) return FALSE;
  m_List.SelectString(-1, _T("ENGLISH"));
  return CPropertyPage::OnSetActive();
}

void CSelectLanguagePage::OnListDoubleClick() {
  if (CPropertySheet* sheet = GetSheet()) sheet->PressButton(PSBTN_NEXT);
}

LRESULT CSelectLanguagePage::OnWizardNext() {
  const int selected = m_List.GetCurSel();
  if (selected < 0) return -1;
  CString title;
  m_List.GetText(selected, title);
  if (SwitchLanguage(title)) return 0;
  // No language may be loaded now: the message is the program's own.
  AfxMessageBox(_T("Can't load language file: it may be corrupt!"), MB_ICONSTOP, 0);
  return -1;
}
