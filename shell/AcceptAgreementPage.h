#pragma once
// CAcceptAgreementPage: the set-up sheet's agreement page. It shows the
// end-user agreement and lets the user accept or decline; declining ends
// the set-up at once (the sheet closes, and the program ends with code 1).
#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CAcceptAgreementPage : public CPropertyPage {
 public:
  enum { IDD = IDD_ACCEPT_AGREEMENT };
  enum { CHOICE_NONE = -1, CHOICE_ACCEPT = 0, CHOICE_DECLINE = 1 };
  LPCTSTR GetLangBlock() const override { return _T("AcceptAgreementPage"); }

  CAcceptAgreementPage();

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  const MessageMap* GetMessageMap() const override;
  void UpdateWizardButtons();

  BOOL IsDeclined() const { return m_bDeclined; }

  // The text the page shows of an agreement file's lines: all of a plain
  // text; of an HTML file ("<html>" first) only the lines between
  // "<!--BL-->" and "<!--EL-->" markers, each marked block followed by an
  // empty line. Every line ends with CR LF.
  static KString ExtractAgreementText(const KStringArray& lines);

 protected:
  int m_nChoice = CHOICE_NONE;
  BOOL m_bDeclined = FALSE;
};
