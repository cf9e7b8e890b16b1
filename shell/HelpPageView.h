#pragma once
// CHelpPageView: the help tab of a set view, the manual's contents page in
// the layer's HTML view with the manual-page toolbar above it. Pages of the
// manual open in the view; web and mail addresses go to the desktop, and
// the program's own links ("#MANUAL_", "#NOTIFY_", "#COMMAND_") take their
// usual ways.

#include "gui/ListToolBar.h"
#include "platform/ui/HtmlView.h"

class CHelpPageView : public CHtmlView {
 public:
  CHelpPageView();
  ~CHelpPageView() override;
  static CHelpPageView* CreateObject() { return new CHelpPageView; }

  // The manual's location followed by "stdwin/contents.htm".
  static CString GetContentsAddress();
  // Shows the contents page; FALSE when it cannot be read.
  BOOL ShowContents();
  // Creates the view with its toolbar above it.
  BOOL CreateWithToolBar(const RECT& rect, CWnd* parent, UINT id);

  void OnBeforeNavigate2(LPCTSTR url, DWORD flags, LPCTSTR targetFrame, BOOL* cancel) override;
  void DoDataExchange(CDataExchange*) override {}
  CListToolBar& GetToolBar() { return m_ToolBar; }

 private:
  CListToolBar m_ToolBar;
};
