// Thread message hooks and class values.

#include "platform/ui/WindowHooks.h"

#include <QCursor>
#include <QPixmap>
#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Thread.h"

using namespace ui::detail;

namespace {

struct Hook {
  HHOOK handle;
  HOOKPROC proc;
};

// Hooks belong to the thread that installed them.
thread_local std::vector<Hook> t_hooks;
std::atomic<uintptr_t> g_nextHook{1};

}  // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (idHook != WH_CALLWNDPROC || !proc || (threadId != 0 && threadId != GetCurrentThreadId()))
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  HHOOK handle = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(1));
  t_hooks.push_back({handle, proc});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  if (!hook) return FALSE;
  auto it = std::find_if(t_hooks.begin(), t_hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
  if (it == t_hooks.end()) return FALSE;
  t_hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

namespace ui::detail {

bool HasCallWndProcHooks() { return !t_hooks.empty(); }

void RunCallWndProcHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A hook may install or remove hooks while it runs: walk a copy, and skip
  // those removed meanwhile.
  std::vector<Hook> hooks(t_hooks.rbegin(), t_hooks.rend());
  for (const Hook& hook : hooks) {
    bool alive = std::any_of(t_hooks.begin(), t_hooks.end(), [&](const Hook& h) { return h.handle == hook.handle; });
    if (!alive) continue;
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    hook.proc(HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
  }
}

}  // namespace ui::detail

namespace {

void ShowCursorOn(QWidget* widget, HCURSOR cursor) {
  IconObj* c = IconLookup(cursor);
  if (!widget) return;
  if (!c) {
    widget->unsetCursor();
    return;
  }
  if (c->shape >= 0) widget->setCursor(static_cast<Qt::CursorShape>(c->shape));
  else widget->setCursor(QCursor(QPixmap::fromImage(c->image), c->hotspot.x, c->hotspot.y));
}

}  // namespace

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  ULONG_PTR old = 0;
  ui::RunOnGuiThread([&] {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return static_cast<void>(SetLastError(ERROR_INVALID_WINDOW_HANDLE));
    if (index != GCLP_HCURSOR) return static_cast<void>(SetLastError(ERROR_INVALID_PARAMETER));
    auto* info = const_cast<ClassInfo*>(FindClass(rec->className.c_str()));
    if (!info) return static_cast<void>(SetLastError(ERROR_CANNOT_FIND_WND_CLASS));
    HCURSOR cursor = reinterpret_cast<HCURSOR>(value);
    old = reinterpret_cast<ULONG_PTR>(info->wc.hCursor);
    info->wc.hCursor = cursor;
    for (HWND h : AllWindows()) {
      WindowRecord* other = Lookup(h);
      if (!other || !EqualsNoCase(other->className, rec->className)) continue;
      other->cursor = cursor;
      ShowCursorOn(other->widget, cursor);
    }
  });
  return old;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  ULONG_PTR value = 0;
  ui::RunOnGuiThread([&] {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || index != GCLP_HCURSOR) return;
    if (const ClassInfo* info = FindClass(rec->className.c_str())) value = reinterpret_cast<ULONG_PTR>(info->wc.hCursor);
  });
  return value;
}
