#pragma once
// Message hooks of a thread and the values of a window class.
//
// A hook belongs to the thread that installed it and sees that thread's
// windows only. WH_CALLWNDPROC hooks see every message sent (SendMessage)
// to a window before the window does. WH_MOUSE hooks see every mouse
// message that input brings to a window, before the window and its control
// act on it: a hook that answers non-zero swallows the message.
//
// The hooks of one kind form a chain, newest first: the layer calls the
// newest, and each hook passes the message on to the next by calling
// CallNextHookEx (a hook that does not, ends the chain there).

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

// What a WH_MOUSE hook gets in lParam (wParam is the mouse message): the
// point in screen coordinates and the window it goes to. The longer form
// carries the wheel's turn in the high word of mouseData.
struct MOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd;
  UINT wHitTestCode;
  ULONG_PTR dwExtraInfo;
};
typedef MOUSEHOOKSTRUCT* LPMOUSEHOOKSTRUCT;
struct MOUSEHOOKSTRUCTEX : MOUSEHOOKSTRUCT {
  DWORD mouseData;
};

constexpr int WH_CALLWNDPROC = 4, WH_MOUSE = 7;
constexpr int HC_ACTION = 0;

// threadId 0 or the id of the calling thread, which must be the thread of
// the windows to watch (all windows belong to the GUI thread); other kinds
// and other threads fail with ERROR_INVALID_PARAMETER.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
#define SetWindowsHookEx SetWindowsHookExW
// FALSE for a null or unknown hook. A hook removed while its chain runs is
// skipped from then on.
BOOL UnhookWindowsHookEx(HHOOK hook);
// Passes the message to the next hook of the chain being called and
// answers what it answered (0 at the chain's end). As on Windows, the hook
// handle is not needed to find the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Class values. GCLP_HCURSOR: the cursor of every window of the class, the
// ones alive now included.
constexpr int GCLP_HCURSOR = -12, GCL_HCURSOR = -12;
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
#define SetClassLongPtr SetClassLongPtrW
#define GetClassLongPtr GetClassLongPtrW

namespace ui::detail {
// Calls the chain of the calling thread's hooks of one kind; the answer of
// the first hook.
LRESULT RunHooks(int idHook, int code, WPARAM wParam, LPARAM lParam);
bool HasHooks(int idHook);
}  // namespace ui::detail
