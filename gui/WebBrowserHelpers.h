#pragma once
// The web pages that windows embed (the run window's status pages, the
// adviser pages). There is no web browser control here: the layer's simple
// HTML view shows local pages, and a web address shows as a link that opens
// in the desktop's browser.

#include "platform/ui/Wnd.h"
#include "util/KString.h"

// An HTML view over the rectangle of placeholder control `placeholderId`
// (an empty rectangle for 0), window number 0xE900, shown; null when the
// placeholder is missing or the view cannot be made. The parent owns it.
CWnd* CreateBrowserControl(CWnd* parent, int placeholderId);
// Shows the branding's adviser address `index` when there is one.
void OpenConfiguredWebPage(CWnd* browser, unsigned index);
// Shows `url`; a web address gets the user name of the configuration as its
// "user" value (encoded as a value of an address must be).
void NavigateWebBrowser(CWnd* browser, const TCHAR* url);
// The address NavigateWebBrowser goes to.
KString MakeNavigationUrl(const TCHAR* url, const TCHAR* userName);
// The manual's start page.
void OpenHelpContents();
