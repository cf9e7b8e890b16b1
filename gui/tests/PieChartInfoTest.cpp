// Pie charts in markup: the data request to the host, shown or hidden, and
// the identifiers they share with check boxes.

#include "gui/PieChartInfo.h"

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "gui/InputInfo.h"
#include "testing/ui/TestHelper.h"

namespace {

// The host window is the renderer's parent and also records what the charts ask for, so a test can
// check the requests after each parse.
class PieChartInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Make());
    ASSERT_TRUE(renderer.Create(CRect(0, 0, 300, 200), &host, 9, WS_VISIBLE));
  }
  void TearDown() override {
    // The child window goes first, while its host still exists.
    renderer.DestroyWindow();
    host.DestroyWindow();
  }
  // Searches the first column of the first layer only and returns the first chart there, or null.
  CPieChartInfo* Chart() {
    auto& items = renderer.GetLayer(0)->GetColumn(0)->m_items;
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
      if (auto* chart = dynamic_cast<CPieChartInfo*>(items[i])) return chart;
    return nullptr;
  }
  htmltest::Host host;
  CFormatTextOutCtrl renderer{RGB(255, 255, 255), 0};
};

TEST_F(PieChartInfoTest, TheHostFillsTheChartOnce) {
  host.sweeps = {90, 270};
  // The counter is global and may already have moved on, so identifiers are compared with its
  // value just before the parse.
  const int first = g_HTMLControlItems.m_nNextControlId;
  renderer.SetHTMLText(u"<INPUT TYPE=CHECKBOX NAME=b WIDTH=10 HEIGHT=10><IMG TYPE=PIECHART SRC=usage WIDTH=200 HEIGHT=120>");
  CPieChartInfo* item = Chart();
  ASSERT_TRUE(item);
  CPieChartCtrl& chart = item->GetChart();
  ASSERT_TRUE(chart.GetSafeHwnd());
  EXPECT_EQ(chart.GetDlgCtrlID(), first + 1) << "after the check box: one sequence for both kinds";
  EXPECT_EQ(host.chartRequests, std::vector<std::string>{"usage"});
  EXPECT_TRUE(chart.IsWindowVisible());
  ASSERT_EQ(chart.GetPieceCount(), 2);
  EXPECT_EQ(chart.GetPiece(0)->m_nSweep, 90);
  EXPECT_EQ(chart.GetPiece(1)->m_nSweep, 270);
  EXPECT_EQ(chart.GetTitle(), CString(u"Title"));
  CRect r;
  chart.GetClientRect(&r);
  EXPECT_EQ(r.Size(), CSize(200, 120));
  EXPECT_EQ(renderer.GetContentHeight(), 120);
  EXPECT_EQ(g_HTMLControlItems.m_items.GetSize(), 1) << "charts are not listed";

  // A narrower window and a forced paint give the renderer reason to lay out again, which must not
  // lead to a second request.
  renderer.MoveWindow(0, 0, 250, 200);
  renderer.Invalidate();
  ui::test::Render(renderer);
  EXPECT_EQ(host.chartRequests.size(), 1u) << "asked once per parse";
}

// No sweeps are set here, so the host has no slices to give. The window must exist all the same,
// only invisible.
TEST_F(PieChartInfoTest, AChartWithoutSlicesStaysHidden) {
  renderer.SetHTMLText(u"<IMG TYPE=PIECHART SRC=empty WIDTH=100 HEIGHT=80>after");
  CPieChartInfo* item = Chart();
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->GetChart().GetSafeHwnd());
  EXPECT_FALSE(item->GetChart().IsWindowVisible());
  EXPECT_EQ(host.chartRequests, std::vector<std::string>{"empty"});
  // At least 80, since the text beside the chart may add to the height.
  EXPECT_GE(renderer.GetContentHeight(), 80) << "the item still takes its height";
}

}  // namespace
