// The chart control: series indexing, the bar heights relative to the
// maximum, and data that give no scale.

#include <gtest/gtest.h>

#include "gui/GraphCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr COLORREF kSeries0 = RGB(255, 0, 0), kSeries1 = RGB(0, 0, 255);

class GraphCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 300, 250), nullptr, 0));
    // A window the layer draws, so that the control's own painting shows.
    ASSERT_TRUE(graph.Create(AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 250), &parent, 1));
    parent.ShowWindow(SW_SHOW);
    pens[0].CreatePen(PS_SOLID, 1, kSeries0);
    pens[1].CreatePen(PS_SOLID, 1, kSeries1);
  }
  void TearDown() override { parent.DestroyWindow(); }
  int Count(const ui::test::Image& img, COLORREF c) {
    int n = 0;
    for (COLORREF p : img.pixels) n += p == c;
    return n;
  }
  // Tallest run of colour c in any column.
  int Tallest(const ui::test::Image& img, COLORREF c) {
    int best = 0;
    for (int x = 0; x < img.width; ++x) {
      int run = 0;
      for (int y = 0; y < img.height; ++y) run = img.Pixel(x, y) == c ? run + 1 : 0, best = std::max(best, run);
    }
    return best;
  }
  CWnd parent;
  CGraphCtrl graph;
  CPen pens[2];
};

TEST_F(GraphCtrlTest, EachSeriesReadsItsOwnRow) {
  // Two series of three points: series 1 is the row {2, 2, 2}; reading it
  // from index 2 (series x series count) would take series 0's 10.
  double data[] = {1, 1, 10, 2, 2, 2};
  EXPECT_EQ(graph.SetData(data, pens, 2, 3), 2);
  graph.SetType(CGraphCtrl::kLines);
  ui::test::Image img = ui::test::Render(graph);
  int high = Tallest(img, kSeries0), low = Tallest(img, kSeries1);
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 3 * low) << "series 1 (all 2) stays far below series 0's 10";
}

TEST_F(GraphCtrlTest, FullValueRisesThePlotHeightPlusOne) {
  double data[] = {10, 0, 5};
  graph.SetData(data, pens, 1, 3);
  ui::test::Image img = ui::test::Render(graph);
  CRect client;
  graph.GetClientRect(&client);
  // The plot is the client minus the title line, the caption line and 40.
  EXPECT_GT(Tallest(img, kSeries0), 100);
  EXPECT_LT(Tallest(img, kSeries0), client.Height() - 40);
}

TEST_F(GraphCtrlTest, DataWithoutScaleDrawsNoSeries) {
  struct Row {
    const char* name;
    std::vector<double> data;
    int style;
  };
  const Row rows[] = {{"all zero", {0, 0, 0}, CGraphCtrl::kLines},
                      {"all negative", {-1, -5, -2}, CGraphCtrl::kMarkers},
                      {"dial of zero sum", {0, 0, 0}, CGraphCtrl::kDial},
                      {"dial of negative sum", {-1, -2, 1}, CGraphCtrl::kDial}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<double> d = r.data;
    graph.SetData(d.data(), pens, 1, 3);
    graph.SetType(r.style);
    ui::test::Image img = ui::test::Render(graph);
    EXPECT_EQ(Count(img, kSeries0), 0);
  }
}

TEST_F(GraphCtrlTest, WithoutDataNothingIsPainted) {
  ui::test::Image img = ui::test::Render(graph);
  EXPECT_EQ(Count(img, RGB(0, 0, 0)), 0) << "not even the frame";
}

}  // namespace
