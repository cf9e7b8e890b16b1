// Rules: their size and the rows they fill.

#include "gui/HLineInfo.h"

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "testing/ui/TestHelper.h"

namespace {

TEST(HLineInfoTest, ARuleFillsThicknessPlusOneRows) {
  ui::EnsureApplication();
  CFormatTextOutCtrl owner(RGB(255, 255, 255), 0);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  // A new memory DC holds only a one-pixel monochrome bitmap. Selecting a 32-bit one gives room
  // and exact colours to read back.
  bitmap.CreateBitmap(50, 20, 1, 32, nullptr);
  CBitmap* old = dc.SelectObject(&bitmap);
  struct Row {
    int thickness;
    int height;
  };
  for (Row row : {Row{4, 6}, Row{2, 4}, Row{1, 3}}) {
    SCOPED_TRACE(row.thickness);
    CRect all(0, 0, 50, 20);
    CBrush white(RGB(255, 255, 255));
    // Without wiping, the red rows of thickness 4 would still be counted for the thinner rules.
    dc.FillRect(&all, &white);
    CHLineInfo rule(&owner, row.thickness, RGB(255, 0, 0));
    CRect available(5, 0, 35, 20);
    rule.Measure(&dc, &available);
    // The rule takes the whole available width, 35 - 5.
    EXPECT_EQ(rule.GetWidth(), 30);
    EXPECT_EQ(rule.GetHeight(), row.height);
    EXPECT_EQ(rule.Draw(&dc, 10, 2), row.height);
    int filled = 0;
    for (int y = 0; y < 20; ++y) filled += dc.GetPixel(20, y) == RGB(255, 0, 0);
    // Thickness 4 drawn at y = 2 fills rows 2 to 6, and row 7 completes the height of 6.
    EXPECT_EQ(filled, row.thickness + 1);
    EXPECT_EQ(dc.GetPixel(20, 2 + row.height - 1), RGB(255, 255, 255)) << "the last row stays free";
    // Drawn at x = 10 with width 30, the rule covers columns 10 to 39.
    EXPECT_EQ(dc.GetPixel(39, 2), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(40, 2), RGB(255, 255, 255));
  }
  // A bitmap still selected into a DC cannot be deleted, so the old one goes back before the
  // destructors run.
  dc.SelectObject(old);
}

TEST(HLineInfoTest, HrTagsGiveSizeAndColour) {
  ui::EnsureApplication();
  CFormatTextOutCtrl ctrl(RGB(255, 255, 255), 0);
  ctrl.ParseHTML(u"<HR><HR SIZE=4 COLOR=#00FF00><HR SIZE=0>");
  auto& items = ctrl.GetLayer(0)->GetColumn(0)->m_items;
  std::vector<CHLineInfo*> rules;
  for (INT_PTR i = 0; i < items.GetSize(); ++i)
    if (auto* r = dynamic_cast<CHLineInfo*>(items[i])) rules.push_back(r);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0]->GetThickness(), 2);
  EXPECT_EQ(rules[0]->GetColor(), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(rules[1]->GetThickness(), 4);
  EXPECT_EQ(rules[1]->GetColor(), RGB(0, 255, 0));
  // SIZE=0 gives the same thickness as a missing SIZE.
  EXPECT_EQ(rules[2]->GetThickness(), 2);
}

}  // namespace
