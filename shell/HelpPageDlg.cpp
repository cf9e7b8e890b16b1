/*
 * Shows a local file in a modal window. ShowLocalPage picks by extension between the text viewer
 * and this dialog. The dialog makes its page view in OnInitDialog and notes there whether the page
 * loaded, which ShowLocalPage reads back once DoModal returns.
 */
#include "shell/HelpPageDlg.h"

#include "gui/TextViewDlg.h"
#include "platform/ui/WinApi.h"
#include "shell/HelpPageView.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {

constexpr UINT kViewId = 100;

// The file of a "file://" address: without the scheme, the query and the
// anchor.
CString LocalFileOf(const CString& address) {
  CString path = address.Left(7).CompareNoCase(u"file://") == 0 ? address.Mid(7) : address;
  const int cut = path.FindOneOf(u"?#");
  return cut >= 0 ? path.Left(cut) : path;
}

BOOL IsPage(const CString& path) {
  const int dot = path.ReverseFind(u'.');
  if (dot < 0) return FALSE;
  const CString extension = path.Mid(dot + 1);
  return extension.CompareNoCase(u"htm") == 0 || extension.CompareNoCase(u"html") == 0;
}

}  // namespace

CHelpPageDlg::CHelpPageDlg(const CString& address, CWnd* parent) : CDialog(IDD, parent), m_strAddress(address) {}

CHelpPageDlg::~CHelpPageDlg() = default;

BOOL CHelpPageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Used only when the template has no placeholder control; otherwise the view takes the
  // placeholder's rectangle, converted to client coordinates.
  CRect place(7, 7, 400, 300);
  if (CWnd* placeholder = GetDlgItem(IDC_HELP_PAGE_PLACE)) {
    placeholder->GetWindowRect(&place);
    ScreenToClient(&place);
    placeholder->ShowWindow(SW_HIDE);
  }
  m_pView = std::make_unique<CHelpPageView>();
  m_bShown = m_pView->Create(WS_CHILD | WS_VISIBLE | WS_BORDER, place, this, kViewId) && m_pView->Navigate2(m_strAddress);
  if (!m_bShown) {
    // Without this an empty window would stay open; m_bShown stays FALSE and becomes
    // ShowLocalPage's result.
    EndDialog(IDCANCEL);
    return TRUE;
  }
  const CString title = m_pView->GetLocationName();
  if (!title.IsEmpty() && title != m_pView->GetLocationURL()) SetWindowText(title);
  return TRUE;
}

BOOL CHelpPageDlg::ShowLocalPage(HWND owner, const CString& address) {
  const CString path = LocalFileOf(address);
  if (path.IsEmpty() || !IsFileExist(path)) return FALSE;
  CWnd* parent = owner ? CWnd::FromHandle(owner) : nullptr;
  if (!IsPage(path)) return CTextViewDlg::ShowFile(KString(GetShortFileName(path)), KString(path.GetString()), parent);
  CHelpPageDlg window(address, parent);
  window.DoModal();
  return window.IsShown();
}
