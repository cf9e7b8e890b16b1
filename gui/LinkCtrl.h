#pragma once
// A static text that behaves as a hyperlink: underlined, in the normal
// colour, in the hover colour with a hand cursor while the pointer is over
// it, and a click opens its target (a web address, a file or a folder).
// The hover state is polled with a timer rather than taken from mouse
// messages, so it also notices a pointer that leaves through a window
// above the control.

#include <functional>

#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"

class KLinkCtrl : public CStatic {
 public:
  // Opens a target; the default one hands it to the desktop (OpenLinkTarget).
  using OpenHandler = std::function<void(const CString& target)>;

  static constexpr UINT_PTR kHoverTimer = 230;
  static constexpr UINT kHoverPeriodMs = 100;

  KLinkCtrl(LPCTSTR url = nullptr, COLORREF hover = RGB(255, 0, 0), COLORREF normal = RGB(0, 0, 255));
  ~KLinkCtrl() override;

  void SetURL(LPCTSTR text);
  const CString& GetURL() const { return m_strURL; }
  COLORREF GetCurrentColor() const { return m_crCurrent; }
  BOOL IsTimerStarted() const { return m_bTimerStarted; }
  // The cursor the control shows under the pointer (hand or arrow); null
  // until the first timer tick.
  HCURSOR GetLinkCursor() const { return m_hCursor; }
  // Replaces the way a click opens the target (a window that navigates
  // itself, or a test that records the request).
  void SetOpenHandler(OpenHandler handler) { m_onOpen = std::move(handler); }
  const MessageMap* GetMessageMap() const override;

  // The shared cursors, loaded once for every link control.
  static HCURSOR ArrowCursor();
  static HCURSOR HandCursor();
  // True for what a link may open: a web, ftp or mail address, or an
  // absolute path of an existing file or folder. Anything else (another
  // scheme, a relative name, text with control characters) is refused, so
  // that a caption never turns into an arbitrary command of the desktop.
  static bool IsOpenableTarget(const CString& target);
  // Hands an openable target to the desktop's opener; FALSE when refused
  // or when the opener could not be started.
  static BOOL OpenLinkTarget(const CString& target);

 protected:
  LRESULT CtlColor(WPARAM wParam, LPARAM lParam);
  void OnClicked();
  void OnTimer(UINT_PTR id);
  void OnPaint();
  // The body of the hover timer: colour and cursor from the pointer.
  void UpdateHover();

  COLORREF m_crHover;
  COLORREF m_crNormal;
  COLORREF m_crCurrent = 0;
  CString m_strURL;
  CFont m_font;
  BOOL m_bTimerStarted = FALSE;
  HCURSOR m_hCursor = nullptr;
  OpenHandler m_onOpen;
};
