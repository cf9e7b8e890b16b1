#pragma once
// The simple HTML view that stands in for a browser: it shows local HTML
// files and text, passes every navigation (a followed link or Navigate2)
// through OnBeforeNavigate2, which can cancel it, and tells OnTitleChange
// the title of each page shown. Only local files are loaded.

#include "platform/ui/Wnd.h"

class CHtmlView : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Goes to a file path or file:// address; FALSE when the hook cancelled
  // or the file cannot be read.
  BOOL Navigate2(LPCTSTR url);
  // Shows the text as a page (address "about:blank").
  void LoadFromString(LPCTSTR html);
  CString GetLocationURL() const { return m_strUrl; }
  CString GetLocationName() const { return m_strTitle; }
  // The page's text without markup.
  CString GetPageText() const;

  // Called before each navigation; setting *cancel stops it.
  virtual void OnBeforeNavigate2(LPCTSTR url, DWORD flags, LPCTSTR targetFrame, BOOL* cancel);
  virtual void OnTitleChange(LPCTSTR text);
  virtual void OnNavigateComplete2(LPCTSTR url);

 private:
  void Show(const CString& html, const CString& url);
  CString m_strUrl;
  CString m_strTitle;
};
