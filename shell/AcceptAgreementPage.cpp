/*
 * Shows the agreement text and lets the wizard go on only after a choice. Both radio buttons lead
 * to UpdateWizardButtons, which reads the choice into m_nChoice and sets the sheet's buttons from
 * it. OnWizardNext reads the choice again and either passes on to the base class or, on a refusal,
 * records it and closes the sheet.
 */
#include "shell/AcceptAgreementPage.h"

#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/WizardHeaderLogo.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"

namespace {
constexpr int kMaxLine = 0x8000;
}  // namespace

CAcceptAgreementPage::CAcceptAgreementPage() : CPropertyPage(IDD) {}

const MessageMap* CAcceptAgreementPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAcceptAgreementPage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_AGREEMENT_ACCEPT, &CAcceptAgreementPage::UpdateWizardButtons)
                                    .Command(IDC_AGREEMENT_DECLINE, &CAcceptAgreementPage::UpdateWizardButtons);
  return &map;
}

void CAcceptAgreementPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // The radio group starts at "accept"; the template lists decline first.
  if (dx->m_bSaveAndValidate) {
    // With neither button checked the choice is CHOICE_NONE, the one state that withholds Next.
    m_nChoice = IsDlgButtonChecked(IDC_AGREEMENT_ACCEPT)    ? CHOICE_ACCEPT
                : IsDlgButtonChecked(IDC_AGREEMENT_DECLINE) ? CHOICE_DECLINE
                                                            : CHOICE_NONE;
  } else {
    CheckDlgButton(IDC_AGREEMENT_ACCEPT, m_nChoice == CHOICE_ACCEPT ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_AGREEMENT_DECLINE, m_nChoice == CHOICE_DECLINE ? BST_CHECKED : BST_UNCHECKED);
  }
}

void CAcceptAgreementPage::UpdateWizardButtons() {
  // Runs DoDataExchange in its saving direction, so that m_nChoice matches the radio buttons
  // before it is tested.
  UpdateData(TRUE);
  CPropertySheet* sheet = GetSheet();
  if (!sheet) return;
  // Starting from zero takes away whatever is not added below. The first page with a choice made
  // gets Next alone; a later page without a choice gets Back alone. Declining enables Next too,
  // because the refusal is carried out in OnWizardNext.
  DWORD buttons = 0;
  if (sheet->GetPageIndex(this) > 0) buttons |= PSWIZB_BACK;
  if (m_nChoice != CHOICE_NONE) buttons |= PSWIZB_NEXT;
  sheet->SetWizardButtons(buttons);
}

KString CAcceptAgreementPage::ExtractAgreementText(const KStringArray& lines) {
  KString text;
  if (lines.GetSize() == 0) return text;
  // Only a first line that is exactly this tag, in either case, selects the marker mode; a tag
  // with attributes or a blank line before it makes the file plain text.
  if (CompareStringsNoCase(lines[0], _T("<html>")) != 0) {
    for (int i = 0; i < lines.GetSize(); ++i) text += lines[i] + _T("\r\n");
    return text;
  }
  BOOL inside = FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    // A marker counts only when it fills its line. The lines "<html>", "<!--BL-->", "A",
    // "<!--EL-->" give "A", CR LF, CR LF. A block that is never closed runs to the last line.
    if (CompareStringsNoCase(lines[i], _T("<!--BL-->")) == 0) {
      inside = TRUE;
    } else if (CompareStringsNoCase(lines[i], _T("<!--EL-->")) == 0) {
      inside = FALSE;
      text += _T("\r\n");
    } else if (inside) {
      text += lines[i] + _T("\r\n");
    }
  }
  return text;
}

BOOL CAcceptAgreementPage::OnSetActive() {
  UpdateWizardButtons();
  SetWizardHeaderLogo(this);
  if (g_pOEMInfo) {
    KStringArray lines;
    // If the file cannot be read, the control keeps the text it has.
    if (lines.ReadFromFile(g_pOEMInfo->GetLicenceFile(g_pLangManager), kMaxLine, 1, CHARSET_ANSI))
      SetDlgItemText(IDC_AGREEMENT_TEXT, CString(static_cast<const TCHAR*>(ExtractAgreementText(lines))));
  }
  return CPropertyPage::OnSetActive();
}

LRESULT CAcceptAgreementPage::OnWizardNext() {
  UpdateData(TRUE);
  if (m_nChoice == CHOICE_NONE) return -1;
  if (m_nChoice == CHOICE_DECLINE) {
    // The set-up ends here: no later page is shown.
    m_bDeclined = TRUE;
    // m_bDeclined is set before the sheet ends, so the sheet's owner can ask IsDeclined
    // afterwards; the -1 below keeps the wizard from moving on.
    if (CPropertySheet* sheet = GetSheet()) sheet->EndDialog(IDCANCEL);
    return -1;
  }
  return CPropertyPage::OnWizardNext();
}
