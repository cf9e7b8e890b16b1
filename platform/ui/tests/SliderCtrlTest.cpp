// The track bar's tick marks, counted on the drawn bar: one for each
// position with TBS_AUTOTICKS (or every so many), one at each end of the
// range without it.

#include <gtest/gtest.h>

#include <algorithm>

#include "ControlParent.h"
#include "platform/ui/SliderCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

// The most marks any row of the bar's lower third shows, below the groove
// and the thumb: runs of pixels that differ from the row's first pixel.
int TickMarks(const ui::test::Image& bar) {
  int most = 0;
  for (int y = bar.height * 2 / 3; y < bar.height; ++y) {
    const COLORREF face = bar.Pixel(0, y);
    int marks = 0;
    bool inMark = false;
    for (int x = 0; x < bar.width; ++x) {
      const bool mark = bar.Pixel(x, y) != face;
      if (mark && !inMark) ++marks;
      inMark = mark;
    }
    most = std::max(most, marks);
  }
  return most;
}

TEST(SliderCtrlTest, TickMarksFollowTheStyleAndTheRange) {
  const struct {
    const char* name;
    DWORD style;
    int low, high, frequency;  // frequency 0: none set
    int marks;
  } rows[] = {
      {"a mark for each of five positions", TBS_AUTOTICKS, 1, 5, 0, 5},
      {"every second of nine", TBS_AUTOTICKS, 0, 8, 2, 5},
      {"the two ends", 0, 1, 5, 0, 2},
      {"the two ends of a long range", 0, 0, 1000, 0, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ControlParent parent;
    ASSERT_TRUE(parent.Make());
    CSliderCtrl slider;
    ASSERT_TRUE(slider.CreateEx(0, TRACKBAR_CLASSW, u"", WS_CHILD | WS_VISIBLE | row.style, CRect(10, 10, 210, 40),
                                &parent, 30));
    slider.SetRange(row.low, row.high, TRUE);
    if (row.frequency) slider.SetTicFreq(row.frequency);
    slider.SetPos(row.low);
    EXPECT_EQ(row.marks, TickMarks(ui::test::Render(slider)));
    parent.DestroyWindow();
  }
}

}  // namespace
