// The pie chart: where the pie stands, the points on its circle, what a
// paint shows (slices, percentages, legend, title) and turning by dragging.

#include "gui/PieChartCtrl.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/ui/TestHelper.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Every test starts with a new chart window of 300 x 200 pixels at the top left of its parent, so
// the bare 300 and 200 in the expectations below are the chart's client size.
class PieChartCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    // A fatal assertion in SetUp makes gtest skip the test body, so the tests may take both
    // windows as created. TearDown still runs.
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(chart.Create(kPieChartClassName, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 1));
    parent.ShowWindow(SW_SHOW);
  }
  // Destroying the parent window destroys the child chart window with it, so the chart needs no
  // call of its own.
  void TearDown() override { parent.DestroyWindow(); }

  // The pixel at `degrees` (clockwise from 12 o'clock) and `share` of the
  // radius from the pie's centre.
  COLORREF At(const ui::test::Image& img, double degrees, double share) const {
    // The rectangle is read at the time of the call, so the layout must already match the image.
    // With a pie of (50, 0, 250, 200), 90 degrees and a share of 0.5 give r = 50 and the pixel
    // (200, 100).
    const CRect& pie = chart.GetPieRect();
    double r = pie.Height() / 2.0 * share, a = degrees * M_PI / 180;
    int x = static_cast<int>(std::lround(pie.CenterPoint().x + std::sin(a) * r));
    // Rows grow downwards, so the cosine is subtracted to make 0 degrees point up.
    int y = static_cast<int>(std::lround(pie.CenterPoint().y - std::cos(a) * r));
    return img.Pixel(x, y);
  }
  // Whether the dark outline crosses the ray at `degrees` near the rim (a
  // one-pixel circle is a staircase on slants: its neighbours count too).
  bool OutlineAt(const ui::test::Image& img, double degrees) const {
    const CRect& pie = chart.GetPieRect();
    double a = degrees * M_PI / 180;
    // On a radius of 100 one step is half a pixel, so the walk from just inside the rim to just
    // outside skips no pixel along the ray.
    for (double share = 0.95; share <= 1.02; share += 0.005) {
      double r = pie.Height() / 2.0 * share;
      int x = static_cast<int>(std::lround(pie.CenterPoint().x + std::sin(a) * r));
      int y = static_cast<int>(std::lround(pie.CenterPoint().y - std::cos(a) * r));
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // The pie stands on the bottom edge and the walk goes 2% past the rim, so some probes
          // fall outside the image.
          if (x + dx < 0 || y + dy < 0 || x + dx >= img.width || y + dy >= img.height) continue;
          COLORREF c = img.Pixel(x + dx, y + dy);
          // All three channels must be dark. The red, green, blue and yellow used here each have a
          // channel at 255 and cannot pass for the outline.
          if (GetRValue(c) < 90 && GetGValue(c) < 90 && GetBValue(c) < 90) return true;
        }
    }
    return false;
  }
  // Pixels of `color` in a square of `half` pixels around a point.
  static int CountNear(const ui::test::Image& img, POINT p, int half, COLORREF color) {
    int n = 0;
    // The square is half-open and clipped to the image: a `half` of 12 covers at most 24 x 24
    // pixels, and a point near an edge covers fewer.
    for (int y = std::max(0, static_cast<int>(p.y) - half); y < std::min(img.height, static_cast<int>(p.y) + half); ++y)
      for (int x = std::max(0, static_cast<int>(p.x) - half); x < std::min(img.width, static_cast<int>(p.x) + half); ++x)
        n += img.Pixel(x, y) == color;
    return n;
  }
  static int CountAll(const ui::test::Image& img, COLORREF color) {
    // Half the square is the longer side of the image, so from the centre it reaches past every
    // edge and the clipping leaves exactly the whole image.
    return CountNear(img, POINT{img.width / 2, img.height / 2}, std::max(img.width, img.height), color);
  }

  CWnd parent;
  CPieChartCtrl chart;
};

TEST_F(PieChartCtrlTest, ClassIsRegisteredOnceWithACrossCursor) {
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(AfxGetInstanceHandle(), kPieChartClassName, &wc));
  EXPECT_TRUE(wc.style & CS_GLOBALCLASS);
  EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, IDC_CROSS));
  // Windows refuses a class name that is already registered for the module, so the failure here
  // shows that the fixture's chart has done it.
  EXPECT_FALSE(RegisterPieChartClass(AfxGetInstanceHandle())) << "a second registration fails harmlessly";
  CPieChartCtrl another;  // constructing again registers again, and that is no error
  EXPECT_EQ(nullptr, another.GetSafeHwnd()) << "the host creates the window";
}

TEST_F(PieChartCtrlTest, PieIsTheLargestSquareStandingOnTheBottomEdge) {
  struct Row {
    const char16_t* title;
    int pieAreaWidth;
  };
  const Row rows[] = {{u"", 0}, {u"", 120}, {u"", 500}, {u"Disk usage", 0}, {u"Disk usage", 120}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.pieAreaWidth << (*r.title ? " with title" : ""));
    chart.m_nPieAreaWidth = r.pieAreaWidth;
    chart.SetTitle(r.title);
    chart.RecalcLayout();
    // A title takes twice its own height off the top, and without one the pie may use the full 200
    // pixels.
    int top = *r.title ? 2 * chart.GetTitleHeight() : 0;
    // A width of 0 stands for the whole client width.
    int width = r.pieAreaWidth > 0 ? r.pieAreaWidth : 300;
    // An area of 120 without a title gives (0, 80, 120, 200). An area of 500 is limited by the
    // height instead and gives (150, 0, 350, 200): the pie is centred in the area asked for, even
    // where that runs past the window's right edge at 300.
    int d = std::min(width, 200 - top);
    const CRect& pie = chart.GetPieRect();
    EXPECT_EQ(pie, CRect((width - d) / 2, 200 - d, (width - d) / 2 + d, 200));
  }
  EXPECT_GT(chart.GetTitleHeight(), 10) << "the title was measured";
}

TEST_F(PieChartCtrlTest, TitleHeightOf19GivesThePieOfTheKnownWindow) {
  // The measured height depends on the installed fonts; the layout follows
  // from it as from any other: 300 x 200 with a 19-pixel title keeps a
  // 162-pixel square at 69.
  chart.SetTitle(u"Storage");
  int h = chart.GetTitleHeight();
  // RecalcLayout is not called here: after SetTitle alone the rectangle must already allow for the
  // title.
  const CRect& pie = chart.GetPieRect();
  EXPECT_EQ(pie.Height(), 200 - 2 * h);
  EXPECT_EQ(pie.left, (300 - (200 - 2 * h)) / 2);
  // 200 - 2 * 19 = 162 for the side and (300 - 162) / 2 = 69 for the left edge. With other fonts
  // only the general formula above is checked.
  if (h == 19) {
    EXPECT_EQ(pie, CRect(69, 38, 231, 200));
  }
}

TEST_F(PieChartCtrlTest, PointsOnTheCircleTruncateTowardZero) {
  chart.RecalcLayout();  // pie (50, 0, 250, 200): centre (150, 100), radius 100
  ASSERT_EQ(chart.GetPieRect(), CRect(50, 0, 250, 200));
  struct Row {
    int angle;
    // The inner circle has 3/5 of the radius, here 60: 90 degrees lands at x = 150 + 60 = 210 and
    // 0 degrees at y = 100 - 60 = 40.
    BOOL inner;
    POINT expected;
  };
  // The slightly short pi leaves 3 o'clock a hair above the centre line,
  // and truncation then takes the row above.
  const Row rows[] = {
      {0, FALSE, {150, 0}},    {90, FALSE, {250, 99}},  {180, FALSE, {150, 200}}, {270, FALSE, {50, 100}},
      {-90, FALSE, {50, 100}}, {450, FALSE, {250, 99}}, {720, FALSE, {150, 0}},   {90, TRUE, {210, 99}},
      {0, TRUE, {150, 40}},
  };
  // Angles outside one turn must work too: -90 gives the point of 270, 450 that of 90 and 720 that
  // of 0.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.angle << (r.inner ? " inner" : ""));
    POINT p{};
    chart.GetPointOnCircle(r.angle, &p, r.inner);
    EXPECT_EQ(p.x, r.expected.x);
    EXPECT_EQ(p.y, r.expected.y);
  }
}

TEST_F(PieChartCtrlTest, QuarterAndRestFillTheirSectorsAndPrintTheirShares) {
  // Slices follow each other clockwise from 12 o'clock in the order they are added: red covers 0
  // to 90 degrees, green 90 to 360. Yellow is the colour of the printed text.
  chart.AddPiece(kRed, kYellow, 90, u"", u"");
  chart.AddPiece(kGreen, kYellow, 270, u"", u"");
  chart.RecalcLayout();
  ui::test::Image img = ui::test::Render(chart);
  struct Row {
    double degrees;
    COLORREF color;
  };
  for (const Row& r : {Row{30, kRed}, Row{80, kRed}, Row{100, kGreen}, Row{200, kGreen}, Row{350, kGreen}}) {
    SCOPED_TRACE(r.degrees);
    // A share of 0.85 keeps the sample clear of the percentage, centred at 0.6, and of the outline
    // at 1.
    EXPECT_EQ(At(img, r.degrees, 0.85), r.color);
  }
  EXPECT_EQ(img.Pixel(2, 150), GetSysColor(COLOR_BTNFACE)) << "outside the pie";
  EXPECT_TRUE(OutlineAt(img, 45));

  // "25%" centred at 3/5 of the radius at 45 degrees, "75%" at 225.
  POINT quarter{}, rest{};
  chart.GetPointOnCircle(45, &quarter, TRUE);
  chart.GetPointOnCircle(225, &rest, TRUE);
  // Yellow appears only in the text, so a few yellow pixels prove the label. The threshold is low
  // because the number of pixels depends on the font.
  EXPECT_GT(CountNear(img, quarter, 12, kYellow), 5);
  EXPECT_GT(CountNear(img, rest, 12, kYellow), 5);
}

TEST_F(PieChartCtrlTest, OnlySlicesWiderThan25DegreesPrintAPercentage) {
  struct Row {
    int sweep;
    bool printed;
  };
  for (const Row& r : {Row{25, false}, Row{26, true}}) {
    SCOPED_TRACE(r.sweep);
    // The rows share one chart, so the slice of the row before has to go first.
    chart.RemoveAllPieces();
    chart.AddPiece(kRed, kYellow, r.sweep, u"", u"");
    chart.RecalcLayout();
    ui::test::Image img = ui::test::Render(chart);
    // The fill is red and the text yellow, so any yellow pixel means a printed percentage. The
    // limit is strict: a sweep of exactly 25 prints nothing.
    EXPECT_EQ(CountAll(img, kYellow) > 0, r.printed);
  }
}

TEST_F(PieChartCtrlTest, UncoveredPartShowsTheDiscAndOverflowOverlaps) {
  // Text in the slice's own colour makes the percentage invisible, so a sample at half the radius,
  // close to the label, cannot hit a letter.
  chart.AddPiece(kRed, kRed, 90, u"", u"");
  chart.RecalcLayout();
  ui::test::Image img = ui::test::Render(chart);
  EXPECT_EQ(At(img, 45, 0.5), kRed);
  EXPECT_EQ(At(img, 180, 0.5), kBlue) << "the rest stays disc";

  // 300 + 120 degrees: the second slice runs past 12 o'clock over the first.
  chart.RemoveAllPieces();
  chart.AddPiece(kRed, kRed, 300, u"", u"");
  chart.AddPiece(kGreen, kGreen, 120, u"", u"");
  img = ui::test::Render(chart);
  // The second slice covers 300 to 420 degrees, which is 300 to 360 and then 0 to 60. At 30
  // degrees both slices apply and the later one wins.
  EXPECT_EQ(At(img, 30, 0.5), kGreen);
  EXPECT_EQ(At(img, 200, 0.5), kRed);
}

TEST_F(PieChartCtrlTest, SinglePieceOfAWholeTurnFillsTheDisc) {
  chart.AddPiece(kRed, kYellow, 360, u"", u"");
  chart.RecalcLayout();
  ui::test::Image img = ui::test::Render(chart);
  // A whole turn starts and ends at the same point, which could as easily be drawn as an empty
  // slice, so each quarter of the disc is sampled.
  for (double degrees : {10.0, 100.0, 190.0, 280.0}) {
    SCOPED_TRACE(degrees);
    EXPECT_EQ(At(img, degrees, 0.85), kRed);
  }
  POINT label{};
  // A label stands at the middle of its sweep, so for 360 degrees it is at 180, straight below the
  // centre.
  chart.GetPointOnCircle(180, &label, TRUE);
  EXPECT_GT(CountNear(img, label, 14, kYellow), 5) << "100%";
}

TEST_F(PieChartCtrlTest, EmptyChartShowsDiscOutlineAndTitle) {
  chart.SetTitle(u"Nothing yet");
  ui::test::Image img = ui::test::Render(chart);
  // A share of 0 is the centre itself, whatever the angle.
  EXPECT_EQ(At(img, 0, 0), kBlue);
  EXPECT_TRUE(OutlineAt(img, 90));
  EXPECT_TRUE(OutlineAt(img, 200));
  // The square covers the first 60 columns around the middle of the title's line, where text
  // starting at the left must leave pixels.
  EXPECT_GT(CountNear(img, POINT{30, chart.GetTitleHeight() / 2 + 1}, 30, GetSysColor(COLOR_WINDOWTEXT)), 5);
}

TEST_F(PieChartCtrlTest, LegendBoxesStandOneUnderAnotherBeforeTheDetailColumn) {
  // A legend width of 100 puts the right edge of the boxes at x = 300 - 100 = 200.
  chart.m_nLegendWidth = 100;
  chart.m_nPieAreaWidth = 150;  // keeps the pie clear of the legend
  chart.AddPiece(kRed, kYellow, 90, u"Used", u"12 GB");
  chart.AddPiece(kYellow, kYellow, 20, u"", u"");  // no label: no legend row
  chart.AddPiece(kGreen, kYellow, 250, u"Free", u"36 GB");
  chart.RecalcLayout();
  ui::test::Image img = ui::test::Render(chart);
  // Down a column inside the boxes: a red run from the top, then, past
  // the sunken edges, a green run as long; the row pitch is the box height.
  const int column = 300 - 100 - 6;
  // The four scans share `y`: each goes on where the last one stopped, so green is looked for only
  // below the red run. The limit of 60 rows keeps them near the top of the legend.
  int y = 0, redTop = -1, redEnd = -1, greenTop = -1, greenEnd = -1;
  for (; y < 60 && redTop < 0; ++y) redTop = img.Pixel(column, y) == kRed ? y : -1;
  for (y = redTop; y < 60 && img.Pixel(column, y) == kRed; ++y) redEnd = y;
  for (; y < 60 && greenTop < 0; ++y) greenTop = img.Pixel(column, y) == kGreen ? y : -1;
  for (y = greenTop; y >= 0 && y < 60 && img.Pixel(column, y) == kGreen; ++y) greenEnd = y;
  ASSERT_GE(redTop, 0);
  ASSERT_GE(greenTop, 0) << "the second labelled piece takes the next row";
  EXPECT_LE(redTop, 3) << "the first row starts at the top";
  EXPECT_LE(greenTop - redEnd, 5) << "only the edges between the rows";
  EXPECT_EQ(greenEnd - greenTop, redEnd - redTop) << "rows of one height";
  // The distance between the two tops is the row height, edges included. A box is as wide as that,
  // so it spans x from 200 - s to 200.
  const int s = greenTop - redTop;
  ASSERT_GT(s, 8);
  EXPECT_EQ(img.Pixel(300 - 100 - s / 2, s / 2), kRed) << "a square box";
  // Two pixels left of the box's left edge the red must have ended, which rules out a box wider
  // than it is high.
  EXPECT_NE(img.Pixel(300 - 100 - s - 2, s / 2), kRed);
  EXPECT_EQ(img.Pixel(300 - 100 + 1, s / 2), GetSysColor(COLOR_BTNFACE)) << "boxes end 100 pixels from the edge";
  COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_GT(CountNear(img, POINT{300 - 100 - s - 20, s / 2}, 10, text), 3) << "label left of the box";
  EXPECT_GT(CountNear(img, POINT{300 - 100 + 20, s / 2}, 10, text), 3) << "detail right of the box";
}

TEST_F(PieChartCtrlTest, DraggingAcrossTurnsTheChartAndUpDownDoesNot) {
  chart.AddPiece(kRed, kRed, 90, u"", u"");
  chart.AddPiece(kGreen, kGreen, 270, u"", u"");
  chart.RecalcLayout();
  chart.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
  EXPECT_EQ(chart.GetRotation(), 0) << "no button held";

  chart.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  // The capture keeps mouse messages coming when a drag leaves the window.
  EXPECT_EQ(CWnd::GetCapture(), &chart);
  chart.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(130, 100));
  // One pixel sideways turns the chart by one degree: 130 - 100 = 30.
  EXPECT_EQ(chart.GetRotation(), 30);
  chart.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(130, 160));
  EXPECT_EQ(chart.GetRotation(), 30) << "vertical movement";
  chart.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(130, 160));
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  chart.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(200, 160));
  EXPECT_EQ(chart.GetRotation(), 30) << "released";

  ui::test::Image img = ui::test::Render(chart);
  // Red now covers 30 to 120 degrees and green 120 to 390, so 20 degrees lies in the tail of green
  // past 12 o'clock.
  EXPECT_EQ(At(img, 20, 0.5), kGreen) << "the quarter now starts at 30 degrees";
  EXPECT_EQ(At(img, 100, 0.5), kRed);
  EXPECT_EQ(At(img, 130, 0.5), kGreen);

  // Turning left past 12 o'clock many times over still draws correctly.
  chart.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1000, 0));
  chart.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1000 - 750, 0));  // -720 - 30
  // The release carries x = 0 and yet must not turn the chart: only moves count.
  chart.SendMessage(WM_LBUTTONUP, 0, 0);
  // 30 + (250 - 1000) = -720. The rotation is kept as it is and not reduced to one turn.
  EXPECT_EQ(chart.GetRotation(), -720);
  img = ui::test::Render(chart);
  // -720 is two whole turns, so red is back at 0 to 90 degrees.
  EXPECT_EQ(At(img, 45, 0.5), kRed);
  EXPECT_EQ(At(img, 135, 0.5), kGreen);
}

TEST_F(PieChartCtrlTest, PiecesAreAddedRemovedAndTheirColoursRead) {
  EXPECT_TRUE(chart.AddPiece(kRed, kYellow, 90, u"a", u"b"));
  EXPECT_TRUE(chart.AddPiece(kGreen, kYellow, 90, u"c", u""));
  ASSERT_EQ(chart.GetPieceCount(), 2);
  EXPECT_EQ(chart.GetPiece(0)->m_strLabel, u"a");
  COLORREF color = 0;
  struct Row {
    int index;
    COLORREF expected;
  };
  // There are two pieces, so 2 and 50 are past the end and read the colour of the last one.
  for (const Row& r : {Row{0, kRed}, Row{1, kGreen}, Row{2, kGreen}, Row{50, kGreen}}) {
    SCOPED_TRACE(r.index);
    chart.GetPieceColor(r.index, &color);
    EXPECT_EQ(color, r.expected);
  }
  chart.RemoveAllPieces();
  EXPECT_EQ(chart.GetPieceCount(), 0);
  // Blue is the colour of neither piece, so finding it again shows that the call left the variable
  // alone.
  color = kBlue;
  chart.GetPieceColor(0, &color);
  EXPECT_EQ(color, kBlue) << "no piece: nothing to read";
}

}  // namespace
