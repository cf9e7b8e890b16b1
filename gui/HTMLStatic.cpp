/*
 * Keeps the static's text itself and shows it through a child renderer that does not exist until
 * the first paint or the first height query. Until then WM_SETTEXT only stores the text and
 * CreateRenderer hands it over later; from then on each new text and size goes straight to the
 * renderer. What the renderer sends to this static as its parent is swallowed, passed on to the
 * dialog, or left to CStatic.
 */
#include "gui/HTMLStatic.h"

#include <algorithm>

#include "gui/RegisteredMessages.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"

CHTMLStatic::CHTMLStatic() : m_renderer(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT)) {}

CHTMLStatic::~CHTMLStatic() {
  // Members are destroyed in reverse order, so m_brush would go before m_renderer, which still
  // uses it as its background; the window is therefore destroyed here first.
  if (m_renderer.GetSafeHwnd()) m_renderer.DestroyWindow();
}

LRESULT CHTMLStatic::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT: {
      auto text = reinterpret_cast<LPCTSTR>(lParam);
      m_strText = text ? text : u"";
      if (m_renderer.GetSafeHwnd()) {
        m_renderer.SetHTMLText(m_strText);
        // The renderer does not repaint itself on a new text.
        m_renderer.Invalidate(TRUE);
      }
      Invalidate(TRUE);
      UpdateWindow();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPTSTR>(lParam);
      if (wParam == 0 || !buffer) return 0;
      // wParam counts the terminating zero, so a buffer of 5 takes at most 4 characters. The inner
      // min keeps a huge wParam from turning negative in the cast to int.
      int count = std::min<int>(m_strText.GetLength(), static_cast<int>(std::min<WPARAM>(wParam - 1, 0x7FFFFFFF)));
      std::copy_n(m_strText.GetString(), count, buffer);
      buffer[count] = 0;
      return count;
    }
    case WM_GETTEXTLENGTH:
      return m_strText.GetLength();
    case WM_PAINT:
      if (!m_renderer.GetSafeHwnd()) {
        OnFirstPaint();
      } else {
        // The renderer does the drawing, but the update region must still be validated, or
        // WM_PAINT would keep coming.
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWnd, &ps);
        ::EndPaint(m_hWnd, &ps);
      }
      return 0;
    case WM_SIZE:
      // The renderer covers the whole static, whatever size it is given.
      if (m_renderer.GetSafeHwnd()) m_renderer.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      break;
    case WM_COMMAND:
      // Clicks of the renderer outside links.
      if (reinterpret_cast<HWND>(lParam) == m_renderer.GetSafeHwnd() && lParam) return 0;
      break;
    default:
      // The zero test keeps a message id that is still 0 from matching WM_NULL. The dialog's
      // answer is returned to the renderer.
      if (msg != 0 && (msg == FormatTextOutCtrl_REQUEST_CHART_DATA || msg == FormatTextOutCtrl_CONTROL_MESSAGE)) {
        HWND parent = ::GetParent(m_hWnd);
        return parent ? ::SendMessageW(parent, msg, wParam, lParam) : 0;
      }
      break;
  }
  return CStatic::WindowProc(msg, wParam, lParam);
}

void CHTMLStatic::OnFirstPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  CreateRenderer(dc);
  ::EndPaint(m_hWnd, &ps);
}

int CHTMLStatic::GetContentHeight() {
  if (!m_hWnd) return 0;
  if (!m_renderer.GetSafeHwnd()) {
    CClientDC dc(this);
    CreateRenderer(dc.GetSafeHdc());
  }
  return m_renderer.GetSafeHwnd() ? m_renderer.GetContentHeight() : 0;
}

void CHTMLStatic::CreateRenderer(HDC dc) {
  HWND parent = ::GetParent(m_hWnd);
  HBRUSH parentBrush =
      parent ? reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(m_hWnd)))
             : nullptr;
  LOGBRUSH lb{};
  // When Create fails below, the next paint comes here again, so a brush of the earlier attempt
  // may still be held.
  m_brush.DeleteObject();
  if (parentBrush && GetObjectW(parentBrush, sizeof(lb), &lb) == sizeof(lb))
    m_brush.CreateBrushIndirect(&lb);
  else
    m_brush.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  CRect client;
  GetClientRect(&client);
  ::FillRect(dc, &client, m_brush);

  if (!m_renderer.Create(client, this, kRendererId, WS_VISIBLE)) return;
  m_renderer.SetOwner(CWnd::FromHandle(parent));
  m_renderer.SetBackgroundBrush(m_brush);
  m_renderer.SetHTMLText(m_strText);
  m_renderer.Invalidate(TRUE);
}
