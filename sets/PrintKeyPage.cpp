/*
 * Shows the last page of a two-page key wizard, where the user prints, opens or saves the dump of
 * the key made on the first page. The key's name is reached through a pointer to the first page's
 * field, so each click sees its current value. The actions report success in m_bDone, and both
 * ways of leaving forward consult it before the wizard may end.
 */
#include "sets/PrintKeyPage.h"

#include "gui/AdviserWnd.h"
#include "gui/Globals.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/PageTitles.h"
#include "platform/ui/TextPrinter.h"
#include "sets/GenerateKeyParam.h"
#include "sets/KeyDump.h"

namespace {

constexpr int kDescriptionText = 933;
constexpr int kLeaveQuestion = 3352;
constexpr int kGenerateTitle = 2752;
constexpr int kPrintTitle = 2783;
constexpr int kWizardCaption = 105;

}  // namespace

CPrintKeyPage::CPrintKeyPage() : CPropertyPage(IDD_PRINT_KEY) {}

const MessageMap* CPrintKeyPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CPrintKeyPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_PRINT_KEY_BUTTON, &CPrintKeyPage::OnPrintOrOpen)
                                    .Control(BN_CLICKED, IDC_PRINT_KEY_SAVE, &CPrintKeyPage::OnSave);
  return &map;
}

BOOL CPrintKeyPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  if (g_pLangManager)
    SetDlgItemText(IDC_PRINT_KEY_DESCRIPTION, CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kDescriptionText))));
  if (CWnd* icon = GetDlgItem(IDC_PRINT_KEY_ICON))
    icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_WARNING)), 0);
  CAdviserWnd::ShowThinking(g_pAdviser);
  // Looked up at each activation; the caption, the note and the click handler all follow this one
  // answer, so they agree with each other.
  m_bPrinter = ui::HasPrinter() ? TRUE : FALSE;
  // The button says what it does: the print item of the keys menu, or its
  // open item without a printer.
  if (g_pLangManager)
    if (CLangIdentInfo* item = g_pLangManager->FindKeyInNamedBlock(_T("KeysPropMenu"), m_bPrinter ? _T("0_0") : _T("0_1")))
      SetDlgItemText(IDC_PRINT_KEY_BUTTON, CString(static_cast<const TCHAR*>(item->m_strValue)));
  // Holding Ctrl chooses between printing and opening the key: without a
  // printer the note says what the button does instead.
  if (g_pLangManager) {
    // If the language block has no such entry, the note stays empty and the control is blanked.
    KString note;
    if (!m_bPrinter) note = g_pLangManager->GetMessage(IDS_PRINT_KEY_NO_PRINTER_NOTE);
    else if (CLangIdentInfo* item = g_pLangManager->FindKeyInNamedBlock(GetLangBlock(), _T("2216"))) note = item->m_strValue;
    SetDlgItemText(IDC_PRINT_KEY_NOTE, CString(static_cast<const TCHAR*>(note)));
  }
  return CPropertyPage::OnSetActive();
}

void CPrintKeyPage::OnPrintOrOpen() {
  // GetKeyState is negative while the key is down. With a printer and Ctrl released the value is 0
  // or 1, so the dump is printed; with Ctrl held, or without a printer, it is opened.
  const BOOL print = m_bPrinter && GetKeyState(VK_CONTROL) >= 0;
  const TCHAR* key = m_pKeyName ? static_cast<const TCHAR*>(*m_pKeyName) : nullptr;
  m_bDone = (print ? PrintKeyDump(key, this) : OpenKeyDump(key, this)) ? TRUE : FALSE;
}

// A save that does not succeed leaves m_bDone alone, so an earlier print still counts.
void CPrintKeyPage::OnSave() {
  // A file kept away from the computer keeps the key as well as paper.
  if (SaveKeyDump(m_pKeyName ? static_cast<const TCHAR*>(*m_pKeyName) : nullptr, this)) m_bDone = TRUE;
}

// No is the default button, so pressing Enter by reflex stays on the page; -1 is what holds it
// there.
LRESULT CPrintKeyPage::OnWizardNext() {
  if (m_bDone || AskQuestion(kLeaveQuestion, MB_YESNO | MB_DEFBUTTON2) == IDYES) return 0;
  return -1;
}

BOOL CPrintKeyPage::OnWizardFinish() { return OnWizardNext() != -1; }

// Both pages live on this stack frame, which keeps the pointer to the generated name valid for as
// long as the sheet runs. The result of DoModal is not consulted: a name already set on the first
// page is returned even when the wizard is cancelled afterwards.
KString RunKeyWizard(CWnd* parent) {
  CPropertySheet sheet(
      g_pLangManager ? CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kWizardCaption))) : CString(),
      parent);
  sheet.SetWizardMode();
  CGenerateKeyParam generate;
  CPrintKeyPage print;
  print.m_pKeyName = &generate.m_strGeneratedKey;
  AddPageWithTitle(g_PageTitles, &sheet, &generate, kGenerateTitle);
  AddPageWithTitle(g_PageTitles, &sheet, &print, kPrintTitle);
  sheet.DoModal();
  return generate.m_strGeneratedKey;
}
