#pragma once
// CTabMouseHook: keeps double-clicks away from the tab rows of the set
// views (a double-click there would otherwise take the tab out of its row).
// One thread mouse hook serves every registered tab row; it is installed
// with the first and removed with the last.
#include <mutex>
#include <vector>

#include "platform/ui/WindowHooks.h"

class CTabbedPane;

class CTabMouseHook {
 public:
  CTabMouseHook() = default;
  ~CTabMouseHook();
  CTabMouseHook(const CTabMouseHook&) = delete;
  CTabMouseHook& operator=(const CTabMouseHook&) = delete;

  void Register(CTabbedPane* holder);
  void Unregister(CTabbedPane* holder);
  BOOL IsInstalled() const;
  int GetCount() const;

 private:
  static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
  BOOL IsTabWindow(HWND window) const;

  HHOOK m_hHook = nullptr;
  std::vector<HWND> m_TabWindows;
  mutable std::recursive_mutex m_Lock;
};

// The one hook of the program.
#define g_TabMouseHook (GetTabMouseHook())
CTabMouseHook& GetTabMouseHook();
