#include "shell/HelpPageView.h"

#include "gui/HelpPages.h"
#include "gui/HTMLCtrl.h"
#include "gui/HTMLTag.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"

CHelpPageView::CHelpPageView() : m_ToolBar(nullptr) {}
CHelpPageView::~CHelpPageView() = default;

CString CHelpPageView::GetContentsAddress() {
  COEMInfo defaults;
  const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
  return CString(static_cast<const TCHAR*>(oem.GetManualLocation(g_pLangManager) + _T("stdwin/contents.htm")));
}

BOOL CHelpPageView::ShowContents() { return Navigate2(GetContentsAddress()); }

BOOL CHelpPageView::CreateWithToolBar(const RECT& rect, CWnd* parent, UINT id) {
  if (!Create(WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  m_ToolBar.CreateManualPageToolBar(parent);
  CRect bar;
  m_ToolBar.GetWindowRect(&bar);
  MoveWindow(rect.left, rect.top + bar.Height(), rect.right - rect.left, rect.bottom - rect.top - bar.Height());
  return TRUE;
}

void CHelpPageView::OnBeforeNavigate2(LPCTSTR url, DWORD, LPCTSTR, BOOL* cancel) {
  const CString address(url ? url : _T(""));
  // Links of the program's protocol arrive as an anchor of the page shown.
  const int hash = address.Find(_T("#"));
  const CString anchor = hash >= 0 ? address.Mid(hash) : CString();
  CWnd* main = AfxGetMainWnd();
  if (anchor.Left(8) == _T("#MANUAL_")) {
    *cancel = TRUE;
    CString page = anchor.Mid(8);
    page.Replace(_T('\\'), _T('/'));
    COEMInfo defaults;
    const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
    if (oem.IS_ONLINE_MANUAL)
      OpenHelpPage(m_hWnd, anchor.Mid(8));
    else
      Navigate2(CString(static_cast<const TCHAR*>(oem.GetManualLocation(g_pLangManager))) + page);
    return;
  }
  if (anchor.Left(8) == _T("#NOTIFY_") || anchor.Left(9) == _T("#COMMAND_")) {
    *cancel = TRUE;
    if (!main) return;
    if (anchor.Left(8) == _T("#NOTIFY_")) {
      NMHDR header{m_hWnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                   static_cast<UINT>(CHTMLTag::Decimal(anchor.GetString() + 8))};
      main->SendMessage(WM_NOTIFY, static_cast<WPARAM>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                        reinterpret_cast<LPARAM>(&header));
    } else {
      main->SendMessage(WM_COMMAND, LOWORD(CHTMLTag::Decimal(anchor.GetString() + 9)), reinterpret_cast<LPARAM>(m_hWnd));
    }
    return;
  }
  // Pages of the manual stay in the view; everything else goes to the
  // desktop through the checked opener.
  if (IsExternalUrl(address) && address.Left(7).CompareNoCase(_T("file://")) != 0) {
    *cancel = TRUE;
    OpenUrl(m_hWnd, address);
  }
}
