/*
 * Fills the About box's one page and answers its buttons. OnInitDialog creates the tooltip window
 * that PreTranslateMessage feeds, while OnSetActive writes the texts and the icon each time the
 * page becomes active. The language manager and the branding record may both be absent, so the
 * methods test the global pointers before using them. FormatCompanyLine and GetCreditsText are
 * static and can be called without a page.
 */
#include "shell/AboutPage.h"

#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/LinkCtrl.h"
#include "gui/MainIcon.h"
#include "gui/OEMInfo.h"

namespace {
constexpr int kCloseText = 472;
// "Copyright © %s %s. All rights reserved." (years, company)
constexpr int kCompanyLineText = 2171;
}  // namespace

CAboutPage::CAboutPage(UINT templateId) : CPropertyPage(templateId) {}

const MessageMap* CAboutPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAboutPage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_ABOUT_AGREEMENT, &CAboutPage::OnAgreement)
                                    .Command(IDC_ABOUT_PURCHASE, &CAboutPage::OnPurchase);
  return &map;
}

void CAboutPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // OnSetActive writes the credits through m_Credits, so this binding has to be made first.
  DDX_Control(dx, IDC_ABOUT_CREDITS, m_Credits);
}

BOOL CAboutPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_ToolTip.Create(this);
  return TRUE;
}

const TCHAR* CAboutPage::GetCreditsText() {
  return _T("<FONT SIZE=1><P ALIGN=JUSTIFY>This product includes software developed by the OpenSSL Project for use in ")
         _T("the OpenSSL Toolkit (<A HREF=\"https://www.openssl.org/\">https://www.openssl.org/</A>), licensed under ")
         _T("the Apache License 2.0. It is built on Qt (LGPL 3), SQLite (public domain), zlib, libzip and libcurl, ")
         _T("each under its own free licence.</P></FONT>");
}

KString CAboutPage::FormatCompanyLine() {
  // Without a branding record the program's own name stands in for the company.
  const KString company = g_pOEMInfo ? g_pOEMInfo->COMPANY : GetProgramName();
  return g_pLangManager ? g_pLangManager->GetMessage(kCompanyLineText, _T("2025-2026"), static_cast<const TCHAR*>(company))
                        : KString();
}

BOOL CAboutPage::OnSetActive() {
  // The template is a constructor argument, so a control may be missing; the null tests here and
  // at the icon allow for that.
  if (CWnd* purchase = GetDlgItem(IDC_ABOUT_PURCHASE)) purchase->ShowWindow(SW_HIDE);
  if (g_pLangManager)
    SetDlgItemText(IDCANCEL, CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kCloseText))));
  m_Credits.SetWindowText(GetCreditsText());
  SetDlgItemText(IDC_ABOUT_COMPANY, CString(static_cast<const TCHAR*>(FormatCompanyLine())));
  if (CWnd* icon = GetDlgItem(IDC_ABOUT_ICON)) icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(GetMainIcon()));
  return CPropertyPage::OnSetActive();
}

BOOL CAboutPage::PreTranslateMessage(MSG* msg) {
  // Messages can arrive before OnInitDialog has created the tooltip, hence the handle test.
  if (m_ToolTip.GetSafeHwnd()) m_ToolTip.RelayEvent(msg);
  return CPropertyPage::PreTranslateMessage(msg);
}

void CAboutPage::OnCancel() {
  if (CPropertySheet* sheet = GetSheet()) sheet->EndDialog(IDOK);
}

BOOL CAboutPage::OnQueryCancel() {
  OnCancel();
  // FALSE refuses the sheet's own cancelling, so the IDOK given by OnCancel stays the result.
  return FALSE;
}

void CAboutPage::OnAgreement() {
  // Gives GetLicenceFile an object to work on when no branding is loaded; it must outlive the
  // reference below.
  COEMInfo defaults;
  const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
  // Opened as the manual's pages are; a document that cannot be opened is
  // named with the reason.
  OpenUrl(m_hWnd, oem.GetLicenceFile(g_pLangManager));
}

void CAboutPage::OnPurchase() {
  if (g_pOEMInfo) KLinkCtrl::OpenLinkTarget(CString(static_cast<const TCHAR*>(g_pOEMInfo->PURCHASE)));
}
