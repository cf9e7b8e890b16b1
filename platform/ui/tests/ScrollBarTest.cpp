// The scroll bar control: range, page and position with their limits, the
// SB_* notifications a click, a key or a drag sends the parent, and the
// rule that the bar moves only where the parent puts it.

#include "platform/ui/ScrollBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <vector>

#include "platform/ui/Core.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"

namespace {

// One scroll message as the parent received it. ScrollParent keeps these in order of arrival, so a
// test can check the sequence of codes and which bar sent them. `bar` is null when the message
// came without a control.
struct Scroll {
  UINT msg;
  UINT code;
  int pos;
  HWND bar;
};

// Keeps every scroll message; when `follow` is set it moves the bar as a
// scrolling window would.
class ScrollParent : public CWnd {
 public:
  std::vector<Scroll> seen;
  bool follow = false;
  // Gives FALSE when the window cannot be created, which lets the fixture stop before it builds a
  // bar on it.
  BOOL Make() {
    ui::EnsureApplication();
    if (!CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 300, 300), nullptr, 0)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
  }
  // Both directions end up here. The message is recorded before `follow` is looked at, so tests
  // that leave the bar unmoved still see it.
  void OnScroll(UINT msg, UINT code, UINT pos, CScrollBar* bar) {
    // A scroll message carries its position in 16 bits. Going through short brings the sign back:
    // 65506 is read as -30.
    seen.push_back({msg, code, static_cast<int>(static_cast<short>(pos)), bar ? bar->m_hWnd : nullptr});
    if (!follow || !bar) return;
    SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
    bar->GetScrollInfo(&info);
    int page = static_cast<int>(info.nPage);
    switch (code) {
      // The targets are not limited here, because SetScrollPos itself keeps the position within
      // the range and page.
      case SB_LINEDOWN: bar->SetScrollPos(info.nPos + 1); break;
      case SB_LINEUP: bar->SetScrollPos(info.nPos - 1); break;
      case SB_PAGEDOWN: bar->SetScrollPos(info.nPos + page); break;
      case SB_PAGEUP: bar->SetScrollPos(info.nPos - page); break;
      case SB_TOP: bar->SetScrollPos(info.nMin); break;
      case SB_BOTTOM: bar->SetScrollPos(info.nMax); break;
      case SB_THUMBPOSITION: bar->SetScrollPos(static_cast<int>(pos)); break;
      // SB_THUMBTRACK and SB_ENDSCROLL end here, so during a drag the bar is moved only by the
      // final SB_THUMBPOSITION.
      default: break;
    }
  }
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar) { OnScroll(WM_VSCROLL, code, pos, bar); }
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) { OnScroll(WM_HSCROLL, code, pos, bar); }
  std::vector<UINT> Codes() const {
    std::vector<UINT> out;
    for (const Scroll& s : seen) out.push_back(s.code);
    return out;
  }
  const MessageMap* GetMessageMap() const override {
    // Static because the caller gets a pointer to it, which must outlive this call. Messages not
    // listed here go on to the map of CWnd.
    static const MessageMap map = MessageMapBuilder<ScrollParent>(CWnd::GetMessageMap())
                                      .On(WM_VSCROLL, &ScrollParent::OnVScroll)
                                      .On(WM_HSCROLL, &ScrollParent::OnHScroll);
    return &map;
  }
};

// Presses the left button at `from`, moves to `to` and lets go, as a person
// dragging the thumb.
void Drag(HWND bar, POINT from, POINT to) {
  // `bar` must be the handle of a live window, as the widget behind it is used directly.
  QWidget* w = ui::detail::Lookup(bar)->widget;
  QPoint a(from.x, from.y), b(to.x, to.y);
  QMouseEvent press(QEvent::MouseButtonPress, a, w->mapToGlobal(a), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  // Four even steps give the bar several moves to track: from y 40 to 100 they are 55, 70, 85 and
  // 100.
  for (int step = 1; step <= 4; ++step) {
    QPoint p = a + (b - a) * step / 4;
    // In Qt a move names no button as its cause and lists the left one only as held down; the
    // release below is the reverse.
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, b, w->mapToGlobal(b), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Sets up a vertical bar 16 wide and 200 high in a visible parent. The click points in the tests
// are relative to this bar, so they depend on its size. Destroying the parent takes the bar's
// window with it.
class ScrollBarTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.Make());
    ASSERT_TRUE(bar.Create(WS_VISIBLE | SBS_VERT, CRect(10, 10, 26, 210), &parent, 40));
  }
  void TearDown() override { parent.DestroyWindow(); }
  // Sets range, page and position in one call, so the position is judged against the new range and
  // not the previous one.
  void SetInfo(int minPos, int maxPos, UINT page, int pos) {
    SCROLLINFO info{sizeof(info), SIF_ALL, minPos, maxPos, page, pos, 0};
    bar.SetScrollInfo(&info);
  }
  ScrollParent parent;
  CScrollBar bar;
};

TEST_F(ScrollBarTest, RangePageAndPositionKeepToTheirLimits) {
  // Starting from -1 shows that the zeros below were written by the call.
  int lo = -1, hi = -1;
  bar.GetScrollRange(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0) << "a new control has an empty range";
  const struct {
    const char* what;
    int min, max;
    UINT page;
    int pos;
    int wantPos;
    UINT wantPage;
    // The last position that can be reached is max - (page - 1): 100 - 9 = 91, and -10 - 4 = -14.
    // Without a page it is max itself. A page of 50 on 0..9 is first cut to the 10 positions there
    // are, which leaves 0.
    int wantLimit;
  } rows[] = {
      {"position inside", 0, 100, 10, 40, 40, 10, 91},
      {"the page ends at the range's end", 0, 100, 10, 95, 91, 10, 91},
      {"no page: the end is the limit", 0, 100, 0, 100, 100, 0, 100},
      {"below the start", 10, 20, 0, -5, 10, 0, 20},
      {"page larger than the range", 0, 9, 50, 5, 0, 10, 0},
      {"negative range", -50, -10, 5, -30, -30, 5, -14},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetInfo(r.min, r.max, r.page, r.pos);
    SCROLLINFO got{sizeof(got), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(bar.GetScrollInfo(&got));
    EXPECT_EQ(got.nMin, r.min);
    EXPECT_EQ(got.nMax, r.max);
    EXPECT_EQ(got.nPos, r.wantPos);
    EXPECT_EQ(got.nTrackPos, r.wantPos);
    EXPECT_EQ(got.nPage, r.wantPage);
    EXPECT_EQ(bar.GetScrollLimit(), r.wantLimit);
  }
  SetInfo(0, 100, 0, 30);
  EXPECT_EQ(bar.SetScrollPos(60), 30) << "the previous position";
  // The result is the position before the call, 60; that 500 was limited to 100 shows only in the
  // next line.
  EXPECT_EQ(bar.SetScrollPos(500), 60);
  EXPECT_EQ(bar.GetScrollPos(), 100);
  bar.SetScrollRange(0, 50);
  EXPECT_EQ(bar.GetScrollPos(), 50) << "a shorter range pulls the position in";
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 7, TRUE), 50);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 7);
  SCROLLINFO none{sizeof(none), 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(bar.GetScrollInfo(&none, 0)) << "nothing asked, nothing given";
}

TEST_F(ScrollBarTest, WindowScrollBarsAreNotThereAndSayWhy) {
  SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
  // Cleared first so that an error left over from an earlier call cannot satisfy the check.
  SetLastError(0);
  EXPECT_FALSE(GetScrollInfo(parent, SB_VERT, &info));
  EXPECT_EQ(GetLastError(), ERROR_NO_SCROLLBARS);
  SetLastError(0);
  EXPECT_FALSE(GetScrollInfo(parent, SB_CTL, &info)) << "the parent is no scroll bar";
  EXPECT_EQ(GetLastError(), ERROR_NO_SCROLLBARS);
}

TEST_F(ScrollBarTest, ClicksAndKeysAskTheParentAndMoveNothingByThemselves) {
  SetInfo(0, 100, 10, 40);
  const struct {
    const char* what;
    POINT click;  // in the bar; {-1,-1}: a key instead
    UINT key;
    UINT code;
  } rows[] = {
      {"bottom arrow", {8, 197}, 0, SB_LINEDOWN},
      {"top arrow", {8, 3}, 0, SB_LINEUP},
      {"groove below the thumb", {8, 180}, 0, SB_PAGEDOWN},
      {"groove above the thumb", {8, 30}, 0, SB_PAGEUP},
      {"down key", {-1, -1}, VK_DOWN, SB_LINEDOWN},
      {"page-up key", {-1, -1}, VK_PRIOR, SB_PAGEUP},
      {"home key", {-1, -1}, VK_HOME, SB_TOP},
      {"end key", {-1, -1}, VK_END, SB_BOTTOM},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    parent.seen.clear();
    if (r.click.x >= 0) ASSERT_TRUE(ui::test::ClickAt(bar, r.click));
    else ASSERT_TRUE(ui::test::PressKey(bar, r.key));
    // A single click or key gives one request and then SB_ENDSCROLL, with nothing else in between.
    ASSERT_EQ(parent.Codes(), (std::vector<UINT>{r.code, SB_ENDSCROLL}));
    EXPECT_EQ(parent.seen[0].msg, WM_VSCROLL);
    EXPECT_EQ(parent.seen[0].bar, bar.m_hWnd);
    EXPECT_EQ(bar.GetScrollPos(), 40) << "the parent did not move it";
  }
  parent.follow = true;
  const struct {
    POINT click;
    // The rows build on each other, starting from 40: one line down gives 41, a page of 10 gives
    // 51, one line up gives 50.
    int want;
  } moves[] = {{{8, 197}, 41}, {{8, 180}, 51}, {{8, 3}, 50}};
  for (const auto& m : moves) {
    ASSERT_TRUE(ui::test::ClickAt(bar, m.click));
    EXPECT_EQ(bar.GetScrollPos(), m.want);
  }
}

TEST_F(ScrollBarTest, DisabledArrowsSendNothingTowardsTheirEnd) {
  SetInfo(0, 100, 10, 40);
  EXPECT_TRUE(bar.EnableScrollBar(ESB_DISABLE_DOWN));
  EXPECT_FALSE(bar.EnableScrollBar(ESB_DISABLE_DOWN)) << "no change";
  // Neither the disabled arrow nor the End key may send anything, not even SB_ENDSCROLL.
  ui::test::ClickAt(bar, CPoint(8, 197));
  ui::test::PressKey(bar, VK_END);
  EXPECT_TRUE(parent.seen.empty());
  ui::test::ClickAt(bar, CPoint(8, 3));
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{SB_LINEUP, SB_ENDSCROLL}));
  // One disabled arrow leaves the control itself enabled; only disabling both turns the window
  // off.
  EXPECT_TRUE(bar.IsWindowEnabled());
  bar.EnableScrollBar(ESB_DISABLE_BOTH);
  EXPECT_FALSE(bar.IsWindowEnabled());
  bar.EnableScrollBar(ESB_ENABLE_BOTH);
  EXPECT_TRUE(bar.IsWindowEnabled());
  // The range 0..9 has ten positions and the page shows ten, so the limit is 0.
  // SIF_DISABLENOSCROLL asks for the bar to be disabled in that case.
  SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 9, 10, 0, 0};
  bar.SetScrollInfo(&info);
  EXPECT_FALSE(bar.IsWindowEnabled()) << "nothing to scroll";
}

TEST_F(ScrollBarTest, TheThumbFollowsADragAndSettlesWhereTheParentPutsIt) {
  // A half-page thumb starting at the top is easy to grab.
  SetInfo(0, 100, 50, 0);
  Drag(bar, CPoint(8, 40), CPoint(8, 100));
  std::vector<UINT> codes = parent.Codes();
  // At least one track message, the drop and the end are needed; the indexes counted from the back
  // rely on this.
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes.front(), static_cast<UINT>(SB_THUMBTRACK));
  EXPECT_EQ(codes[codes.size() - 2], static_cast<UINT>(SB_THUMBPOSITION));
  EXPECT_EQ(codes.back(), static_cast<UINT>(SB_ENDSCROLL));
  int track = parent.seen[codes.size() - 2].pos;
  EXPECT_GT(track, 0);
  // Stops before the last two entries, which are the drop and the end.
  for (size_t i = 1; i + 2 < codes.size(); ++i) {
    EXPECT_EQ(codes[i], static_cast<UINT>(SB_THUMBTRACK));
    EXPECT_GE(parent.seen[i].pos, parent.seen[i - 1].pos) << "tracked downwards";
  }
  EXPECT_EQ(bar.GetScrollPos(), 0) << "the parent kept it where it was";

  parent.seen.clear();
  parent.follow = true;
  // The bar is still at 0, so the same drag grabs the thumb at the same place and must drop at the
  // same position as before.
  Drag(bar, CPoint(8, 40), CPoint(8, 100));
  ASSERT_FALSE(parent.seen.empty());
  EXPECT_EQ(bar.GetScrollPos(), track) << "the parent took the drop";
}

TEST(ScrollBarHorizontalTest, AHorizontalBarSendsHScrollThatAReflectingBarTakes) {
  // Handles the scroll messages that its parent sends back, and keeps the code from the low word
  // of each.
  struct OwnBar : CScrollBar {
    std::vector<UINT> codes;
    LRESULT OnReflectedScroll(WPARAM w, LPARAM) {
      codes.push_back(LOWORD(w));
      return 0;
    }
    const MessageMap* GetMessageMap() const override {
      static const MessageMap map =
          MessageMapBuilder<OwnBar>(CScrollBar::GetMessageMap()).Reflect(WM_HSCROLL, &OwnBar::OnReflectedScroll);
      return &map;
    }
  };
  // A plain CWnd has no handler for WM_HSCROLL, which is the condition for the message to be
  // reflected to the bar.
  CWnd parent;
  ui::EnsureApplication();
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100), nullptr, 0));
  OwnBar own;
  ASSERT_TRUE(own.Create(WS_VISIBLE | SBS_HORZ, CRect(0, 0, 200, 16), &parent, 41));
  own.SetScrollRange(0, 10);
  ui::test::ClickAt(own, CPoint(197, 8));
  EXPECT_EQ(own.codes, (std::vector<UINT>{SB_LINERIGHT, SB_ENDSCROLL})) << "a parent without a handler reflects";
  parent.DestroyWindow();
}

}  // namespace
