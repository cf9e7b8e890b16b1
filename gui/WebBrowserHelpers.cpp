#include "gui/WebBrowserHelpers.h"

#include "engine/ReserveState.h"
#include "engine/URLEncoder.h"
#include "gui/HelpPages.h"
#include "gui/HtmlSafeText.h"
#include "gui/LinkCtrl.h"
#include "gui/OEMInfo.h"
#include "platform/ui/HtmlView.h"

namespace {

constexpr UINT kBrowserId = 0xE900;

// Local pages show in place; anything else goes to the desktop's browser.
class CEmbeddedPageView : public CHtmlView {
 public:
  void OnBeforeNavigate2(LPCTSTR url, DWORD, LPCTSTR, BOOL* cancel) override {
    const CString target = url ? url : _T("");
    if (target.Left(7).CompareNoCase(_T("file://")) == 0 || (!target.IsEmpty() && target[0] == '/')) return;
    *cancel = TRUE;
    if (KLinkCtrl::IsOpenableTarget(target)) KLinkCtrl::OpenLinkTarget(target);
  }
  void PostNcDestroy() override { delete this; }
};

bool IsWebAddress(const TCHAR* url) {
  const CString text = url ? url : _T("");
  return text.Left(7).CompareNoCase(_T("http://")) == 0 || text.Left(8).CompareNoCase(_T("https://")) == 0;
}

}  // namespace

CWnd* CreateBrowserControl(CWnd* parent, int placeholderId) {
  if (!parent) return nullptr;
  RECT rect{};
  if (placeholderId) {
    CWnd* placeholder = parent->GetDlgItem(placeholderId);
    if (!placeholder) return nullptr;
    placeholder->GetWindowRect(&rect);
    parent->ScreenToClient(&rect);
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
  auto* view = dynamic_cast<CHtmlView*>(browser);
  if (!view) return;
  const KString address = MakeNavigationUrl(url, CReserveState::confInfo.m_strUserName);
  if (!IsWebAddress(address)) {
    view->Navigate2(address);
    return;
  }
  const KString escaped = MakeHtmlSafeText(address);
  view->LoadFromString(KString(_T("<html><body><p><a href=\"")) + escaped + _T("\">") + escaped +
                       _T("</a></p></body></html>"));
}

void OpenHelpContents() { OpenHelpPage(nullptr, _T("")); }
