#pragma once
// CAboutPage: the one page of the About box: the program icon, the product
// and version line, the ownership notice, the credits of the libraries the
// program uses, a button that opens the end-user agreement and a close
// button (Esc and the close box close the box too).

#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/shell.h"
#include "util/KString.h"

class CAboutPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("AboutDlg"); }
  CToolTipCtrl* GetLangToolTip() override { return &m_ToolTip; }

  explicit CAboutPage(UINT templateId = IDD_ABOUT_PAGE);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnCancel() override;
  // Esc and the close box reach the sheet: the About box ends with OK.
  BOOL OnQueryCancel() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override { return 700; }
  const MessageMap* GetMessageMap() const override;

  // "© <years> <company>. All rights reserved." with the branded company.
  static KString FormatCompanyLine();
  // The credits: the libraries the program is built on, with their notices.
  static const TCHAR* GetCreditsText();

 protected:
  void OnAgreement();
  void OnPurchase();

  CHTMLStatic m_Credits;
  CToolTipCtrl m_ToolTip;
};
