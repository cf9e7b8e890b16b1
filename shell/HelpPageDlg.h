#pragma once
// CHelpPageDlg: a page of the manual (or the licence) in a window of the
// program's own, the help tab's view inside it, for a desktop where no
// program opens local pages. Links to other pages of the manual stay in
// it; web and mail addresses go to the desktop as in the help tab.
#include <memory>

#include "platform/ui/Dialog.h"
#include "resources/shell.h"

class CHelpPageView;

class CHelpPageDlg : public CDialog {
 public:
  enum { IDD = IDD_HELP_PAGE_DLG };
  LPCTSTR GetLangBlock() const override { return _T("HelpPageDlg"); }

  CHelpPageDlg(const CString& address, CWnd* parent);
  ~CHelpPageDlg() override;

  BOOL OnInitDialog() override;
  CHelpPageView* GetView() const { return m_pView.get(); }
  // FALSE when the page could not be read (the window then closes at once).
  BOOL IsShown() const { return m_bShown; }

  // The program's own viewer of a local "file://" address: an HTML page in
  // this window, any other file as text. FALSE when it cannot be shown.
  static BOOL ShowLocalPage(HWND owner, const CString& address);

 private:
  CString m_strAddress;
  std::unique_ptr<CHelpPageView> m_pView;
  BOOL m_bShown = FALSE;
};
