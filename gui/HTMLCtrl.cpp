/*
 * Sorts a clicked link by its prefix and passes it on as an opened target, a window message or a
 * help request. External addresses are tested first and in any case, the # prefixes after them and
 * in exact case; what matches neither is taken as a file name. The opener belongs to one control,
 * while the help handler is shared by all of them.
 */
#include "gui/HTMLCtrl.h"

#include <string>

#include "gui/HTMLTag.h"
#include "gui/LinkCtrl.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/CaseTables.h"
#include "util/PathUtil.h"

namespace {

// Built on the first call, so a handler can be set even from another file's initialiser; it is
// empty until then.
CHTMLCtrl::HelpHandler& HelpPageHandler() {
  static CHTMLCtrl::HelpHandler handler;
  return handler;
}

bool StartsWith(const std::u16string& text, const char16_t* prefix) {
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

}  // namespace

BOOL IsExternalUrl(const TCHAR* link) {
  if (!link) return FALSE;
  for (const TCHAR* prefix : {u"http://", u"https://", u"mailto:", u"file://"}) {
    unsigned length = static_cast<unsigned>(std::char_traits<char16_t>::length(prefix));
    if (std::char_traits<char16_t>::length(link) >= length && CompareStringsNoCaseLen(link, prefix, length) == 0)
      return TRUE;
  }
  return FALSE;
}

void CHTMLCtrl::SetHelpPageHandler(HelpHandler handler) { HelpPageHandler() = std::move(handler); }

void CHTMLCtrl::Open(const CString& target) {
  if (m_onOpen)
    m_onOpen(target);
  else
    KLinkCtrl::OpenLinkTarget(target);
}

BOOL CHTMLCtrl::OnLinkClicked(LPCTSTR text) {
  const std::u16string link(text ? text : u"");
  if (IsExternalUrl(link.c_str())) {
    // The opener takes file addresses as plain absolute paths.
    if (CompareStringsNoCaseLen(link.c_str(), u"file://", 7) == 0)
      Open(CString(link.substr(7)));
    else
      Open(CString(link));
    return TRUE;
  }
  CWnd* main = AfxGetMainWnd();
  CWnd* owner = GetOwner();
  if (StartsWith(link, u"#NOTIFY_")) {
    // The number starts after the 8 characters of the prefix: "#NOTIFY_12" gives the code 12.
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(kNotifyId)),
                 static_cast<UINT>(CHTMLTag::Decimal(link.c_str() + 8))};
    const WPARAM id = static_cast<WPARAM>(static_cast<INT_PTR>(kNotifyId));
    LRESULT answer = main ? main->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header)) : 0;
    // An answer of 0, also used when there is no main window, passes the notification on to the
    // owner.
    if (answer == 0 && owner && ::IsWindow(owner->GetSafeHwnd()))
      owner->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header));
  } else if (StartsWith(link, u"#MANUAL_")) {
    // Without a handler the topic is dropped, yet the click still counts as handled.
    if (HelpPageHandler()) HelpPageHandler()(m_hWnd, CString(link.substr(8)));
  } else if (StartsWith(link, u"#TEMPLATE_")) {
    // LOWORD keeps the high half of wParam, the notification code, at 0.
    const WPARAM command = LOWORD(CHTMLTag::Decimal(link.c_str() + 10));
    LRESULT answer = main ? main->SendMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(m_hWnd)) : 0;
    if (answer != 0 && owner && ::IsWindow(owner->GetSafeHwnd()))
      owner->SendMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(m_hWnd));
  } else if (StartsWith(link, u"#COMMAND_")) {
    const WPARAM command = LOWORD(CHTMLTag::Decimal(link.c_str() + 9));
    if (owner) owner->SendMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(m_hWnd));
  } else {
    KString path = GetProgramFolderFileName(KString(link.c_str()));
    Open(CString(static_cast<const TCHAR*>(path)));
  }
  return TRUE;
}
