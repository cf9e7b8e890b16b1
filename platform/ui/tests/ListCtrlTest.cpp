// The list view in report view: columns, items with data, selection and
// its notifications, check boxes, per-row colours and owner-drawn rows.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QScrollBar>

#include "platform/ui/ListCtrl.h"
#include "platform/ui/ListCtrlState.h"
#include "testing/ui/TestHelper.h"

namespace {

// Drives a report list through its parent window by calls, simulated mouse input and rendering.
// Parent logs the notifications it gets and answers those that ask something, according to fields
// the tests set. Each test calls Make first, which builds both windows with five rows and then
// empties the log, so counts start with the test's own actions. A row's data is 1000 plus its
// first index, which lets a test recognise a row after it has moved.
constexpr int kListId = 500;
constexpr COLORREF kRowColour = RGB(200, 30, 40);

// The parent window: records what the list tells it and answers custom
// draw with a colour for odd rows; can refuse selection changes.
class Parent : public CWnd {
 public:
  // The item and states are filled in only for notifications that carry an NMLISTVIEW; the others
  // are logged with item -1 and zero states.
  struct Notice {
    UINT code;
    int item;
    UINT oldState, newState;
  };
  std::vector<Notice> notices;
  // When set, a change that would select a row is answered with a nonzero result, which forbids
  // it. A change that only deselects still passes, because its new state lacks LVIS_SELECTED.
  bool refuseSelection = false;
  bool colourOddRows = false;
  int drawn = 0;
  COLORREF ownerColour = RGB(10, 120, 10);
  std::u16string infoTip;  // the parent's answer to LVN_GETINFOTIP
  int tipItem = -1;        // ...and the row and data it was asked for
  LPARAM tipParam = 0;

  // Tip requests and custom draw return early and never enter the log, so painting cannot disturb
  // the counts. The list reads its answer from *result; the return value only says that the
  // message was handled.
  BOOL OnNotify(WPARAM, LPARAM l, LRESULT* result) override {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    if (hdr->code == LVN_GETINFOTIPW) {
      auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(l);
      tipItem = tip->iItem;
      tipParam = tip->lParam;
      // Stops one short of the buffer's size: with cchTextMax 4, at most three characters are
      // copied. An empty infoTip copies nothing.
      for (size_t i = 0; i < infoTip.size() && static_cast<int>(i) + 1 < tip->cchTextMax; ++i) tip->pszText[i] = infoTip[i];
      return TRUE;
    }
    if (hdr->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(l);
      // Custom draw comes in stages: the list reports single rows only if the prepaint stage is
      // answered with CDRF_NOTIFYITEMDRAW. In the row stage dwItemSpec is the zero-based row, so
      // rows 1 and 3 of the five are coloured.
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) *result = colourOddRows ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
      else if (cd->nmcd.dwItemSpec % 2) cd->clrTextBk = kRowColour;
      return TRUE;
    }
    // The codes whose structure is an NMLISTVIEW. The cast below is made for every code, but its
    // fields are read only for these.
    bool listNotice = hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_DELETEITEM ||
                      hdr->code == LVN_DELETEALLITEMS || hdr->code == LVN_INSERTITEM || hdr->code == LVN_COLUMNCLICK;
    auto* lv = reinterpret_cast<NMLISTVIEW*>(l);
    if (listNotice) notices.push_back({hdr->code, lv->iItem, lv->uOldState, lv->uNewState});
    else notices.push_back({hdr->code, -1, 0, 0});
    *result = hdr->code == LVN_ITEMCHANGING && refuseSelection && (lv->uNewState & LVIS_SELECTED);
    return TRUE;
  }
  // Fills all of rcItem and draws no text, so any pixel of a row shows how far the row's rectangle
  // reaches.
  void OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    ++drawn;
    CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, ownerColour);
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<Parent>(CWnd::GetMessageMap()).On(WM_DRAWITEM, &Parent::OnDrawItem);
    return &map;
  }
  int Count(UINT code) const {
    return static_cast<int>(std::count_if(notices.begin(), notices.end(), [code](const Notice& n) { return n.code == code; }));
  }
};

class ListCtrlTest : public testing::Test {
 protected:
  // The style is added to report view. A failed assertion here leaves only Make, not the test that
  // called it. A test may call Make again once it has destroyed the parent.
  void Make(DWORD style = 0) {
    ui::EnsureApplication();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(list.Create(LVS_REPORT | WS_VISIBLE | style, CRect(0, 0, 400, 300), &parent, kListId));
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 150);
    list.InsertColumn(1, u"Size", LVCFMT_RIGHT, 100);
    for (int i = 0; i < 5; ++i) {
      CString name = CString(u"set ") + CString(static_cast<WCHAR>(u'A' + i));
      int row = list.InsertItem(i, name);
      list.SetItemText(row, 1, u"12");
      list.SetItemData(row, 1000 + i);
    }
    parent.ShowWindow(SW_SHOW);
    // Inserting the rows has already sent notifications; without this they would be counted in the
    // test.
    parent.notices.clear();
  }
  void TearDown() override {
    // Tests that loop over cases destroy the parent themselves, so there may be no window left
    // here.
    if (parent.m_hWnd) parent.DestroyWindow();
  }
  // A point in the list's client coordinates, 20 pixels into the row and half way down it, fit for
  // a click or for reading a pixel.
  POINT RowPoint(int row) {
    CRect r;
    list.GetItemRect(row, &r, LVIR_BOUNDS);
    return POINT{r.left + 20, (r.top + r.bottom) / 2};
  }
  Parent parent;
  CListCtrl list;
};

TEST_F(ListCtrlTest, ItemsKeepTextsAndDataInOrder) {
  Make();
  EXPECT_EQ(list.GetItemCount(), 5);
  EXPECT_EQ(list.GetItemText(2, 0), u"set C");
  EXPECT_EQ(list.GetItemText(2, 1), u"12");
  EXPECT_EQ(list.GetItemText(2, 7), u"") << "a column that does not exist is empty";
  EXPECT_EQ(list.GetItemData(4), 1004u);
  list.InsertItem(1, u"first new");
  // The new row takes index 1, so "set B" with data 1001 moves from row 1 to row 2.
  EXPECT_EQ(list.GetItemData(2), 1001u) << "rows below move down with their data";
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemText(0, 0), u"first new");
  EXPECT_FALSE(list.DeleteItem(99));
  LVCOLUMNW c{};
  WCHAR heading[32];
  // The mask names the fields GetColumn is to fill; the heading is written into the caller's
  // buffer, up to cchTextMax.
  c.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
  c.pszText = heading;
  c.cchTextMax = 32;
  ASSERT_TRUE(list.GetColumn(1, &c));
  EXPECT_EQ(std::u16string(heading), u"Size");
  EXPECT_EQ(c.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(c.cx, 100);
  EXPECT_FALSE(list.GetColumn(2, &c));
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = 1003;
  // "set D" was pushed from row 3 to row 4 by the insertion and came back to 3 when row 0 was
  // deleted.
  EXPECT_EQ(list.FindItem(&find), 3);
}

// A column sized to its texts is as wide as its widest text or heading;
// the last column sized by its heading also takes the rest of the list's
// width, so that no empty band of heading is left at the right.
TEST_F(ListCtrlTest, AColumnSizedByItsTextsAndTheLastOneFillsTheList) {
  Make();
  EXPECT_TRUE(list.SetColumnWidth(0, LVSCW_AUTOSIZE));
  const int name = list.GetColumnWidth(0);
  EXPECT_GT(name, 0);
  EXPECT_LT(name, 150) << "as wide as \"set A\"";
  EXPECT_TRUE(list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER));
  const int headed = list.GetColumnWidth(0);
  EXPECT_GE(headed, name);
  EXPECT_LT(headed, 150) << "not the last column: its texts and heading alone";
  EXPECT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
  CRect client;
  list.GetClientRect(&client);
  const int size = list.GetColumnWidth(1);
  EXPECT_GT(size, 100);
  // Both columns together may not exceed the client area, or the list would have to scroll
  // sideways.
  EXPECT_LE(headed + size, client.Width());
  EXPECT_GE(headed + size, client.Width() - 24) << "the rest of the width, short of a scroll bar at most";
  EXPECT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE));
  EXPECT_LT(list.GetColumnWidth(1), 100) << "by its texts alone: \"12\"";
  // A list not shown yet, as in a dialog's start, fills its own width.
  CListCtrl hidden;
  // Created without WS_VISIBLE. With 90 pixels taken by the first column, the second must grow
  // from 50 to between 186 and 210.
  ASSERT_TRUE(hidden.Create(LVS_REPORT, CRect(0, 0, 300, 200), &parent, kListId + 1));
  hidden.InsertColumn(0, u"Computer", LVCFMT_LEFT, 90);
  hidden.InsertColumn(1, u"State", LVCFMT_LEFT, 50);
  EXPECT_TRUE(hidden.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
  EXPECT_GE(90 + hidden.GetColumnWidth(1), 300 - 24);
  EXPECT_LE(90 + hidden.GetColumnWidth(1), 300);
}

TEST_F(ListCtrlTest, ProgrammaticSelectionNotifiesAndIsReadBack) {
  Make();
  EXPECT_TRUE(list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(parent.Count(LVN_ITEMCHANGING), 1);
  ASSERT_EQ(parent.Count(LVN_ITEMCHANGED), 1);
  // LVN_ITEMCHANGING comes before the change and LVN_ITEMCHANGED after it, so the last entry
  // describes the finished selection.
  EXPECT_EQ(parent.notices.back().item, 3);
  EXPECT_EQ(parent.notices.back().newState & LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  POSITION pos = list.GetFirstSelectedItemPosition();
  std::vector<int> selected;
  while (pos) selected.push_back(list.GetNextSelectedItem(pos));
  // Row 3 was selected first, yet the walk gives rows in index order, not in the order they were
  // selected.
  EXPECT_EQ(selected, (std::vector<int>{1, 3}));
  // The search starts after the given index: -1 takes in row 0, and after row 3 no selected row is
  // left.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), 3);
  EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED), -1);
  parent.notices.clear();
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_TRUE(parent.notices.empty()) << "no change, no notification";
}

TEST_F(ListCtrlTest, ParentCanRefuseASelection) {
  Make();
  parent.refuseSelection = true;
  // The call itself reports the refusal, and with nothing changed no LVN_ITEMCHANGED follows.
  EXPECT_FALSE(list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list.GetSelectedCount(), 0u);
  EXPECT_EQ(parent.Count(LVN_ITEMCHANGED), 0);
}

TEST_F(ListCtrlTest, ClickSelectsTheRowAndNotifies) {
  Make(LVS_SINGLESEL);
  ASSERT_TRUE(ui::test::ClickAt(list, RowPoint(2)));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_GE(parent.Count(LVN_ITEMCHANGED), 1);
  EXPECT_EQ(parent.Count(NM_CLICK), 1);
  ui::test::ClickAt(list, RowPoint(4));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 4);
  EXPECT_EQ(list.GetSelectedCount(), 1u) << "single selection";
  parent.notices.clear();
  // The fourth argument makes it a double click; the third, used further down, clicks with the
  // right button.
  ui::test::ClickAt(list, RowPoint(1), false, true);
  EXPECT_EQ(parent.Count(NM_DBLCLK), 1);
  EXPECT_EQ(parent.Count(LVN_ITEMACTIVATE), 1);
  ui::test::ClickAt(list, RowPoint(0), true);
  EXPECT_EQ(parent.Count(NM_RCLICK), 1);
  // A refused change leaves the selection where it was.
  parent.refuseSelection = true;
  // The click makes two changes: the old row loses its selection, which Parent allows, and row 3
  // would gain it, which Parent refuses. That leaves no row selected.
  ui::test::ClickAt(list, RowPoint(3));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1) << "the old row was deselected, the new one refused";
}

TEST_F(ListCtrlTest, DeletingNotifiesPerItemUnlessTheParentDeclines) {
  Make();
  // Parent answers LVN_DELETEALLITEMS with zero, which asks for a notice per item as well: one for
  // the whole and five for the rows. A nonzero answer would decline the five.
  list.DeleteAllItems();
  EXPECT_EQ(parent.Count(LVN_DELETEALLITEMS), 1);
  EXPECT_EQ(parent.Count(LVN_DELETEITEM), 5);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ListCtrlTest, CheckBoxesAreStateImages) {
  Make();
  list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  EXPECT_FALSE(list.GetCheck(0));
  EXPECT_TRUE(list.SetCheck(0));
  EXPECT_TRUE(list.GetCheck(0));
  // State image 1 is the empty box and 2 the checked one; the index is kept in bits 12 to 15 of
  // the state, so 2 becomes 0x2000.
  EXPECT_EQ(list.GetItemState(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  list.SetCheck(0, FALSE);
  EXPECT_FALSE(list.GetCheck(0));
}

TEST_F(ListCtrlTest, SortingByItemDataReordersRows) {
  Make();
  // The callback gets the data of two items, not their row numbers. A negative result puts the
  // first ahead, so 1004, "set E", comes to the top and brings its texts along.
  auto descending = [](LPARAM a, LPARAM b, LPARAM) -> int { return a > b ? -1 : a < b ? 1 : 0; };
  ASSERT_TRUE(list.SortItems(descending, 0));
  EXPECT_EQ(list.GetItemData(0), 1004u);
  EXPECT_EQ(list.GetItemText(0, 0), u"set E");
  EXPECT_EQ(list.GetItemData(4), 1000u);
}

TEST_F(ListCtrlTest, ParentColoursRowsThroughCustomDraw) {
  Make();
  parent.colourOddRows = true;
  ui::test::Image shot = ui::test::Render(list);
  POINT odd = RowPoint(1), even = RowPoint(2);
  // This is 120 pixels from the row's left edge, still within the 150 pixels of the Name column,
  // where the background is expected to show.
  EXPECT_EQ(shot.Pixel(odd.x + 100, odd.y), kRowColour);
  EXPECT_EQ(shot.Pixel(even.x + 100, even.y), GetSysColor(COLOR_WINDOW));
}

TEST_F(ListCtrlTest, OwnerDrawnRowsArePaintedByTheParent) {
  Make(LVS_OWNERDRAWFIXED);
  ui::test::Image shot = ui::test::Render(list);
  // A lower bound, since a row may be painted more than once.
  EXPECT_GE(parent.drawn, 5);
  POINT p = RowPoint(3);
  EXPECT_EQ(shot.Pixel(p.x, p.y), parent.ownerColour);
  // The columns end at 150 + 100 = 250, so x = 300 shows that the row's rectangle goes on beyond
  // them.
  EXPECT_EQ(shot.Pixel(300, p.y), parent.ownerColour) << "the whole row, across the columns";
}

// The scroll bar agrees with the rows shown: its thumb is at the top while
// the first rows show and at the bottom once the last row is shown.
TEST_F(ListCtrlTest, TopIndexRowsPerPageAndScrollBarFollowTheView) {
  Make();
  for (int i = 0; i < 200; ++i) list.InsertItem(list.GetItemCount(), u"more");
  ui::test::Flush();
  EXPECT_EQ(list.GetTopIndex(), 0);
  int page = list.GetCountPerPage();
  EXPECT_GT(page, 3);
  EXPECT_LT(page, 40);
  QScrollBar* bar = ui::detail::ListViewWidget(list.m_hWnd)->verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  // The bar counts in rows, and its maximum is the top row when the last page shows: with 205 rows
  // and 10 to a page, 195.
  EXPECT_EQ(bar->maximum(), list.GetItemCount() - page);
  EXPECT_EQ(bar->pageStep(), page);
  list.EnsureVisible(150, FALSE);
  // With fewer than 40 rows to a page, row 150 can be in view only if the top row is past 100.
  EXPECT_GT(list.GetTopIndex(), 100);
  EXPECT_EQ(bar->value(), list.GetTopIndex());
  list.EnsureVisible(list.GetItemCount() - 1, FALSE);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(list.GetTopIndex(), list.GetItemCount() - page);
}

// A window sizes its columns to the list's client area, as the program's
// lists of files and found repair information do: they fill it and scroll
// no further sideways, with or without a border and a vertical scroll bar.
TEST_F(ListCtrlTest, ColumnsAsWideAsTheClientAreaNeedNoSidewaysScrolling) {
  const struct {
    const char* name;
    DWORD style;
    int rows;  // beside the five of the fixture
  } rows[] = {
      {"few rows", 0, 0},
      {"bordered", WS_BORDER, 0},
      {"bordered, scrolling down", WS_BORDER, 200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Make(row.style);
    for (int i = 0; i < row.rows; ++i) list.InsertItem(list.GetItemCount(), u"more");
    ui::test::Flush();
    QAbstractItemView* view = ui::detail::ListViewWidget(list.m_hWnd);
    // Read after the rows are in, because a vertical scroll bar takes its width from the client
    // area.
    CRect client;
    list.GetClientRect(&client);
    ui::test::Flush();
    EXPECT_EQ(view->verticalScrollBar()->isVisible(), row.rows > 0);
    list.SetColumnWidth(0, client.Width() / 3);
    // The second column takes what the integer division leaves, so the sum is exact: 400 splits
    // into 133 and 267.
    list.SetColumnWidth(1, client.Width() - client.Width() / 3);
    list.GetTopIndex();  // the rows laid out again
    ui::test::Flush();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << client.Width() << " of " << view->width();
    EXPECT_GE(client.Width(), view->viewport()->width() - 1) << "the client area is narrower than the rows";
    // The next pass creates its windows in the same members, so the old ones must be gone first.
    parent.DestroyWindow();
  }
}

// A list that asks for tips (LVS_EX_INFOTIP) shows the one its parent gives
// the row under the mouse; without the style, or without an answer, none.
TEST_F(ListCtrlTest, TheParentsTipForARowShowsWhereTipsAreAsked) {
  const struct {
    const char* name;
    DWORD exStyle;
    const char16_t* answer;
    bool shown;
  } rows[] = {
      {"the parent's tip", LVS_EX_INFOTIP, u"Put the schedule right, then send again", true},
      {"no answer from the parent", LVS_EX_INFOTIP, u"", false},
      {"no tips asked", 0, u"Put the schedule right, then send again", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Make();
    list.SetExtendedStyle(row.exStyle);
    parent.infoTip = row.answer;
    // Parent lives through all the passes; without the reset, row 3 from an earlier pass would
    // still stand here when the list asks for no tips.
    parent.tipItem = -1;
    ui::test::Flush();
    EXPECT_EQ(ui::test::RestMouse(list.m_hWnd, RowPoint(3)), row.shown ? std::u16string(row.answer) : u"");
    // A list with the style asks its parent even when the answer turns out empty; 1003 is the data
    // Make gave row 3.
    if (row.exStyle) {
      EXPECT_EQ(parent.tipItem, 3);
      EXPECT_EQ(parent.tipParam, 1003);
    } else {
      EXPECT_EQ(parent.tipItem, -1) << "a list that asks for no tips asks its parent for none";
    }
    parent.DestroyWindow();
  }
}

}  // namespace
