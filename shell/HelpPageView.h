#pragma once
// CHelpPageView: the help tab of a set view, the manual's contents page in
// the layer's HTML view with the manual-page toolbar above it. Pages of the
// manual open in the view; web and mail addresses go to the desktop, and
// the program's own links ("#MANUAL_", "#NOTIFY_", "#COMMAND_") take their
// usual ways. Pages of the online manual show as they stand in a web view
// over the view (where a program links one); a program link the user
// clicks there takes its way only when the page of the manual that ships
// with the program has the same link.

#include "gui/ListToolBar.h"
#include "platform/ui/HtmlView.h"

class CHelpPageView : public CHtmlView {
 public:
  CHelpPageView();
  ~CHelpPageView() override;
  static CHelpPageView* CreateObject() { return new CHelpPageView; }

  // The manual's location followed by "stdwin/contents.htm".
  static CString GetContentsAddress();
  // Shows the contents page; FALSE when it cannot be read or shown.
  BOOL ShowContents();
  // Creates the view with its toolbar above it.
  BOOL CreateWithToolBar(const RECT& rect, CWnd* parent, UINT id);

  void OnBeforeNavigate2(LPCTSTR url, DWORD flags, LPCTSTR targetFrame, BOOL* cancel) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void DoDataExchange(CDataExchange*) override {}
  CListToolBar& GetToolBar() { return m_ToolBar; }

  // The web view of the online manual; null until a page of it shows.
  CWnd* GetWebView() const { return m_pWebView; }
  BOOL IsShowingRemotePage() const { return m_pWebView && m_pWebView->IsWindowVisible(); }
  // The page of the shipped manual that stands for a page of the online
  // manual (same path below the manual's address); empty for an address
  // outside it or a path that could leave the manual's folder.
  static KString GetShippedPageFile(const TCHAR* url);
  // The program link ("#MANUAL_...", "#NOTIFY_...", "#COMMAND_...") of a
  // link the user followed in the online manual's page `page` when the
  // shipped page of that page has the same link; empty for anything else.
  static CString FindShippedLink(const TCHAR* page, const TCHAR* url);

 private:
  // Takes the way of a program link; FALSE for any other anchor.
  BOOL FollowProgramLink(const CString& anchor);
  // Shows a page of the online manual in the web view; FALSE when there is
  // no web view or the address is not the online manual's.
  BOOL ShowRemotePage(const CString& url);

  CListToolBar m_ToolBar;
  CWnd* m_pWebView = nullptr;  // a child of the view, an IWebPageView
};
