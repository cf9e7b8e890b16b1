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

// Keeps the calling thread's message hooks in order of installation, runs them newest first, and
// reads or changes a window class's cursor. RunHooks copies the hooks of one kind into a Chain on
// its own stack, pushes that on t_chains and calls the first hook; CallNextHookEx resumes the
// innermost chain where it stopped. The class functions work on the GUI thread, going from window
// to record to class.
struct Hook {
  HHOOK handle;
  int kind;
  HOOKPROC proc;
};

// Hooks belong to the thread that installed them.
thread_local std::vector<Hook> t_hooks;
// Starts at 1 so that no early handle equals the null that reports failure; atomic because all
// threads draw from it.
std::atomic<uintptr_t> g_nextHook{1};

// A chain being called: its hooks as they were when the message came, and
// the next one to call. Chains nest when a hook sends a message or input
// arrives while one runs; CallNextHookEx goes on with the innermost.
struct Chain {
  std::vector<Hook> hooks;
  size_t next = 0;
};
thread_local std::vector<Chain*> t_chains;

bool Installed(HHOOK handle) {
  return std::any_of(t_hooks.begin(), t_hooks.end(), [&](const Hook& h) { return h.handle == handle; });
}

LRESULT CallOn(Chain& chain, int code, WPARAM wParam, LPARAM lParam) {
  while (chain.next < chain.hooks.size()) {
    // Steps past the hook before calling it, so a CallNextHookEx made inside it reaches the one
    // after. With A, B and C installed in that order the chain is C, B, A; if C unhooks B and
    // passes the message on, A runs next.
    const Hook hook = chain.hooks[chain.next++];
    if (Installed(hook.handle)) return hook.proc(code, wParam, lParam);
  }
  return 0;
}

}  // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if ((idHook != WH_CALLWNDPROC && idHook != WH_MOUSE) || !proc ||
      (threadId != 0 && threadId != GetCurrentThreadId()))
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  HHOOK handle = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(1));
  t_hooks.push_back({handle, idHook, proc});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  if (!hook) return FALSE;
  auto it = std::find_if(t_hooks.begin(), t_hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
  if (it == t_hooks.end()) return FALSE;
  t_hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK, int code, WPARAM wParam, LPARAM lParam) {
  // Outside a running chain there is nothing to go on with.
  if (t_chains.empty()) return 0;
  return CallOn(*t_chains.back(), code, wParam, lParam);
}

namespace ui::detail {

bool HasHooks(int idHook) {
  return std::any_of(t_hooks.begin(), t_hooks.end(), [&](const Hook& h) { return h.kind == idHook; });
}

LRESULT RunHooks(int idHook, int code, WPARAM wParam, LPARAM lParam) {
  // Newest first. A hook installed while the chain runs waits for the
  // next message.
  Chain chain;
  for (auto it = t_hooks.rbegin(); it != t_hooks.rend(); ++it)
    if (it->kind == idHook) chain.hooks.push_back(*it);
  // Pops the chain even when a hook throws; otherwise t_chains would keep a pointer into a
  // finished stack frame.
  struct Scope {
    explicit Scope(Chain* c) { t_chains.push_back(c); }
    ~Scope() { t_chains.pop_back(); }
  } scope(&chain);
  return CallOn(chain, code, wParam, lParam);
}

}  // namespace ui::detail

namespace {

void ShowCursorOn(QWidget* widget, HCURSOR cursor) {
  IconObj* c = IconLookup(cursor);
  if (!widget) return;
  if (!c) {
    // A null or unknown cursor removes the widget's own one, and Qt then shows the parent's.
    widget->unsetCursor();
    return;
  }
  // A shape of 0 or more is a stock Qt cursor; a negative one means the picture and its hotspot
  // are used.
  if (c->shape >= 0) widget->setCursor(static_cast<Qt::CursorShape>(c->shape));
  else widget->setCursor(QCursor(QPixmap::fromImage(c->image), c->hotspot.x, c->hotspot.y));
}

}  // namespace

// Answers the class's earlier cursor. A 0 can mean failure or that the class had none. The class
// entry is changed as well as the live windows.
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
