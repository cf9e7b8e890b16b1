#pragma once
// CReminderDlg: a one-off notice with a "do not show again" box. The choice
// is remembered per notice in a DWORD value of the program key under
// HKEY_CURRENT_USER; once it is 1 the notice closes itself unseen.

#include "gui/HTMLStatic.h"
#include "platform/ui/Dialog.h"
#include "resources/gui.h"
#include "util/KString.h"

class CReminderDlg : public CDialog {
 public:
  enum { IDD = IDD_REMINDER_DLG };
  LPCTSTR GetLangBlock() const override { return _T("ReminderDlg"); }
  // `argument` fills the text's "%s" (a command of this system...).
  CReminderDlg(CWnd* parent, const TCHAR* valueName, int textNumber, const TCHAR* argument = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  CHTMLStatic m_Text;     // the notice; markup allowed
  BOOL m_bSuppress = FALSE;
  CString m_strValueName;
  int m_nTextNumber;
  KString m_strArgument;
};
