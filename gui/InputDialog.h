#pragma once
// CInputDialog: asks for one line of text under a prompt, optionally hidden
// as a password is. Texts from block "InputDialog" of the language file.

#include "platform/ui/Dialog.h"
#include "resources/gui.h"

class CInputDialog : public CDialog {
 public:
  enum { IDD = IDD_INPUT_DIALOG };
  LPCTSTR GetLangBlock() const override { return _T("InputDialog"); }
  // Null texts count as empty.
  CInputDialog(const TCHAR* value, const TCHAR* prompt, BOOL password, CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  CString m_strValue;   // the initial text; after OK the text entered
  CString m_strPrompt;
  BOOL m_bPassword;
};
