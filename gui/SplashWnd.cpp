/*
 * Shows a start-up picture in a bare popup window and keeps it alive while the program is busy.
 * Create loads the bitmap, sizes the window to it and notes the start tick that WaitMinimumTime
 * measures from. SetStatusText and WaitMinimumTime deliver pending messages themselves, so the
 * window is repainted without the application's loop running.
 */
#include "gui/SplashWnd.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "gui/MainIcon.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/PathUtil.h"
#include "util/SystemUtil.h"

CSplashWnd::~CSplashWnd() {
  // The window goes while the font and bitmap that OnPaint uses still exist; members are destroyed
  // only after this body.
  if (m_hWnd) DestroyWindow();
}

const MessageMap* CSplashWnd::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CSplashWnd>(CWnd::GetMessageMap())
                                    .On(WM_CREATE, &CSplashWnd::OnCreate)
                                    .On(WM_PAINT, &CSplashWnd::OnPaint)
                                    .On(WM_TIMER, &CSplashWnd::OnTimer);
  return &map;
}

BOOL CSplashWnd::Create(CWnd* parent, int minimumMs) {
  m_nMinimumMs = minimumMs;
  m_Font.CreateFont(-12, 0, 0, 0, 500, FALSE, FALSE, FALSE, 204, 7, 2, DEFAULT_QUALITY, 0x34, _T("Arial"));
  const KString name = g_pOEMInfo && !g_pOEMInfo->SPLASH.IsEmpty() ? g_pOEMInfo->SPLASH : KString(_T("splash.bmp"));
  m_bmpPicture.DeleteObject();
  m_bmpPicture.LoadFromFile(GetProgramFolderFileName(name));
  BITMAP info{};
  if (m_bmpPicture.GetSafeHandle()) m_bmpPicture.GetBitmap(&info);
  LPCTSTR windowClass = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), nullptr, GetMainIcon());
  CreateEx(0, windowClass, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, info.bmWidth, info.bmHeight,
           parent ? parent->GetSafeHwnd() : nullptr, nullptr);
  if (m_hWnd) {
    ShowWindow(SW_SHOWNORMAL);
    UpdateWindow();
  }
  // Taken after the first paint, so loading the picture does not count towards the minimum time.
  m_nStartTime = GetTickCount();
  return m_hWnd != nullptr;
}

int CSplashWnd::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  // The window was created at 0, 0 and is moved to its place here.
  CenterWindow();
  return 0;
}

void CSplashWnd::SetStatusText(LPCTSTR text) {
  if (!m_hWnd) return;
  m_strStatus = text ? text : _T("");
  Invalidate(TRUE);
  PumpSplashMessages();
}

void CSplashWnd::WaitMinimumTime() {
  // Never past the minimum: the main window follows the splash at once.
  for (uint32_t shown; (shown = GetTickCount() - m_nStartTime) < static_cast<uint32_t>(m_nMinimumMs);) {
    // Sleeps at most 50 ms between message rounds, and less at the end: with a minimum of 120 and
    // 100 already shown, it sleeps 20. The unsigned difference stays right when the tick count
    // wraps to zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(50, m_nMinimumMs - shown)));
    PumpSplashMessages();
  }
}

void CSplashWnd::OnPaint() {
  CPaintDC dc(this);
  if (m_bmpPicture.GetSafeHandle()) m_bmpPicture.Draw(&dc, 0, 0);
  if (m_strStatus.IsEmpty()) return;
  CFont* old = dc.SelectObject(&m_Font);
  dc.TextOut(15, 3, m_strStatus);
  dc.SelectObject(old);
}

void CSplashWnd::OnTimer(UINT_PTR) {
  DestroyWindow();
  if (CWnd* main = AfxGetMainWnd()) main->UpdateWindow();
}

void PumpSplashMessages() {
  if (ProcessAllGUIMessage(WM_QUIT) == WM_QUIT) PostQuitMessage(0);
}
