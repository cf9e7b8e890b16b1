/*
 * Swallows left double-clicks on a list of registered windows. Register and Unregister keep the
 * list and the hook in step, and the static HookProc reaches that list through GetTabMouseHook.
 * The lock guards both the handle and the list.
 */
#include "shell/TabMouseHook.h"

#include <algorithm>

#include "platform/ui/DockablePane.h"

CTabMouseHook& GetTabMouseHook() {
  // Made on first use: the views of any file may register.
  static CTabMouseHook hook;
  return hook;
}

CTabMouseHook::~CTabMouseHook() {
  if (m_hHook) UnhookWindowsHookEx(m_hHook);
}

void CTabMouseHook::Register(CTabbedPane* holder) {
  if (!holder || !holder->GetSafeHwnd()) return;
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_hHook) m_hHook = SetWindowsHookEx(WH_MOUSE, &CTabMouseHook::HookProc, nullptr, 0);
  // Duplicates are kept: a tab row registered twice needs two calls of Unregister.
  m_TabWindows.push_back(holder->GetSafeHwnd());
}

// The entry is found by window handle, so call this while the holder still has its window.
void CTabMouseHook::Unregister(CTabbedPane* holder) {
  if (!holder) return;
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  auto it = std::find(m_TabWindows.begin(), m_TabWindows.end(), holder->GetSafeHwnd());
  if (it != m_TabWindows.end()) m_TabWindows.erase(it);
  if (m_TabWindows.empty() && m_hHook) {
    UnhookWindowsHookEx(m_hHook);
    m_hHook = nullptr;
  }
}

BOOL CTabMouseHook::IsInstalled() const {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_hHook != nullptr;
}

int CTabMouseHook::GetCount() const {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return static_cast<int>(m_TabWindows.size());
}

BOOL CTabMouseHook::IsTabWindow(HWND window) const {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return std::find(m_TabWindows.begin(), m_TabWindows.end(), window) != m_TabWindows.end();
}

LRESULT CALLBACK CTabMouseHook::HookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == WM_LBUTTONDBLCLK) {
    const auto* mouse = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
    // A nonzero result tells the system to drop the message, so the window never gets it;
    // everything else goes on to the next hook.
    if (mouse && GetTabMouseHook().IsTabWindow(mouse->hwnd)) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
