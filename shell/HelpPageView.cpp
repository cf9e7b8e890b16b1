/*
 * Shows manual pages in an HTML view and lays a web view over it for pages of the online manual.
 * Each navigation passes through OnBeforeNavigate2, which sends program links to
 * FollowProgramLink, external addresses to ShowRemotePage or the desktop, and lets the rest load
 * here. Clicks in the web view take another path: FindShippedLink must find the same link in the
 * shipped copy of the page before FollowProgramLink gets it. The web view is made on first use and
 * then shown or hidden as needed.
 */
#include "shell/HelpPageView.h"

#include <string>

#include "engine/base/URLEncoder.h"
#include "gui/HelpPages.h"
#include "gui/HTMLCtrl.h"
#include "gui/HTMLTag.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/WebBrowserHelpers.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/PathUtil.h"

namespace {

constexpr UINT kHelpWebViewId = 0xE901;

// The online manual's address when it is a secure one.
KString OnlineManual() {
  COEMInfo defaults;
  const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
  // An empty result turns the online manual off for this class: ShowRemotePage and
  // GetShippedPageFile both give up on it.
  return oem.IS_ONLINE_MANUAL && !GetSecureOrigin(oem.MANUAL).IsEmpty() ? oem.MANUAL : KString();
}

// The anchor of an address, from its first '#', with its "%xx" escapes
// read (a web view writes some characters of a link that way).
CString AnchorOf(const CString& url) {
  const int hash = url.Find(_T("#"));
  if (hash < 0) return CString();
  const KString anchor(url.Mid(hash).GetString());
  const CImmutableANSIString utf8(anchor, CP_UTF8);
  std::string bytes;
  // "#COMMAND%5F12" becomes "#COMMAND_12"; an anchor whose escapes cannot be read is returned as
  // it was written.
  if (!CURLEncoder::DecodeBytes(static_cast<const char*>(utf8), bytes)) return CString(anchor);
  return CString(static_cast<const TCHAR*>(KString::GetStringFromANSI(bytes.c_str(), CP_UTF8)));
}

BOOL IsProgramLink(const CString& anchor) {
  // The counts are the lengths of the prefixes and must change with them. Case matters here.
  return anchor.Left(8) == _T("#MANUAL_") || anchor.Left(8) == _T("#NOTIFY_") || anchor.Left(9) == _T("#COMMAND_");
}

}  // namespace

CHelpPageView::CHelpPageView() : m_ToolBar(nullptr) {}
CHelpPageView::~CHelpPageView() = default;

CString CHelpPageView::GetContentsAddress() {
  COEMInfo defaults;
  const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
  return CString(static_cast<const TCHAR*>(oem.GetManualLocation(g_pLangManager) + _T("stdwin/contents.htm")));
}

BOOL CHelpPageView::ShowContents() {
  const CString contents = GetContentsAddress();
  // The online manual's contents show in the web view, not here.
  if (IsExternalUrl(contents) && ShowRemotePage(contents)) return TRUE;
  return Navigate2(contents);
}

KString CHelpPageView::GetShippedPageFile(const TCHAR* url) {
  const KString online = OnlineManual();
  KString text = url ? url : _T("");
  for (TCHAR mark : {TCHAR('?'), TCHAR('#')}) {
    const int cut = text.Find(mark);
    if (cut >= 0) text = text.Left(cut);
  }
  // The text must be longer than the manual's address, so the bare address names no page and
  // page[0] below always exists.
  if (online.IsEmpty() || text.GetLength() <= online.GetLength() || text.Left(online.GetLength()) != online) return KString();
  const KString page = text.Mid(online.GetLength());
  // Plain names below the folder only: no escapes, no way up.
  if (page.Find('%') >= 0 || page.Find('\\') >= 0 || page.Find(_T("..")) >= 0 || page[0] == '/') return KString();
  COEMInfo defaults;
  const KString folder = (g_pOEMInfo ? *g_pOEMInfo : defaults).GetManualFolder(g_pLangManager);
  const KString file = folder + page;
  // A second check on the joined path, after the tests on the text of the page name.
  return IsPathInsideFolder(folder, file) ? file : KString();
}

CString CHelpPageView::FindShippedLink(const TCHAR* page, const TCHAR* url) {
  const CString anchor = AnchorOf(url ? url : _T(""));
  if (!IsProgramLink(anchor)) return CString();
  // The page the user saw has the link, not the page the link names.
  const KString file = GetShippedPageFile(page);
  if (file.IsEmpty()) return CString();
  const KStringArray links = GetPageFileLinks(file);
  // Both sides go through AnchorOf, so a link escaped in one page and plain in the other still
  // matches.
  for (int i = 0; i < links.GetSize(); ++i)
    if (AnchorOf(CString(static_cast<const TCHAR*>(links[i]))) == anchor) return anchor;
  return CString();
}

BOOL CHelpPageView::ShowRemotePage(const CString& url) {
  const KString online = OnlineManual();
  if (online.IsEmpty()) return FALSE;
  KStringArray allowed;
  allowed.Add(online);
  // The online manual's address is the only entry in the list, and the web view is created with
  // the same list.
  if (!IsAllowedWebAddress(url, allowed)) return FALSE;
  if (!m_pWebView) {
    CRect client;
    GetClientRect(&client);
    m_pWebView = CreateWebPageView(this, client, kHelpWebViewId, allowed);
    auto* web = dynamic_cast<IWebPageView*>(m_pWebView);
    if (!web) return FALSE;
    // The first function decides whether a clicked link is a program link, and never accepts one
    // from a form. The second looks the link up again and follows the anchor that FindShippedLink
    // returns, not the raw address.
    web->SetCommandLinks([](const IWebPageView::CCommandLink& link) {
                           return !link.Form && !FindShippedLink(link.Page, link.Url).IsEmpty();
                         },
                         [this](const IWebPageView::CCommandLink& link) {
                           const CString anchor = FindShippedLink(link.Page, link.Url);
                           if (!anchor.IsEmpty()) FollowProgramLink(anchor);
                         });
  }
  auto* web = dynamic_cast<IWebPageView*>(m_pWebView);
  if (!web || !web->NavigateWebPage(url)) return FALSE;
  // Shown only after the navigation was accepted, so a refused one does not bring the web view
  // over the current page.
  m_pWebView->ShowWindow(SW_SHOW);
  return TRUE;
}

LRESULT CHelpPageView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CHtmlView::WindowProc(msg, wParam, lParam);
  // The web view is a child that covers the whole client area, so it has to follow every size
  // change.
  if (msg == WM_SIZE && m_pWebView) m_pWebView->MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
  // Child windows are destroyed with their parent; clearing the pointer keeps later calls from
  // using a dead window.
  if (msg == WM_DESTROY) m_pWebView = nullptr;
  return result;
}

// TRUE means the anchor was a program link, not that its target opened: without a main window a
// notify or command link is dropped and still counts as handled.
BOOL CHelpPageView::FollowProgramLink(const CString& anchor) {
  CWnd* main = AfxGetMainWnd();
  if (anchor.Left(8) == _T("#MANUAL_")) {
    CString page = anchor.Mid(8);
    page.Replace(_T('\\'), _T('/'));
    COEMInfo defaults;
    const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
    if (oem.IS_ONLINE_MANUAL) {
      // When the web view cannot take the page, OpenHelpPage gets the name as the link wrote it,
      // backslashes included.
      if (!ShowRemotePage(CString(static_cast<const TCHAR*>(OnlineManual())) + page)) OpenHelpPage(m_hWnd, anchor.Mid(8));
    } else {
      Navigate2(CString(static_cast<const TCHAR*>(oem.GetManualLocation(g_pLangManager))) + page);
    }
    return TRUE;
  }
  if (anchor.Left(8) == _T("#NOTIFY_") || anchor.Left(9) == _T("#COMMAND_")) {
    if (!main) return TRUE;
    if (anchor.Left(8) == _T("#NOTIFY_")) {
      // The number after the prefix becomes the notification code: "#NOTIFY_5" sends code 5.
      // SendMessage returns only after the handler has run, so the header may live on the stack.
      NMHDR header{m_hWnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                   static_cast<UINT>(CHTMLTag::Decimal(anchor.GetString() + 8))};
      main->SendMessage(WM_NOTIFY, static_cast<WPARAM>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                        reinterpret_cast<LPARAM>(&header));
    } else {
      // LOWORD leaves the high word of wParam zero, so with the view's handle in lParam the
      // message looks like a button click from a control.
      main->SendMessage(WM_COMMAND, LOWORD(CHTMLTag::Decimal(anchor.GetString() + 9)), reinterpret_cast<LPARAM>(m_hWnd));
    }
    return TRUE;
  }
  return FALSE;
}

BOOL CHelpPageView::CreateWithToolBar(const RECT& rect, CWnd* parent, UINT id) {
  if (!Create(WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  m_ToolBar.CreateManualPageToolBar(parent);
  CRect bar;
  m_ToolBar.GetWindowRect(&bar);
  // The bar's height is known only once it exists, so the view is created at full size and then
  // moved down: with a height of 300 and a bar of 26 it keeps 274.
  MoveWindow(rect.left, rect.top + bar.Height(), rect.right - rect.left, rect.bottom - rect.top - bar.Height());
  return TRUE;
}

void CHelpPageView::OnBeforeNavigate2(LPCTSTR url, DWORD, LPCTSTR, BOOL* cancel) {
  const CString address(url ? url : _T(""));
  // Links of the program's protocol arrive as an anchor of the page shown.
  const int hash = address.Find(_T("#"));
  const CString anchor = hash >= 0 ? address.Mid(hash) : CString();
  // An ordinary anchor such as "#top" fails this test and goes on as a normal navigation.
  if (IsProgramLink(anchor)) {
    *cancel = TRUE;
    FollowProgramLink(anchor);
    return;
  }
  // Pages of the manual stay in the view (the online manual's in the web
  // view over it); everything else goes to the desktop through the checked
  // opener.
  if (IsExternalUrl(address) && address.Left(7).CompareNoCase(_T("file://")) != 0) {
    *cancel = TRUE;
    if (!ShowRemotePage(address)) OpenUrl(m_hWnd, address);
    return;
  }
  // A local page is about to load below, and a web view left visible would cover it. It is hidden,
  // not destroyed, so ShowRemotePage can use it again.
  if (m_pWebView) m_pWebView->ShowWindow(SW_HIDE);
}
