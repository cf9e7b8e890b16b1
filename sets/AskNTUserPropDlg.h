#pragma once
// CAskNTUserPropDlg: asks for the account that scheduled runs use, with a
// password and its confirmation and, when the engine may keep it, a box to
// save the password. The prompt is an HTML text chosen by the caller.
#include "gui/HTMLStatic.h"
#include "platform/ui/Dialog.h"
#include "resources/sets.h"

class CAskNTUserPropDlg : public CDialog {
 public:
  enum { IDD = IDD_ASK_NT_USER };
  LPCTSTR GetLangBlock() const override { return _T("AskNTUserPropDlg"); }
  CAskNTUserPropDlg(CWnd* parent, int promptText);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // OK runs the checks; the dialog closes only when they pass or the user
  // accepts an account the checks refused.
  void OnOK() override;
  // Cancel and the close button leave without any check or change.
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  CString m_strAccount;
  CString m_strPassword;
  CString m_strConfirm;
  // -1 undecided, 0 no, 1 yes.
  int m_nSavePassword = -1;
  int m_nPromptText;

 private:
  void OnSavePasswordClicked();
  CHTMLStatic m_Prompt;
};
