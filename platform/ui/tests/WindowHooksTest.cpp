// Thread message hooks and the class cursor.

#include "platform/ui/WindowHooks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ControlParent.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Thread.h"

namespace {

std::vector<UINT> g_seen;
HHOOK g_self = nullptr;
LRESULT CALLBACK Record(int code, WPARAM w, LPARAM l) {
  auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
  if (cwp->message >= WM_USER) g_seen.push_back(cwp->message);
  return CallNextHookEx(nullptr, code, w, l);
}
LRESULT CALLBACK RemoveItself(int code, WPARAM w, LPARAM l) {
  g_seen.push_back(0);
  UnhookWindowsHookEx(g_self);
  return CallNextHookEx(nullptr, code, w, l);
}

TEST(WindowHooksTest, HooksSeeSentMessagesUntilRemoved) {
  ControlParent window;
  ASSERT_TRUE(window.Make());
  g_seen.clear();
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, Record, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  window.SendMessage(WM_USER + 1);
  HHOOK second = SetWindowsHookExW(WH_CALLWNDPROC, Record, nullptr, 0);
  window.SendMessage(WM_USER + 2);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 2}));
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_TRUE(UnhookWindowsHookEx(second));
  EXPECT_FALSE(UnhookWindowsHookEx(second));
  EXPECT_FALSE(UnhookWindowsHookEx(nullptr));
  window.SendMessage(WM_USER + 3);
  EXPECT_EQ(g_seen.size(), 3u);

  // A hook may remove itself while it runs.
  g_seen.clear();
  g_self = SetWindowsHookExW(WH_CALLWNDPROC, RemoveItself, nullptr, 0);
  window.SendMessage(WM_USER + 4);
  window.SendMessage(WM_USER + 5);
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_FALSE(ui::detail::HasCallWndProcHooks());

  // Only hooks of the calling thread are served.
  EXPECT_FALSE(SetWindowsHookExW(WH_CALLWNDPROC, Record, nullptr, GetCurrentThreadId() + 1));
  EXPECT_FALSE(SetWindowsHookExW(3, Record, nullptr, 0));
  window.DestroyWindow();
}

TEST(WindowHooksTest, TheClassCursorIsSharedByTheWindowsOfTheClass) {
  ControlParent a, b;
  ASSERT_TRUE(a.Make());
  ASSERT_TRUE(b.Make());
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetClassLongPtrW(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
  EXPECT_EQ(SetClassLongPtrW(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(hand)), reinterpret_cast<ULONG_PTR>(arrow));
  EXPECT_EQ(GetClassLongPtrW(b, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(hand));
  EXPECT_EQ(SetClassLongPtrW(nullptr, GCLP_HCURSOR, 0), 0u);
  SetClassLongPtrW(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
  a.DestroyWindow();
  b.DestroyWindow();
}

}  // namespace
