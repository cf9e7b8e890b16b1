// What the system says comes from the platform: the screen and its work
// area, the style's sizes, the palette's colours (and their brushes, which
// follow a palette change), the double-click time, the desktop window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <thread>
#include <unistd.h>

#include "platform/ui/DC.h"
#include "platform/ui/Gdi.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/Thread.h"

namespace {

// Compares the Win32-style system calls with the Qt values they should mirror: metrics, work area,
// double-click time, colours and brushes. Further tests cover the desktop window, the thread that
// owns a window, message positions, and window placement. Expected values are mostly read from Qt
// at run time, so they hold for whatever screen and style the tests run on. The application object
// has to exist before Qt is asked, hence EnsureApplication at the start of the tests. Palette and
// style hints are shared by the whole process, so a test that changes them puts them back.
COLORREF Ref(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// Restores the application's palette when a test changed it.
struct PaletteGuard {
  // Copied when the guard is made, so the guard has to be declared before the test calls
  // setPalette.
  QPalette saved = QApplication::palette();
  ~PaletteGuard() { QApplication::setPalette(saved); }
};

TEST(SystemValuesTest, ScreenWorkAreaAndStyleSizesAreThePlatformsOwn) {
  ui::EnsureApplication();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  QStyle* style = QApplication::style();
  const struct {
    const char* what;
    int index;
    int want;
  } rows[] = {
      {"screen width", SM_CXSCREEN, screen->geometry().width()},
      {"screen height", SM_CYSCREEN, screen->geometry().height()},
      {"maximised width", SM_CXMAXIMIZED, screen->availableGeometry().width()},
      {"monitors", SM_CMONITORS, static_cast<int>(QGuiApplication::screens().size())},
      {"vertical scroll bar", SM_CXVSCROLL, style->pixelMetric(QStyle::PM_ScrollBarExtent)},
      {"caption", SM_CYCAPTION, style->pixelMetric(QStyle::PM_TitleBarHeight)},
      {"fixed frame", SM_CXFIXEDFRAME, style->pixelMetric(QStyle::PM_DefaultFrameWidth)},
      {"small icon", SM_CXSMICON, style->pixelMetric(QStyle::PM_SmallIconSize)},
      {"large icon", SM_CXICON, style->pixelMetric(QStyle::PM_LargeIconSize)},
      {"double-click rectangle", SM_CXDOUBLECLK, 2 * QGuiApplication::styleHints()->mouseDoubleClickDistance()},
      {"unknown index", 9999, 0},
  };
  // The last row pins down the failure value: an index that is not known gives 0.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(GetSystemMetrics(r.index), r.want);
  }
  // The rows above would also agree if both sides were 0; this rules that out for the width.
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0) << "the offscreen platform has a screen too";

  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  QRect avail = screen->availableGeometry();
  EXPECT_EQ(work.left, avail.left());
  EXPECT_EQ(work.top, avail.top());
  // Sizes are compared, not right and bottom edges: a RECT's right edge is exclusive, while
  // QRect::right() is left + width - 1.
  EXPECT_EQ(work.right - work.left, avail.width());
  EXPECT_EQ(work.bottom - work.top, avail.height());
  UINT lines = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(static_cast<int>(lines), QGuiApplication::styleHints()->wheelScrollLines());
  // Cleared first, so an error left by an earlier call cannot pass for the one expected here.
  SetLastError(0);
  EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &lines, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
}

TEST(SystemValuesTest, TheDoubleClickTimeIsThePlatformsAndFollowsIt) {
  ui::EnsureApplication();
  QStyleHints* hints = QGuiApplication::styleHints();
  int saved = hints->mouseDoubleClickInterval();
  EXPECT_EQ(GetDoubleClickTime(), static_cast<UINT>(saved));
  hints->setMouseDoubleClickInterval(321);
  EXPECT_EQ(GetDoubleClickTime(), 321u);
  // The hints outlive this test, so the old interval is put back. EXPECT_EQ does not leave the
  // function on a mismatch, so this line is reached even then.
  hints->setMouseDoubleClickInterval(saved);
}

TEST(SystemValuesTest, SystemColoursComeFromTheActivePalette) {
  ui::EnsureApplication();
  QPalette p = QApplication::palette();
  const struct {
    int index;
    QPalette::ColorRole role;
    QPalette::ColorGroup group;
  } rows[] = {
      {COLOR_WINDOW, QPalette::Base, QPalette::Active},
      {COLOR_WINDOWTEXT, QPalette::Text, QPalette::Active},
      {COLOR_BTNFACE, QPalette::Button, QPalette::Active},
      {COLOR_BTNTEXT, QPalette::ButtonText, QPalette::Active},
      {COLOR_HIGHLIGHT, QPalette::Highlight, QPalette::Active},
      {COLOR_HIGHLIGHTTEXT, QPalette::HighlightedText, QPalette::Active},
      {COLOR_BTNSHADOW, QPalette::Mid, QPalette::Active},
      {COLOR_BTNHIGHLIGHT, QPalette::Light, QPalette::Active},
      {COLOR_3DDKSHADOW, QPalette::Shadow, QPalette::Active},
      {COLOR_GRAYTEXT, QPalette::Text, QPalette::Disabled},
      {COLOR_INFOBK, QPalette::ToolTipBase, QPalette::Active},
      {COLOR_INFOTEXT, QPalette::ToolTipText, QPalette::Active},
      {COLOR_MENU, QPalette::Window, QPalette::Active},
  };
  // The group matters as well as the role: COLOR_GRAYTEXT and COLOR_WINDOWTEXT both use the Text
  // role, the first from the Disabled group and the second from the Active one.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(GetSysColor(r.index), Ref(p.color(r.group, r.role)));
  }
  // 0 is also the value of black, so the colour alone does not reveal a bad index; a null brush
  // does.
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColorBrush(99), nullptr);
}

// A window that counts WM_SYSCOLORCHANGE.
struct ColourWatcher : CWnd {
  int changes = 0;
  void OnSysColorChange() { ++changes; }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<ColourWatcher>(CWnd::GetMessageMap()).On(WM_SYSCOLORCHANGE, &ColourWatcher::OnSysColorChange);
    return &map;
  }
};

TEST(SystemValuesTest, APaletteChangeRecoloursTheBrushesAndTellsTheWindows) {
  ui::EnsureApplication();
  // Declared before the window, so it is destroyed after it, and the palette comes back even when
  // a failed ASSERT returns early.
  PaletteGuard guard;
  ColourWatcher top;
  ASSERT_TRUE(top.CreateEx(0, AfxRegisterWndClass(0), u"w", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
  // Fetched before the palette changes, because the point is that a handle obtained earlier stays
  // valid and takes the new colour.
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), face) << "one brush per colour";

  QPalette changed = QApplication::palette();
  changed.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(changed);

  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), face) << "the same brush, recoloured";
  LOGBRUSH lb{};
  // On success GetObjectW returns the number of bytes it stored, here a whole LOGBRUSH.
  ASSERT_EQ(GetObjectW(face, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbColor, RGB(0x12, 0x34, 0x56));
  // What the brush paints.
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bmp;
  ASSERT_TRUE(bmp.CreateBitmap(4, 4, 1, 32, nullptr));
  CBitmap* old = dc.SelectObject(&bmp);
  RECT r{0, 0, 4, 4};
  FillRect(dc, &r, face);
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(0x12, 0x34, 0x56));
  // A bitmap should not be deleted while a DC still has it selected. bmp is destroyed before dc,
  // so the old bitmap goes back in first.
  dc.SelectObject(old);
  EXPECT_GE(top.changes, 1) << "top-level windows hear of it";
  top.DestroyWindow();
}

TEST(SystemValuesTest, TheDesktopIsAWindowAsLargeAsTheScreen) {
  ui::EnsureApplication();
  HWND desktop = GetDesktopWindow();
  ASSERT_TRUE(IsWindow(desktop));
  EXPECT_EQ(GetDesktopWindow(), desktop) << "always the same window";
  EXPECT_TRUE(IsWindowVisible(desktop));
  RECT r{}, c{};
  ASSERT_TRUE(GetWindowRect(desktop, &r));
  ASSERT_TRUE(GetClientRect(desktop, &c));
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(r.left, screen.left());
  EXPECT_EQ(r.top, screen.top());
  // Built from left + width because QRect::right() would be one less than the RECT's exclusive
  // edge.
  EXPECT_EQ(r.right, screen.left() + screen.width());
  EXPECT_EQ(r.bottom, screen.top() + screen.height());
  EXPECT_EQ(c.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(c.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(CWnd::GetDesktopWindow()->m_hWnd, desktop);

  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, AfxRegisterWndClass(0), u"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  // GA_PARENT and GetParent differ for a top-level window: the first names the desktop, the second
  // gives null. The desktop itself ends the chain with null.
  EXPECT_EQ(GetAncestor(top, GA_PARENT), desktop) << "top-level windows sit on the desktop";
  EXPECT_EQ(GetParent(top), nullptr) << "but have no parent";
  EXPECT_EQ(GetAncestor(desktop, GA_PARENT), nullptr);
  top.DestroyWindow();

  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(desktop));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(desktop));
}

TEST(SystemValuesTest, WindowsBelongToTheGuiThread) {
  ui::EnsureApplication();
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"w", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  DWORD gui = GetCurrentThreadId(), fromWorker = 0, pid = 0;
  std::thread worker([&] { fromWorker = GetWindowThreadProcessId(w, &pid); });
  while (!ui::PumpMessagesUntil([&] { return fromWorker != 0; }, 50)) {
  }
  worker.join();
  // The answer depends on the window and not on who asks: the worker gets the id of the thread
  // that created the window, not its own.
  EXPECT_EQ(fromWorker, gui);
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  w.DestroyWindow();
  // A destroyed window has no owning thread, which is reported as 0.
  EXPECT_EQ(GetWindowThreadProcessId(w.m_hWnd, nullptr), 0u);
}

TEST(SystemValuesTest, TheMessagePositionIsWhereTheMouseWasForTheInput) {
  ui::EnsureApplication();
  struct Clicked : CWnd {
    POINT at{};
    void OnLButtonDown(UINT, CPoint) {
      // The position comes packed in one DWORD, x in the low 16 bits and y in the high ones. The
      // GET_ macros read them as signed, which matters for screens left of or above the primary
      // one.
      DWORD pos = GetMessagePos();
      at = POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    }
    const MessageMap* GetMessageMap() const override {
      static const MessageMap map =
          MessageMapBuilder<Clicked>(CWnd::GetMessageMap()).On(WM_LBUTTONDOWN, &Clicked::OnLButtonDown);
      return &map;
    }
  } w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"w", WS_POPUP | WS_VISIBLE, CRect(100, 80, 300, 200), nullptr, 0));
  // Two different points, so a position that stayed at the first click would be noticed.
  const POINT points[] = {{10, 20}, {150, 90}};
  for (POINT p : points) {
    ASSERT_TRUE(ui::test::ClickAt(w, p));
    POINT want = p;
    // ClickAt takes client points while GetMessagePos reports screen ones. For the borderless
    // popup at (100, 80), client (10, 20) becomes (110, 100).
    w.ClientToScreen(&want);
    EXPECT_EQ(w.at.x, want.x);
    EXPECT_EQ(w.at.y, want.y);
  }
  w.DestroyWindow();
}

TEST(SystemValuesTest, NewWindowsAndCentringUseTheWorkArea) {
  ui::EnsureApplication();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"w", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr));
  CRect r;
  w.GetWindowRect(&r);
  // With CW_USEDEFAULT the window takes three quarters of the work area. Multiplying before
  // dividing keeps the rounding to the final step: a width of 802 gives 2406 / 4 = 601.
  EXPECT_EQ(r.Width(), (work.right - work.left) * 3 / 4);
  EXPECT_EQ(r.Height(), (work.bottom - work.top) * 3 / 4);
  EXPECT_TRUE(::PtInRect(&work, r.TopLeft()));
  w.CenterWindow();
  w.GetWindowRect(&r);
  // One pixel of tolerance, since an odd amount of spare room cannot be halved evenly.
  EXPECT_NEAR(r.CenterPoint().x, (work.left + work.right) / 2, 1);
  EXPECT_NEAR(r.CenterPoint().y, (work.top + work.bottom) / 2, 1);
  w.DestroyWindow();
}

TEST(SystemValuesTest, PlacementKeepsTheRestoredRectangleOfAMaximisedWindow) {
  ui::EnsureApplication();
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(30, 40, 330, 240),
                         nullptr, 0));
  WINDOWPLACEMENT wp{};
  // The Win32 contract wants the structure's size filled in before the call.
  wp.length = sizeof(wp);
  ASSERT_TRUE(GetWindowPlacement(w, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(CRect(wp.rcNormalPosition), CRect(30, 40, 330, 240));
  w.ShowWindow(SW_MAXIMIZE);
  ASSERT_TRUE(GetWindowPlacement(w, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(CRect(wp.rcNormalPosition), CRect(30, 40, 330, 240)) << "the restored rectangle is kept";
  // wp still holds the maximised state read above. Changing both fields and setting it must leave
  // that state and move the window to the new rectangle in one call.
  wp.showCmd = SW_SHOWNORMAL;
  wp.rcNormalPosition = RECT{50, 60, 250, 160};
  ASSERT_TRUE(SetWindowPlacement(w, &wp));
  EXPECT_FALSE(w.IsZoomed());
  CRect r;
  w.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(50, 60, 250, 160));
  EXPECT_FALSE(GetWindowPlacement(nullptr, &wp));
  w.DestroyWindow();
}

}  // namespace
