// The errors of one run: the dialog shows the log from the run's section on,
// the whole log when the position is not a section's start.
#include "runs/BackupLogErrorsDlg.h"

#include <gtest/gtest.h>

#include "runs/tests/LogTreeTestSupport.h"

namespace {

// Writes a log of tab-separated lines through the shared fixture, opens the dialog at a byte
// position in it, and inspects the result from a modal hook that ends by clicking IDCANCEL. One
// test compares the tree's contents, titles and expansion for two start positions; the other
// resizes the window and checks that the controls stay put.
class BackupLogErrorsDlgTest : public logtest::LogFixture {};

std::u16string WindowText(HWND window) {
  WCHAR buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

TEST_F(BackupLogErrorsDlgTest, ShowsTheRunsPartExpanded) {
  const std::string earlier = "BEGIN\tMonday\nINFO\tearlier run\nRESULT\t2906\n";
  const std::string run = "BEGIN\tTuesday\nERROR\tcannot read /home/a.txt\nRESULT\t2908\n";
  WriteLog(earlier + run);
  // The start is a byte offset into the log. The length of the earlier section is exactly where
  // the second BEGIN stands; 3 more lands inside that word, which is no section start, so both
  // sections appear.
  const struct {
    const char* name;
    int64_t start;
    std::string tree;
    bool firstExpanded;
  } rows[] = {
      {"the run's section", static_cast<int64_t>(earlier.size()),
       "Tuesday ( with errors )\n  Errors\n    cannot read /home/a.txt\n", true},
      {"a position inside a section shows the whole log", static_cast<int64_t>(earlier.size()) + 3,
       "Monday ( successfully )\n  Information\n    earlier run\nTuesday ( with errors )\n  Errors\n"
       "    cannot read /home/a.txt\n",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CBackupLogErrorsDlg dialog(&m_set, row.start);
    int schedulerAsked = 0;
    // Counts the calls, so that the test can tell whether the tree asked for scheduler errors
    // besides the log's entries.
    CLogViewTreeCtrl::SetSchedulerErrorsSource([&](CReserveSet*, CLogErrors&, int&) {
      ++schedulerAsked;
      return FALSE;
    });
    // Filled inside the hook, while the windows exist, and compared once DoModal has returned.
    std::u16string title, close;
    std::string tree;
    bool expanded = false;
    ui::SetModalHook([&](HWND hwnd) {
      title = WindowText(hwnd);
      close = WindowText(GetDlgItem(hwnd, IDCANCEL));
      CLogViewTreeCtrl& ctrl = dialog.GetTree();
      tree = logtest::Dump(ctrl);
      expanded = (ctrl.GetItemState(ctrl.GetRootItem(), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    ui::SetModalHook(nullptr);
    EXPECT_EQ(u"Errors of Documents", title);
    EXPECT_EQ(u"Close", close);
    EXPECT_EQ(row.tree, tree);
    EXPECT_EQ(row.firstExpanded, expanded);
    EXPECT_EQ(0, schedulerAsked);  // only the run's own entries
  }
}

// Gives a control's rectangle in the dialog's client coordinates, so that places compare without
// regard to where the dialog is on the screen. The rectangle is mapped as two points, its top left
// and bottom right corners.
RECT PlaceIn(HWND dialog, int id) {
  RECT place{};
  GetWindowRect(GetDlgItem(dialog, id), &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

bool SamePlace(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The dialog stands as its template made it: no frame to pull, and a
// window made larger or smaller keeps the tree and Close where they are.
TEST_F(BackupLogErrorsDlgTest, TheTreeAndCloseKeepTheTemplatesPlaces) {
  WriteLog("BEGIN\tTuesday\nERROR\tcannot read /home/a.txt\nRESULT\t2908\n");
  CBackupLogErrorsDlg dialog(&m_set, 0);
  ui::SetModalHook([&](HWND hwnd) {
    EXPECT_EQ(0, GetWindowLong(hwnd, GWL_STYLE) & WS_THICKFRAME);
    const RECT tree = PlaceIn(hwnd, IDC_LOG_ERRORS_TREE), close = PlaceIn(hwnd, IDCANCEL);
    // One size to grow to and one to shrink to, both compared with the places taken before the
    // first change.
    const struct {
      int width, height;
    } sizes[] = {{1300, 800}, {300, 200}};
    for (const auto& size : sizes) {
      SCOPED_TRACE(size.width);
      SetWindowPos(hwnd, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER);
      EXPECT_TRUE(SamePlace(tree, PlaceIn(hwnd, IDC_LOG_ERRORS_TREE)));
      EXPECT_TRUE(SamePlace(close, PlaceIn(hwnd, IDCANCEL)));
    }
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ui::SetModalHook(nullptr);
}

}  // namespace
