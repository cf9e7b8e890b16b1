#pragma once
// CWebPageView: a full web view (scripts run, forms post) for the pages of
// the branding's own web addresses, over the web engine. The engine is large
// and slow to link: its side of the view is a module loaded with the first
// view (WebEngineModule.h), and this small library is linked only by the
// programs that show such pages; they call EnableWebPageViews() at their
// start. Every other program and test keeps showing web addresses as links,
// and so does a program whose module is missing.
//
// What it shows is limited to secure addresses of the origins it was made
// with: Navigate2 refuses any other, a page cannot lead the view anywhere
// else (a link to another address goes to the desktop's browser through the
// checked opener, but only just after the user clicked or typed in the view,
// as a browser lets a page open a window; anything else is not followed)
// and cannot open windows.
// A link with a "#" part that the user clicks (an anchor of the page, or
// an address of the allowed origins with one), and a form the user sends
// to such an address, is offered to the owner's command check
// (SetCommandLinks) first, with the page shown; the owner decides whether
// the page may run that command (only our stored copy of a page says
// which), and without a check, or when it declines, the link is only a
// link. A page's script cannot offer one: only what the user just did
// counts.
//
// A view may also show the pages the program stored itself, from its one
// folder of them (ShowStoredPage), under an address scheme of our own
// whose pages reach no local file; to them the same rules apply.
//
// Every request a page makes, its pictures, scripts and fetches as much as
// its navigations, goes only to the allowed origins (and the stored
// pages'). The pages run in a private profile kept in memory: no cookies,
// cache or storage of a service reach the disk, and pages may not read
// local files or use the camera, microphone, location and the like.

#include <chrono>
#include <functional>
#include <string>

#include "gui/WebBrowserHelpers.h"
#include "platform/ui/Wnd.h"
#include "util/KStringArray.h"

class CWebPageView : public CWnd, public IWebPageView {
 public:
  // Hands an address a page's link leads out of the allowed origins to;
  // without one it goes to the desktop through the checked opener (OpenUrl).
  using OpenHandler = std::function<void(const CString& target)>;

  explicit CWebPageView(const KStringArray& allowed);
  ~CWebPageView() override;

  // FALSE also when the engine's module cannot be loaded.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Goes to an address of the allowed origins; FALSE for any other address,
  // when the hook cancelled, or before Create.
  BOOL Navigate2(LPCTSTR url);
  BOOL NavigateWebPage(const TCHAR* url) override { return Navigate2(url); }
  // The address and title of the page shown.
  CString GetLocationURL() const { return m_strUrl; }
  CString GetLocationName() const { return m_strTitle; }
  // The page's process ended before its time (the engine cannot run here,
  // or the page crashed it); the view stays empty.
  BOOL HasPageProcessFailed() const { return m_bProcessFailed; }
  const KStringArray& GetAllowedAddresses() const { return m_Allowed; }
  void SetOpenHandler(OpenHandler handler) { m_onOpen = std::move(handler); }
  void SetCommandLinks(CommandCheck accepts, CommandRun run) override;
  BOOL ShowStoredPage(const TCHAR* folder, const TCHAR* name) override;
  void SetTitleHandler(TitleHandler handler) override { m_onTitle = std::move(handler); }

  // Called before each navigation of the view's own (Navigate2); setting
  // *cancel stops it.
  virtual void OnBeforeNavigate2(LPCTSTR url, BOOL* cancel);
  virtual void OnTitleChange(LPCTSTR title);
  virtual void OnNavigateComplete2(LPCTSTR url);
  // A navigation of the page (a link, a script, a form, a redirect, a
  // frame) that the view did not let happen.
  virtual void OnNavigationRefused(LPCTSTR url);

  // Whether the page (main frame or not) may go to `url`; a link the user
  // followed out of the allowed origins is handed to the opener. Called by
  // the engine for every navigation, redirects and form posts included.
  bool AcceptNavigation(const CString& url, bool followedLink, bool mainFrame);
  // The user clicked a link to an anchor of the page shown: true when the
  // owner took it as a command (run a moment later).
  bool OnAnchorClicked(const CString& url);
  // The user sent a form of the page shown to an address with a "#" part
  // (its values as the query): true when the owner took it as a command.
  bool OnFormSubmitted(const CString& url);
  // Whether a request of the page may go out: to the allowed origins, the
  // stored pages once the view shows them, and data the page holds itself.
  bool AcceptRequest(const CString& url) const;

  // A certificate the views accept besides those the system trusts: its
  // SHA-256 over the DER form, in hex (a service of one's own with a
  // certificate of its own; the tests' local server). Empty trusts none.
  static void SetTrustedCertificate(const std::string& sha256Hex);

  // The views' factory for CreateBrowserControl: the view deletes itself
  // when its window goes.
  static CWnd* CreateOwned(CWnd* parent, const RECT& rect, UINT id, const KStringArray& allowed);

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;
  void DoDataExchange(CDataExchange*) override {}

  // Called by the engine's side of the view.
  void SetLocation(const CString& url) { m_strUrl = url; }
  void SetTitle(const CString& title);
  void SetProcessFailed() { m_bProcessFailed = TRUE; }

 private:
  KStringArray m_Allowed;
  CString m_strUrl;
  CString m_strTitle;
  OpenHandler m_onOpen;
  CommandCheck m_commandCheck;
  CommandRun m_commandRun;
  TitleHandler m_onTitle;
  // The folder of the stored pages the view shows; empty: none.
  KString m_strStoredFolder;
  BOOL m_bProcessFailed = FALSE;
  BOOL m_bDeleteWithWindow = FALSE;
  // When the user last pressed a button or key in the view; a followed
  // link may go to the desktop's browser for a few seconds after it, once.
  std::chrono::steady_clock::time_point m_lastInput{};
  bool m_bInputUnused = false;

  // Whether the user pressed a button or key in the view just now (and
  // that press was not used yet).
  bool IsUserActivated() const;
  // Asks the owner about a link with a "#" part (or a form sent to one);
  // when it takes it, the command runs from the message loop, once the
  // engine's call is over.
  bool OfferCommandLink(const CString& url, BOOL form);
  // An address of the allowed origins, or of the stored pages the view shows.
  bool IsOwnAddress(const CString& url) const;
};

// Makes CreateBrowserControl show the branding's web pages in web views.
// Call at the program's start, before the first window that may show one.
void EnableWebPageViews();
