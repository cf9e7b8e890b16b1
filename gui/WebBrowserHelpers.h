#pragma once
// The web pages that windows embed (the run window's status pages, the
// adviser pages). Local pages show in the layer's simple HTML view. A page
// of the branding's own web addresses shows in a full web view (scripts and
// forms run) when the program links one and names it with
// SetWebPageViewFactory; without one, or for any other address, a web
// address shows as a link that opens in the desktop's browser.

#include <functional>

#include "platform/ui/Wnd.h"
#include "util/KString.h"
#include "util/KStringArray.h"

// An HTML view over the rectangle of placeholder control `placeholderId`
// (an empty rectangle for 0), window number 0xE900, shown; null when the
// placeholder is missing or the view cannot be made. The parent owns it.
// With `addressIndex` naming a branding address that a web view may show,
// and a web view linked, the view is a web view instead.
CWnd* CreateBrowserControl(CWnd* parent, int placeholderId, int addressIndex = -1);

// The origin of a secure web address, "https://host:port" in lower case
// with the port always written; empty for anything else (another scheme, a
// user part, no host, characters no host name has).
KString GetSecureOrigin(const TCHAR* url);
// The address is secure and of the same origin as one of `allowed`.
BOOL IsAllowedWebAddress(const TCHAR* url, const KStringArray& allowed);
// The secure addresses of the branding's page list (none before the
// branding record exists).
KStringArray GetBrandingWebAddresses();

// The address a web view shows a page of the program's stored pages at
// ("<prefix><name>.htm"); the pages come from one folder of the program's.
constexpr char16_t kStoredPageAddress[] = u"ovpage://stored/";
// The page name of such an address ("main.htm"), without its query and
// "#" part; empty for any other address or a name that is not plain.
KString GetStoredPageName(const TCHAR* url);

// What NavigateWebBrowser needs of a web view: it shows addresses of its
// allowed origins only and answers FALSE for any other.
class IWebPageView {
 public:
  virtual BOOL NavigateWebPage(const TCHAR* url) = 0;
  // A link with a "#" part that the user followed in the page shown, or a
  // form the user sent there to an address with a "#" part.
  struct CCommandLink {
    CString Url;       // the link's address; a form's with its values as the query
    CString Page;      // the address of the page shown when the user did it
    BOOL Form = FALSE;
  };
  // `accepts` says at once (inside the engine's call) whether the owner
  // takes it as a command of its own, which the view then does not follow;
  // `run` carries the command out afterwards, from the window's message
  // loop. Without them such links are only links.
  using CommandCheck = std::function<bool(const CCommandLink& link)>;
  using CommandRun = std::function<void(const CCommandLink& link)>;
  virtual void SetCommandLinks(CommandCheck accepts, CommandRun run) = 0;
  // Shows the page `name` ("main.htm") of the program's own folder of
  // stored pages in the view, with its scripts and forms, under the same
  // rules as the allowed origins' pages; from then on the view may show the
  // folder's pages. FALSE when it cannot.
  virtual BOOL ShowStoredPage(const TCHAR* folder, const TCHAR* name) = 0;
  // Told the title of the page shown whenever it changes.
  using TitleHandler = std::function<void(const CString& title)>;
  virtual void SetTitleHandler(TitleHandler handler) = 0;

 protected:
  ~IWebPageView() = default;
};
// Makes a web view (a child window that is also an IWebPageView) limited
// to the origins of `allowed`; null when it cannot.
using WebPageViewFactory = CWnd* (*)(CWnd* parent, const RECT& rect, UINT id, const KStringArray& allowed);
// Set once by a program that links the web view; null again turns it off.
void SetWebPageViewFactory(WebPageViewFactory factory);
// A web view limited to the origins of `allowed`, hidden; null when no
// program linked one or it cannot be made. The parent owns it.
CWnd* CreateWebPageView(CWnd* parent, const RECT& rect, UINT id, const KStringArray& allowed);
// The link targets (href values, their character references read) of a
// page file of our own; none when it cannot be read.
KStringArray GetPageFileLinks(const TCHAR* path);
// The same of a page's text.
KStringArray GetPageLinks(const KString& html);
// The addresses the forms of a page file of our own are sent to (action
// values, their character references read); none when it cannot be read.
KStringArray GetPageFileFormActions(const TCHAR* path);
// Shows the branding's adviser address `index` when there is one.
void OpenConfiguredWebPage(CWnd* browser, unsigned index);
// Shows `url`; a web address gets the user name of the configuration as its
// "user" value (encoded as a value of an address must be).
void NavigateWebBrowser(CWnd* browser, const TCHAR* url);
// The address NavigateWebBrowser goes to.
KString MakeNavigationUrl(const TCHAR* url, const TCHAR* userName);
// The manual's start page.
void OpenHelpContents();
