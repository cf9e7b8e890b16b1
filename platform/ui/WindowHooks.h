#pragma once
// Message hooks of a thread and the values of a window class. A
// WH_CALLWNDPROC hook sees every message sent (SendMessage) to any window
// while the thread that installed it handles it, before the window does.

#include "platform/ui/WinUser.h"

OV_DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

// What a WH_CALLWNDPROC hook gets in lParam.
struct CWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
};

constexpr int WH_CALLWNDPROC = 4;
constexpr int HC_ACTION = 0;

// Only WH_CALLWNDPROC hooks of the calling thread (threadId 0 or the
// caller's own id) are served; others fail with ERROR_INVALID_PARAMETER.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
#define SetWindowsHookEx SetWindowsHookExW
// FALSE for a null or unknown hook.
BOOL UnhookWindowsHookEx(HHOOK hook);
// The layer calls every hook of the thread itself, newest first, so passing
// a message on is a no-op that answers 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Class values. GCLP_HCURSOR: the cursor of every window of the class, the
// ones alive now included.
constexpr int GCLP_HCURSOR = -12, GCL_HCURSOR = -12;
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
#define SetClassLongPtr SetClassLongPtrW
#define GetClassLongPtr GetClassLongPtrW

namespace ui::detail {
// Runs the calling thread's WH_CALLWNDPROC hooks for a message being sent.
void RunCallWndProcHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool HasCallWndProcHooks();
}  // namespace ui::detail
