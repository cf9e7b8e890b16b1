// Thread message hooks (sent messages and mouse input, chained newest
// first), the activation question a click asks, and the class cursor.

#include "platform/ui/WindowHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ControlParent.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Thread.h"

namespace {

// Installs hook procedures on the test's own thread, sends messages or simulates clicks, and
// compares what the procedures logged with an exact expected order. The procedures capture
// nothing, so their handles, the window to swallow for and the one-shot action live in file-level
// variables that a test or the fixture resets. In the mouse tests a click passes the hooks, which
// write g_mouse, and then reaches a window, which adds to its own got list; the difference between
// the two shows what a hook held back. The activation and class cursor tests at the end install no
// hooks.
std::vector<UINT> g_seen;
HHOOK g_self = nullptr;
// Logs only messages from WM_USER up, so system messages sent meanwhile cannot upset an exact
// comparison. It passes the call on each time, so a second installation of the same procedure logs
// the message again.
LRESULT CALLBACK Record(int code, WPARAM w, LPARAM l) {
  auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
  if (cwp->message >= WM_USER) g_seen.push_back(cwp->message);
  return CallNextHookEx(nullptr, code, w, l);
}
// Logs before it removes itself, so the number of entries is the number of times it ran. It still
// passes the call on after its own handle is gone.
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
  // Thread id 0 is accepted for the calling thread too. From here both hooks run Record, so
  // WM_USER + 1 is logged once and WM_USER + 2 twice: three entries, which must still be three
  // after both are removed.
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
  // The procedure reads its handle from g_self, so that has to be set before the next message is
  // sent. WM_USER + 4 makes the single entry; WM_USER + 5 finds no hook left.
  g_self = SetWindowsHookExW(WH_CALLWNDPROC, RemoveItself, nullptr, 0);
  window.SendMessage(WM_USER + 4);
  window.SendMessage(WM_USER + 5);
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_FALSE(ui::detail::HasHooks(WH_CALLWNDPROC));

  // Only hooks of the calling thread are served.
  EXPECT_FALSE(SetWindowsHookExW(WH_CALLWNDPROC, Record, nullptr, GetCurrentThreadId() + 1));
  EXPECT_FALSE(SetWindowsHookExW(3, Record, nullptr, 0));
  window.DestroyWindow();
}

// ---- mouse hooks ----

// A window drawn by the layer that keeps the mouse messages it gets.
struct MouseWindow : CWnd {
  std::vector<UINT> got;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    // The range runs from the moves to the middle button's double-click; moves are left out so
    // that the list holds button messages only.
    if (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK && msg != WM_MOUSEMOVE) got.push_back(msg);
    return CWnd::WindowProc(msg, w, l);
  }
  BOOL Make(CWnd* parent, const RECT& r) {
    // Without CS_DBLCLKS the second press of a double-click would arrive as another
    // WM_LBUTTONDOWN, and the double-click tests would have nothing to swallow.
    return CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"", (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, r, parent,
                    parent ? 9 : 0);
  }
};

// What the mouse hooks saw, in order: "<hook>:<message>:<window>".
std::vector<std::string> g_mouse;
// Declared ahead because Key needs it before the fixture that holds the names is defined.
std::string Name(HWND h);
HWND g_swallowFor = nullptr;     // the window whose double-clicks hook B eats
UINT g_swallowMsg = WM_LBUTTONDBLCLK;
HHOOK g_hookA = nullptr, g_hookB = nullptr;
std::function<void()> g_whileInA;  // run once by hook A, before it passes on

// Msg builds the expected strings in this same form, so the two must change together. A left press
// on the first window gives "A:513:one".
std::string Key(char hook, WPARAM msg, const MOUSEHOOKSTRUCT* info) {
  return std::string(1, hook) + ":" + std::to_string(msg) + ":" + Name(info->hwnd);
}

LRESULT CALLBACK HookA(int code, WPARAM w, LPARAM l) {
  auto* info = reinterpret_cast<MOUSEHOOKSTRUCT*>(l);
  if (w != WM_MOUSEMOVE) g_mouse.push_back(Key('A', w, info));
  if (g_whileInA) {
    // Taken out and cleared before it runs: the action clicks again and so re-enters this hook,
    // which would otherwise start it a second time.
    auto run = std::move(g_whileInA);
    g_whileInA = nullptr;
    run();
  }
  return CallNextHookEx(g_hookA, code, w, l);
}

LRESULT CALLBACK HookB(int code, WPARAM w, LPARAM l) {
  auto* info = reinterpret_cast<MOUSEHOOKSTRUCT*>(l);
  if (w != WM_MOUSEMOVE) g_mouse.push_back(Key('B', w, info));
  // Returning nonzero without calling the next hook ends the chain, so neither older hooks nor the
  // window get the message. SetUp leaves g_swallowFor null, so nothing is eaten until a test names
  // a window.
  if (w == g_swallowMsg && info->hwnd == g_swallowFor) return 1;
  return CallNextHookEx(g_hookB, code, w, l);
}

// Runs before hook B only if installed after it. On a second message the removal just fails, as
// the handle is already gone.
LRESULT CALLBACK Unhooks(int code, WPARAM w, LPARAM l) {
  g_mouse.push_back("U");
  UnhookWindowsHookEx(g_hookB);
  return CallNextHookEx(nullptr, code, w, l);
}

struct MouseHooks : ::testing::Test {
  ControlParent top;
  MouseWindow one, two;
  void SetUp() override {
    ASSERT_TRUE(top.Make(400, 300));
    ASSERT_TRUE(one.Make(&top, CRect(10, 10, 110, 110)));
    ASSERT_TRUE(two.Make(&top, CRect(200, 10, 300, 110)));
    g_mouse.clear();
    g_swallowFor = nullptr;
    g_swallowMsg = WM_LBUTTONDBLCLK;
    names = {{one.m_hWnd, "one"}, {two.m_hWnd, "two"}, {top.m_hWnd, "top"}};
  }
  // Hooks are removed before the windows go. The pending action is dropped as well, since it may
  // hold a pointer to this fixture, which ends with the test.
  void TearDown() override {
    if (g_hookA) UnhookWindowsHookEx(g_hookA);
    if (g_hookB) UnhookWindowsHookEx(g_hookB);
    g_hookA = g_hookB = nullptr;
    g_whileInA = nullptr;
    top.DestroyWindow();
  }
  // Static so that the free function Name can search it; SetUp refills it because each test has
  // new window handles.
  static std::vector<std::pair<HWND, std::string>> names;
};
std::vector<std::pair<HWND, std::string>> MouseHooks::names;
std::string Name(HWND h) {
  for (auto& [hwnd, name] : MouseHooks::names)
    if (hwnd == h) return name;
  return "?";
}
std::string Msg(char hook, UINT msg, const char* window) {
  return std::string(1, hook) + ":" + std::to_string(msg) + ":" + window;
}

TEST_F(MouseHooks, AHookSeesTheMouseBeforeTheWindowWithTheScreenPoint) {
  // Static because the hook below must be a lambda without captures to convert to a plain function
  // pointer.
  static POINT seenAt{};
  g_hookA = SetWindowsHookExW(
      WH_MOUSE,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        if (w == WM_LBUTTONDOWN) seenAt = reinterpret_cast<MOUSEHOOKSTRUCT*>(l)->pt;
        return HookA(code, w, l);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_TRUE(g_hookA);
  ui::test::ClickAt(one, CPoint(5, 6));
  EXPECT_EQ(g_mouse, (std::vector<std::string>{Msg('A', WM_LBUTTONDOWN, "one"), Msg('A', WM_LBUTTONUP, "one")}));
  EXPECT_EQ(one.got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  POINT want{5, 6};
  one.ClientToScreen(&want);
  EXPECT_EQ(seenAt.x, want.x);
  EXPECT_EQ(seenAt.y, want.y);
  // Sent messages are not input: the mouse hook does not see them.
  g_mouse.clear();
  one.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  EXPECT_TRUE(g_mouse.empty());
}

TEST_F(MouseHooks, TheNewestHookDecidesWhatTheOlderOnesSee) {
  g_hookA = SetWindowsHookExW(WH_MOUSE, HookA, nullptr, 0);
  g_hookB = SetWindowsHookExW(WH_MOUSE, HookB, nullptr, 0);
  g_swallowFor = one.m_hWnd;
  ui::test::ClickAt(one, CPoint(5, 5), false, true);
  const UINT down = WM_LBUTTONDOWN, up = WM_LBUTTONUP, dbl = WM_LBUTTONDBLCLK;
  // The double-click is sent as press, release, double-click, release. Two hooks would log eight
  // entries; A's for the double-click is missing, which leaves seven.
  EXPECT_EQ(g_mouse, (std::vector<std::string>{Msg('B', down, "one"), Msg('A', down, "one"), Msg('B', up, "one"),
                                               Msg('A', up, "one"), Msg('B', dbl, "one"), Msg('B', up, "one"),
                                               Msg('A', up, "one")}))
      << "B eats the double-click before A sees it";
  EXPECT_EQ(one.got, (std::vector<UINT>{down, up, up})) << "the window never gets it";
  // Another window's double-click goes through.
  ui::test::ClickAt(two, CPoint(5, 5), false, true);
  EXPECT_EQ(two.got, (std::vector<UINT>{down, up, dbl, up}));
}

TEST_F(MouseHooks, SwallowingADoubleClickKeepsItFromAControl) {
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 120, 300, 290), &top, 30));
  HTREEITEM parent = tree.InsertItem(u"Sets");
  tree.InsertItem(u"Daily", parent);
  // The click has to land on the item's text, so the rectangle asked for is that of the text
  // alone.
  CRect text;
  ASSERT_TRUE(tree.GetItemRect(parent, &text, TRUE));
  names.push_back({tree.m_hWnd, "tree"});
  g_hookB = SetWindowsHookExW(WH_MOUSE, HookB, nullptr, 0);
  g_swallowFor = tree.m_hWnd;
  ui::test::ClickAt(tree, text.CenterPoint(), false, true);
  EXPECT_FALSE(tree.GetItemState(parent, TVIS_EXPANDED) & TVIS_EXPANDED) << "the tree never saw the double-click";
  UnhookWindowsHookEx(g_hookB);
  g_hookB = nullptr;
  ui::test::ClickAt(tree, text.CenterPoint(), false, true);
  EXPECT_TRUE(tree.GetItemState(parent, TVIS_EXPANDED) & TVIS_EXPANDED) << "without the hook it expands";
}

TEST_F(MouseHooks, HooksRemovedWhileTheChainRunsAreSkipped) {
  g_hookB = SetWindowsHookExW(WH_MOUSE, HookB, nullptr, 0);
  // Installed after B, so it runs first and takes B out while the same message is still on its
  // way. TearDown does not know this local handle, so the test removes it itself.
  HHOOK unhooks = SetWindowsHookExW(WH_MOUSE, Unhooks, nullptr, 0);
  ui::test::ClickAt(one, CPoint(5, 5));
  EXPECT_EQ(g_mouse, (std::vector<std::string>{"U", "U"})) << "B left the chain before its turn";
  EXPECT_FALSE(UnhookWindowsHookEx(g_hookB)) << "already gone";
  g_hookB = nullptr;
  EXPECT_TRUE(UnhookWindowsHookEx(unhooks));
  g_mouse.clear();
  ui::test::ClickAt(one, CPoint(5, 5));
  EXPECT_TRUE(g_mouse.empty());
  EXPECT_FALSE(ui::detail::HasHooks(WH_MOUSE));
}

TEST_F(MouseHooks, InputInsideAHookRunsItsOwnChainFirst) {
  g_hookA = SetWindowsHookExW(WH_MOUSE, HookA, nullptr, 0);
  g_hookB = SetWindowsHookExW(WH_MOUSE, HookB, nullptr, 0);
  // While A handles the press on "one", a click on "two" arrives.
  g_whileInA = [this] { ui::test::ClickAt(two, CPoint(5, 5)); };
  ui::test::ClickAt(one, CPoint(5, 5));
  const UINT down = WM_LBUTTONDOWN, up = WM_LBUTTONUP;
  // The whole click on "two" falls between A's entry for the press on "one" and the release there,
  // because A passes the press on only after the nested click has returned.
  EXPECT_EQ(g_mouse, (std::vector<std::string>{Msg('B', down, "one"), Msg('A', down, "one"), Msg('B', down, "two"),
                                               Msg('A', down, "two"), Msg('B', up, "two"), Msg('A', up, "two"),
                                               Msg('B', up, "one"), Msg('A', up, "one")}));
  EXPECT_EQ(two.got, (std::vector<UINT>{down, up}));
  EXPECT_EQ(one.got, (std::vector<UINT>{down, up}));
}

TEST_F(MouseHooks, AHookOfAnotherThreadDoesNotSeeThisThreadsInput) {
  HHOOK other = nullptr;
  std::thread worker([&] { other = SetWindowsHookExW(WH_MOUSE, HookA, nullptr, 0); });
  // Joined first, so the handle is written before it is read here.
  worker.join();
  ASSERT_TRUE(other);
  ui::test::ClickAt(one, CPoint(5, 5));
  EXPECT_TRUE(g_mouse.empty());
  EXPECT_FALSE(UnhookWindowsHookEx(other)) << "only its own thread removes it";
}

// A parent that answers the activation question of its children's clicks.
struct Activating : CWnd {
  LRESULT answer = MA_ACTIVATE;
  std::vector<std::pair<HWND, LPARAM>> asked;
  // Packs the hit test into the low word and the message into the high word, so one comparison
  // checks both.
  int OnMouseActivate(CWnd* top, UINT hit, UINT msg) {
    asked.push_back({top ? top->m_hWnd : nullptr, MAKELPARAM(hit, msg)});
    return static_cast<int>(answer);
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<Activating>(CWnd::GetMessageMap()).On(WM_MOUSEACTIVATE, &Activating::OnMouseActivate);
    return &map;
  }
};

TEST(MouseActivateTest, AClickAsksTheParentsAndMayBeEaten) {
  ui::EnsureApplication();
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, AfxRegisterWndClass(0), u"top", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
  Activating middle;
  ASSERT_TRUE(middle.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &top, 1));
  MouseWindow inner;
  ASSERT_TRUE(inner.Make(&middle, CRect(10, 10, 100, 100)));
  // Only the two answers that eat the click keep the press from the inner window; whether the
  // answer activates makes no difference to that.
  const struct {
    LRESULT answer;
    bool reaches;
  } rows[] = {{MA_ACTIVATE, true}, {MA_NOACTIVATE, true}, {MA_ACTIVATEANDEAT, false}, {MA_NOACTIVATEANDEAT, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.answer);
    middle.answer = r.answer;
    middle.asked.clear();
    inner.got.clear();
    ui::test::ClickAt(inner, CPoint(5, 5));
    ASSERT_EQ(middle.asked.size(), 1u) << "asked once, for the press";
    EXPECT_EQ(middle.asked[0].first, top.m_hWnd);
    EXPECT_EQ(middle.asked[0].second, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    // Looks at the first message only, so a release that arrives after an eaten press does not
    // count as reaching the window.
    EXPECT_EQ(!inner.got.empty() && inner.got[0] == WM_LBUTTONDOWN, r.reaches);
  }
  top.DestroyWindow();
}

TEST(WindowHooksTest, TheClassCursorIsSharedByTheWindowsOfTheClass) {
  ControlParent a, b;
  ASSERT_TRUE(a.Make());
  ASSERT_TRUE(b.Make());
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // Sets a known cursor first, because the next call is checked for returning the previous one.
  SetClassLongPtrW(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
  EXPECT_EQ(SetClassLongPtrW(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(hand)), reinterpret_cast<ULONG_PTR>(arrow));
  EXPECT_EQ(GetClassLongPtrW(b, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(hand));
  EXPECT_EQ(SetClassLongPtrW(nullptr, GCLP_HCURSOR, 0), 0u);
  // The cursor belongs to the class, so the arrow is put back for other windows of it.
  SetClassLongPtrW(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
  a.DestroyWindow();
  b.DestroyWindow();
}

}  // namespace
