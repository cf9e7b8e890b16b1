#pragma once
// The renderer with the program's link protocol: web and mail addresses go
// to the desktop, "#NOTIFY_n" becomes WM_NOTIFY (id -241, code n) to the main
// window and then the owner, "#MANUAL_topic" opens a help page,
// "#TEMPLATE_id" and "#COMMAND_id" become WM_COMMAND, and every other link
// names a file of the program folder. Every link counts as handled.

#include <functional>

#include "gui/FormatTextOutCtrl.h"

// TRUE for links that start with http://, https://, mailto: or file:// (any case).
BOOL IsExternalUrl(const TCHAR* link);

class CHTMLCtrl : public CFormatTextOutCtrl {
 public:
  // The identifier of the WM_NOTIFY notifications of "#NOTIFY_" links.
  static constexpr int kNotifyId = -241;

  // Opens an address or an absolute path; the default hands it to the
  // desktop through the link control's checked opener.
  using OpenHandler = std::function<void(const CString& target)>;
  // Opens the help page of a topic for a window; set by the application,
  // which owns the help pages.
  using HelpHandler = std::function<void(HWND window, const CString& topic)>;

  CHTMLCtrl(COLORREF background, COLORREF text) : CFormatTextOutCtrl(background, text) {}

  BOOL OnLinkClicked(LPCTSTR link) override;

  void SetOpenHandler(OpenHandler handler) { m_onOpen = std::move(handler); }
  static void SetHelpPageHandler(HelpHandler handler);

 private:
  void Open(const CString& target);
  OpenHandler m_onOpen;
};
