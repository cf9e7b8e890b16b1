/*
 * Chooses the view an embedded page appears in and routes addresses to it. CreateBrowserControl
 * makes either the linked web view or the simple HTML view, and NavigateWebBrowser later finds out
 * by casting which of the two it was given. Web addresses are compared through GetSecureOrigin, so
 * a candidate and the branding's list meet in one spelling. The factory and the branding record
 * are globals that must be set before CreateBrowserControl runs, or it makes the simple view.
 */
#include "gui/WebBrowserHelpers.h"

#include "engine/base/ReserveState.h"
#include "engine/base/URLEncoder.h"
#include "gui/HelpPages.h"
#include "gui/HtmlSafeText.h"
#include "gui/LinkCtrl.h"
#include "gui/OEMInfo.h"
#include "platform/ui/HtmlView.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"

#include <cstdio>
#include <string>

namespace {

constexpr UINT kBrowserId = 0xE900;

// Local pages show in place; anything else goes to the desktop's browser.
class CEmbeddedPageView : public CHtmlView {
 public:
  // Goes by the text alone: a file address or one that begins with a slash loads here, everything
  // else is cancelled, an empty address included. A click on the link page that NavigateWebBrowser
  // writes also arrives here.
  void OnBeforeNavigate2(LPCTSTR url, DWORD, LPCTSTR, BOOL* cancel) override {
    const CString target = url ? url : _T("");
    if (target.Left(7).CompareNoCase(_T("file://")) == 0 || (!target.IsEmpty() && target[0] == '/')) return;
    *cancel = TRUE;
    if (KLinkCtrl::IsOpenableTarget(target)) KLinkCtrl::OpenLinkTarget(target);
  }
  // The object frees itself with its window, so it must come from new and nobody may delete it
  // once the window exists.
  void PostNcDestroy() override { delete this; }
};

WebPageViewFactory g_webPageViewFactory = nullptr;

bool IsHostCharacter(TCHAR c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsWebAddress(const TCHAR* url) {
  const CString text = url ? url : _T("");
  return text.Left(7).CompareNoCase(_T("http://")) == 0 || text.Left(8).CompareNoCase(_T("https://")) == 0;
}

}  // namespace

// Splits the address into scheme, host and port; every doubtful part ends in an empty string,
// which callers must treat as no match. Port "0443", port "443" and no port give the same result,
// so two origins can be compared as plain strings.
KString GetSecureOrigin(const TCHAR* url) {
  const KString text = url ? url : _T("");
  if (text.GetLength() <= 8 || CompareStringsNoCase(text.Left(8), _T("https://")) != 0) return KString();
  // Browsers drop tabs and line breaks inside an address, so an address
  // with any control character or space could mean another host than it
  // reads as.
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] <= ' ' || text[i] == 0x7F) return KString();
  int end = 8;
  while (end < text.GetLength() && text[end] != '/' && text[end] != '?' && text[end] != '#') ++end;
  const KString authority = text.Mid(8, end - 8);
  // A user part ("trusted.example@elsewhere"), a backslash, an encoded or
  // international name: none of them is in the branding's list as written.
  KString host = authority;
  KString port = _T("443");
  // The last colon splits host from port. With a user part such as "a:b@host" the port text
  // becomes "b@host", which the digit check refuses.
  const int colon = authority.ReverseFind(':');
  if (colon >= 0) {
    host = authority.Left(colon);
    port = authority.Mid(colon + 1);
    // Five digits at most keep the number at 99999 or below, so it cannot overflow before the
    // range check.
    if (port.IsEmpty() || port.GetLength() > 5) return KString();
    for (int i = 0; i < port.GetLength(); ++i)
      if (port[i] < '0' || port[i] > '9') return KString();
    long number = 0;
    for (int i = 0; i < port.GetLength(); ++i) number = number * 10 + (port[i] - '0');
    if (number < 1 || number > 65535) return KString();
    port.Format(_T("%ld"), number);
  }
  if (host.IsEmpty() || host[0] == '.' || host[0] == '-') return KString();
  for (int i = 0; i < host.GetLength(); ++i)
    if (!IsHostCharacter(host[i])) return KString();
  host.MakeLower();
  return _T("https://") + host + _T(":") + port;
}

BOOL IsAllowedWebAddress(const TCHAR* url, const KStringArray& allowed) {
  const KString origin = GetSecureOrigin(url);
  // This test must stay ahead of the loop: a list entry without a secure origin also gives an
  // empty string, and two empty strings would compare equal.
  if (origin.IsEmpty()) return FALSE;
  for (int i = 0; i < allowed.GetSize(); ++i)
    if (GetSecureOrigin(allowed[i]) == origin) return TRUE;
  return FALSE;
}

KStringArray GetBrandingWebAddresses() {
  KStringArray addresses;
  if (!g_pOEMInfo) return addresses;
  for (int i = 0; i < g_pOEMInfo->m_AdviserUrls.GetSize(); ++i)
    if (!GetSecureOrigin(g_pOEMInfo->m_AdviserUrls[i]).IsEmpty()) addresses.Add(g_pOEMInfo->m_AdviserUrls[i]);
  return addresses;
}

void SetWebPageViewFactory(WebPageViewFactory factory) { g_webPageViewFactory = factory; }

CWnd* CreateWebPageView(CWnd* parent, const RECT& rect, UINT id, const KStringArray& allowed) {
  if (!parent || !g_webPageViewFactory) return nullptr;
  CWnd* web = g_webPageViewFactory(parent, rect, id, allowed);
  if (web) web->ShowWindow(SW_HIDE);
  return web;
}

namespace {

// The values of one attribute wherever it stands in a page.
KStringArray GetAttributeValues(const KString& html, const TCHAR* attribute) {
  KStringArray links;
  const int length = html.GetLength();
  const int name = static_cast<int>(std::char_traits<TCHAR>::length(attribute));
  auto blank = [](TCHAR c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
  // The page is searched as plain text, so a match outside a tag counts too. The bound keeps the
  // name's characters, at + 1 to at + name, inside the text.
  for (int at = 0; at + name < length; ++at) {
    // The attribute: after a blank, followed by '='.
    if (!blank(html[at]) ||
        CompareStringsNoCaseLen(static_cast<const TCHAR*>(html) + at + 1, attribute, static_cast<unsigned>(name)) != 0)
      continue;
    // In the text ' href = "a b"' the match is at 0; i goes from 5 to the sign at 6 and the quote
    // at 8, and the value runs from 9 up to end 12. A longer name that begins alike fails at the
    // '=' test.
    int i = at + name + 1;
    while (i < length && blank(html[i])) ++i;
    if (i >= length || html[i] != '=') continue;
    ++i;
    while (i < length && blank(html[i])) ++i;
    if (i >= length) break;
    int end = i;
    int start = i;
    if (html[i] == '"' || html[i] == '\'') {
      start = i + 1;
      end = html.Find(html[i], start);
      if (end < 0) break;
    } else {
      while (end < length && !blank(html[end]) && html[end] != '>') ++end;
    }
    KString value = html.Mid(start, end - start);
    // The character references a link's address is written with.
    value.Replace(_T("&quot;"), _T("\""));
    value.Replace(_T("&apos;"), _T("'"));
    value.Replace(_T("&#39;"), _T("'"));
    value.Replace(_T("&lt;"), _T("<"));
    value.Replace(_T("&gt;"), _T(">"));
    // The ampersand comes last: "&amp;lt;" has to become "&lt;", and with the ampersand replaced
    // first it would end as "<".
    value.Replace(_T("&amp;"), _T("&"));
    links.Add(value);
    at = end;
  }
  return links;
}

// The text of a page file of our own; empty when it cannot be read.
KString ReadPageFile(const TCHAR* path) {
  // Pages are small; anything larger is not one of ours.
  constexpr long kMaxPageBytes = 8L << 20;
  const CImmutableANSIString native(path ? path : _T(""), CP_UTF8);
  FILE* file = fopen(native, "rb");
  if (!file) return KString();
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  // Reading stops after the first block that passes the limit, so at most one buffer more than the
  // limit is held.
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() <= static_cast<size_t>(kMaxPageBytes))
    bytes.append(buffer, got);
  fclose(file);
  if (bytes.size() > static_cast<size_t>(kMaxPageBytes)) return KString();
  return KString::GetStringFromANSI(bytes.c_str(), CP_UTF8);
}

}  // namespace

KStringArray GetPageLinks(const KString& html) { return GetAttributeValues(html, _T("href")); }

KStringArray GetPageFileLinks(const TCHAR* path) { return GetPageLinks(ReadPageFile(path)); }

KStringArray GetPageFileFormActions(const TCHAR* path) { return GetAttributeValues(ReadPageFile(path), _T("action")); }

// Turns "main.htm?x=1#top" behind the prefix into "main.htm". Prefix and extension are compared
// with case, and a slash or a second dot is refused, so the result is a bare file name.
KString GetStoredPageName(const TCHAR* url) {
  const KString text = url ? url : _T("");
  const KString prefix(kStoredPageAddress);
  if (text.GetLength() <= prefix.GetLength() || text.Left(prefix.GetLength()) != prefix) return KString();
  KString name = text.Mid(prefix.GetLength());
  for (TCHAR mark : {TCHAR('?'), TCHAR('#')}) {
    const int cut = name.Find(mark);
    if (cut >= 0) name = name.Left(cut);
  }
  // "<letters, digits, '_' or '-'>.htm", as the pages are stored.
  if (name.GetLength() <= 4 || name.Right(4) != _T(".htm")) return KString();
  for (int i = 0; i < name.GetLength() - 4; ++i) {
    const TCHAR c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return KString();
  }
  return name;
}

CWnd* CreateBrowserControl(CWnd* parent, int placeholderId, int addressIndex) {
  if (!parent) return nullptr;
  RECT rect{};
  if (placeholderId) {
    CWnd* placeholder = parent->GetDlgItem(placeholderId);
    if (!placeholder) return nullptr;
    // The rectangle comes in screen coordinates, but a child window is placed in its parent's
    // client area.
    placeholder->GetWindowRect(&rect);
    parent->ScreenToClient(&rect);
  }
  // Whichever condition fails here, or if the factory answers null, control falls through to the
  // simple view.
  if (addressIndex >= 0 && g_webPageViewFactory && g_pOEMInfo &&
      g_pOEMInfo->HasAdviserUrl(static_cast<unsigned>(addressIndex))) {
    const KStringArray allowed = GetBrandingWebAddresses();
    if (IsAllowedWebAddress(g_pOEMInfo->GetAdviserUrl(static_cast<unsigned>(addressIndex)), allowed)) {
      if (CWnd* web = g_webPageViewFactory(parent, rect, kBrowserId, allowed)) {
        web->ShowWindow(SW_SHOW);
        return web;
      }
    }
  }
  auto* view = new CEmbeddedPageView();
  if (!view->Create(WS_CHILD | WS_VISIBLE, rect, parent, kBrowserId)) {
    delete view;
    return nullptr;
  }
  view->ShowWindow(SW_SHOW);
  return view;
}

void OpenConfiguredWebPage(CWnd* browser, unsigned index) {
  if (browser && g_pOEMInfo && g_pOEMInfo->HasAdviserUrl(index))
    NavigateWebBrowser(browser, g_pOEMInfo->GetAdviserUrl(index));
}

KString MakeNavigationUrl(const TCHAR* url, const TCHAR* userName) {
  KString address = url ? url : _T("");
  // "http" as the first four characters: secure addresses get it too.
  if (address.GetLength() < 4 || !(address.Left(4) == _T("http"))) return address;
  KString full;
  // The configured address ends where the value is to go ("...?" or "...&").
  full.Format(_T("%suser=%s"), static_cast<const TCHAR*>(address),
              static_cast<const TCHAR*>(CURLEncoder::EncodeVariable(userName)));
  return full;
}

void NavigateWebBrowser(CWnd* browser, const TCHAR* url) {
  const KString address = MakeNavigationUrl(url, CReserveState::confInfo.m_strUserName);
  // The web view is tried first and takes the address as it is. The simple view loads local pages
  // only; a web address becomes a page with one link.
  if (auto* web = dynamic_cast<IWebPageView*>(browser)) {
    web->NavigateWebPage(address);
    return;
  }
  auto* view = dynamic_cast<CHtmlView*>(browser);
  if (!view) return;
  if (!IsWebAddress(address)) {
    view->Navigate2(address);
    return;
  }
  // The address stands in a quoted attribute and as text, so its quotes, '<' and '&' would
  // otherwise break the markup.
  const KString escaped = MakeHtmlSafeText(address);
  view->LoadFromString(KString(_T("<html><body><p><a href=\"")) + escaped + _T("\">") + escaped +
                       _T("</a></p></body></html>"));
}

void OpenHelpContents() { OpenHelpPage(nullptr, _T("")); }
