// The exported list control: selection queries (also past 65,535 rows),
// typed cells, the notifications to its parent, and owner-drawn rows.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/Dialog.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kListId = 100;
constexpr COLORREF kRowRed = RGB(200, 0, 0);
constexpr COLORREF kImageGreen = RGB(0, 160, 0);

// Records the list's registered messages as the parent receives them, with
// the right-click point the list holds at that moment.
class ParentWnd : public CWnd {
 public:
  // The point is copied on arrival because the list resets its own to (0, 0) as soon as the send
  // returns.
  struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    CPoint point;
  };
  std::vector<Received> received;
  std::vector<UINT> notified;  // WM_NOTIFY codes from the list
  // Until this is set, Record stores (0, 0) as the point instead of reading from the list.
  TListCtrl* list = nullptr;

  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<ParentWnd>(CWnd::GetMessageMap())
                                      .Registered(TListCtrl::RESIZE_COLUMN, &ParentWnd::OnResize)
                                      .Registered(TListCtrl::RETURN, &ParentWnd::OnReturn)
                                      .Registered(TListCtrl::RIGHT_BUTTON_DOWN, &ParentWnd::OnRight);
    return &map;
  }
  int Count(UINT message) const {
    int n = 0;
    for (const Received& r : received) n += r.message == message;
    return n;
  }

 protected:
  // Notes the code, then passes the notification on so that its normal handling still takes place.
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
    notified.push_back(reinterpret_cast<NMHDR*>(l)->code);
    return CWnd::OnNotify(w, l, result);
  }

 private:
  LRESULT Record(UINT message, WPARAM w, LPARAM l) {
    received.push_back({message, w, l, list ? list->m_ptRightClick : CPoint(0, 0)});
    return 0;
  }
  LRESULT OnResize(WPARAM w, LPARAM l) { return Record(TListCtrl::RESIZE_COLUMN, w, l); }
  LRESULT OnReturn(WPARAM w, LPARAM l) { return Record(TListCtrl::RETURN, w, l); }
  LRESULT OnRight(WPARAM w, LPARAM l) { return Record(TListCtrl::RIGHT_BUTTON_DOWN, w, l); }
};

// Colours row 1 red through the hook.
class RedRowList : public TListCtrl {
 public:
  // Only the normal background changes. A selected or disabled row 1 would still take the default
  // colours for those states.
  void OnSetRowColors(int row, CRowColors& colors) override {
    if (row == 1) colors.crBackground = kRowRed;
  }
};

class TListCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
    // Set before the list is created, so that any message sent during creation can already read
    // the list's point.
    parent.list = &list;
    // LVS_OWNERDRAWFIXED brings the rows to DrawItem. LVS_SINGLESEL is left out because several
    // tests select more than one row at once.
    ASSERT_TRUE(list.Create(WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
                            CRect(0, 0, 400, 300), &parent, kListId));
    parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    // The hooks set by tests capture local variables by reference, so none may stay installed once
    // the test body has returned.
    ui::SetMessageBoxHook(nullptr);
    parent.DestroyWindow();
  }
  // Columns come first so that the rows have cells to hold text. Two columns of 120 cover x from 0
  // to 240, which the colour test relies on, and only column 0 receives text.
  void Fill(int rows, int columns = 2) {
    for (int c = 0; c < columns; ++c) list.InsertColumn(c, u"c", LVCFMT_LEFT, 120);
    for (int r = 0; r < rows; ++r) list.InsertItem(r, u"row");
  }
  std::vector<int> Selected() {
    std::vector<int> rows;
    list.GetSelItems(rows);
    return rows;
  }
  CRect RowRect(int row) {
    CRect r;
    list.GetItemRect(row, &r, LVIR_BOUNDS);
    return r;
  }
  ParentWnd parent;
  RedRowList list;
};

TEST_F(TListCtrlTest, EmptyListHasNoSelection) {
  Fill(0);
  // Starts with stale entries to show that GetSelItems empties the vector even when it finds
  // nothing.
  std::vector<int> rows{7, 8};
  EXPECT_EQ(list.GetSelItem(), -1);
  EXPECT_EQ(list.GetSelItems(rows), 0u);
  EXPECT_TRUE(rows.empty());
  // With no rows the highest valid index is -1, so even row 0 is refused.
  EXPECT_FALSE(list.SetCurSel(0));
}

TEST_F(TListCtrlTest, GetSelLineWithoutSelectionTellsThePerson) {
  Fill(3);
  struct Row {
    const char16_t* message;
    const char16_t* shown;
  };
  const Row rows[] = {{nullptr, u"Before you must select a line to proceed"}, {u"Pick a set first", u"Pick a set first"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(r.shown)));
    std::vector<std::pair<std::u16string, UINT>> boxes;
    // The hook stands in for the message box and answers at once, so the test does not wait for a
    // person.
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT type) {
      boxes.emplace_back(text, type);
      return IDOK;
    });
    EXPECT_EQ(list.GetSelLine(r.message), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, r.shown);
    EXPECT_EQ(boxes[0].second, static_cast<UINT>(MB_OK | MB_ICONERROR));
  }
  // Once a row is selected, GetSelLine must return it without showing a box, so the counter below
  // stays at 0.
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  int shown = 0;
  ui::SetMessageBoxHook([&](HWND, const std::u16string&, const std::u16string&, UINT) { return ++shown, IDOK; });
  EXPECT_EQ(list.GetSelLine(nullptr), 2);
  EXPECT_EQ(shown, 0);
}

TEST_F(TListCtrlTest, SelectedRowsKeepFullIndexesPast16Bits) {
  // Indexes kept as 16-bit values would turn 65536 into 0 and 69999 into 4463.
  Fill(70000, 1);
  // 65535 is the last index that fits in 16 bits and 65536 the first that does not. The list is
  // ascending because GetSelItems returns rows in that order.
  const std::vector<int> want{1, 65535, 65536, 65537, 69999};
  for (int r : want) list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
  std::vector<int> rows;
  EXPECT_EQ(list.GetSelItems(rows), want.size());
  EXPECT_EQ(rows, want);
  EXPECT_EQ(list.GetSelItem(), 1);
  // Row 69999 is already selected here, so the call has to clear the four others and keep this
  // one.
  EXPECT_TRUE(list.SetCurSel(69999));
  EXPECT_EQ(Selected(), std::vector<int>{69999});
}

TEST_F(TListCtrlTest, SetCurSelLeavesOnlyThatRowOrRefuses) {
  Fill(5);
  struct Row {
    int row;
    BOOL ok;
    std::vector<int> after;
  };
  // A refused index must leave rows 0, 2 and 4 as they were. With five rows, -1 and 5 are the
  // nearest values outside the range, while 0 and 4 are its two ends.
  const Row rows[] = {{-1, FALSE, {0, 2, 4}}, {5, FALSE, {0, 2, 4}}, {3, TRUE, {3}}, {0, TRUE, {0}}, {4, TRUE, {4}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    // Sets every row explicitly, both on and off, so the result of one case does not leak into the
    // next.
    for (int i = 0; i < 5; ++i) list.SetItemState(i, i % 2 == 0 ? LVIS_SELECTED : 0, LVIS_SELECTED);
    EXPECT_EQ(list.SetCurSel(r.row), r.ok);
    EXPECT_EQ(Selected(), r.after);
  }
}

TEST_F(TListCtrlTest, TypedCellsAndSums) {
  Fill(1, 3);
  struct Row {
    const char* name;
    std::function<int()> set;
    const char16_t* text;
  };
  // The order matters: the last case leaves "1,234.50" in column 0, and the sum after the loop
  // reads that cell.
  const Row rows[] = {
      {"int -1 is written unsigned", [&] { return list.SetItemText(0, 1, -1); }, u"4294967295"},
      {"int", [&] { return list.SetItemText(0, 1, 1234); }, u"1234"},
      {"double, two decimals", [&] { return list.SetItemText(0, 2, 1234.567, 2); }, u"1234.57"},
      {"double, no decimals", [&] { return list.SetItemText(0, 2, 3.25, 0); }, u"3"},
      {"text", [&] { return list.SetItemText(0, 0, CString(u"1,234.50")); }, u"1,234.50"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_NE(r.set(), 0);
    bool found = false;
    // The cases write to different columns, so all three are searched instead of naming the column
    // in each case.
    for (int c = 0; c < 3; ++c) found |= list.GetItemText(0, c) == r.text;
    EXPECT_TRUE(found);
  }
  // The comma is skipped as a thousands separator, so "1,234.50" gives 1234.5 and not 1.
  EXPECT_DOUBLE_EQ(list.GetItemSum(0, 0), 1234.5);
  EXPECT_EQ(list.SetItemText(5, 0, 1), 0) << "a row that does not exist";
}

TEST_F(TListCtrlTest, RowImages) {
  Fill(2);
  list.SetItemImage(1, 3);
  EXPECT_EQ(list.GetItemImage(1), 3);
  // Row 0 was inserted without an image and reads as 0, the same value that the missing row 42
  // gives below.
  EXPECT_EQ(TListCtrl::GetListItemImage(list, 0), 0);
  EXPECT_EQ(list.GetItemImage(42), 0) << "a row the list cannot give";
}

TEST_F(TListCtrlTest, EraseTellsTheParentFirst) {
  Fill(1);
  list.SendMessage(WM_ERASEBKGND, 0, 0);
  // The record is not cleared beforehand, so this also shows that no erase was reported while the
  // windows were being set up.
  ASSERT_EQ(parent.Count(TListCtrl::RESIZE_COLUMN), 1);
  EXPECT_EQ(parent.received[0].wParam, 0u);
  EXPECT_EQ(parent.received[0].lParam, reinterpret_cast<LPARAM>(list.m_hWnd));
}

TEST_F(TListCtrlTest, ReturnAndTabAreEatenAndReported) {
  Fill(3);
  // The key is pressed through the parent, so the list needs the focus to be the window that
  // receives it.
  list.SetFocus();
  for (UINT vk : {VK_RETURN, VK_TAB}) {
    SCOPED_TRACE(vk);
    // Cleared after the focus change and between keys, so only what this key press causes is
    // counted.
    parent.received.clear();
    parent.notified.clear();
    ui::test::PressKey(parent, vk);
    ASSERT_EQ(parent.Count(TListCtrl::RETURN), 1);
    EXPECT_EQ(parent.received[0].lParam, reinterpret_cast<LPARAM>(list.m_hWnd));
    EXPECT_TRUE(parent.notified.empty()) << "the list itself never saw the key";
  }
}

TEST_F(TListCtrlTest, F10ActsAsRightClickBesideThePointer) {
  Fill(3);
  list.SetFocus();
  struct Row {
    const char* name;
    bool shift, alt;
  };
  const Row rows[] = {{"F10", false, false}, {"Shift+F10", true, false}, {"Alt+F10", false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetCursorPos(50, 40);
    // The position is read back, so the expected point follows where the pointer really is and not
    // the values asked for.
    POINT cursor;
    GetCursorPos(&cursor);
    parent.received.clear();
    ui::test::PressKey(parent, VK_F10, false, r.shift, r.alt);
    ASSERT_EQ(parent.Count(TListCtrl::RIGHT_BUTTON_DOWN), 1);
    EXPECT_EQ(parent.received[0].point, CPoint(cursor.x + 5, cursor.y + 5));
    // By now the send has returned, so the list must have reset its point, while the parent's copy
    // keeps the value.
    EXPECT_EQ(list.m_ptRightClick, CPoint(0, 0));
  }
}

TEST_F(TListCtrlTest, RightClickReportsTheScreenPointOnlyWhileSending) {
  Fill(3);
  CRect row = RowRect(1);
  // A point just inside row 1, in the list's client coordinates. The parent should receive the
  // same point converted to the screen.
  CPoint at(row.left + 10, row.top + 2);
  ui::test::ClickAt(list, at, true);
  ASSERT_EQ(parent.Count(TListCtrl::RIGHT_BUTTON_DOWN), 1);
  CPoint screen = at;
  list.ClientToScreen(&screen);
  EXPECT_EQ(parent.received[0].point, screen);
  EXPECT_EQ(list.m_ptRightClick, CPoint(0, 0));
  EXPECT_TRUE(list.IsItemSelected(1)) << "the list's own handling of the press ran first";
}

TEST_F(TListCtrlTest, RowsArePaintedInTheirColours) {
  Fill(4);
  // Row 2 stays selected through both cases, so the disabled case shows that the selection is not
  // painted, and that red row 1 loses its colour too.
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  struct Row {
    const char* name;
    BOOL enabled;
    // One expected background for each of the four rows, by row index.
    COLORREF colours[4];
  };
  const COLORREF window = GetSysColor(COLOR_WINDOW), face = GetSysColor(COLOR_BTNFACE);
  const Row rows[] = {
      {"enabled", TRUE, {window, kRowRed, GetSysColor(COLOR_HIGHLIGHT), window}},
      // Disabled: every row in the disabled colour, no selection shown.
      {"disabled", FALSE, {face, face, face, face}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    list.EnableWindow(r.enabled);
    ui::test::Image img = ui::test::Render(list);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      // An x of 235 lies near the end of column 1, which spans 120 to 240 and has no text, so the
      // pixel shows pure background.
      CRect rc = RowRect(i);
      // Far right of the row, past any text.
      EXPECT_EQ(img.Pixel(rc.left + 235, rc.top + rc.Height() / 2), r.colours[i]);
    }
  }
}

TEST_F(TListCtrlTest, HiddenFirstColumnMovesImageTextIntoSecond) {
  // A 16-pixel green image; column 0 is hidden, so column 1 holds the image
  // column's text, which starts image width + 5 into it.
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32, 1, 1));
  // The bitmap wants alpha, red, green, blue from the top byte down, while a COLORREF keeps red in
  // the lowest byte. RGB(0, 160, 0) therefore becomes 0xFF00A000.
  std::vector<DWORD> green(16 * 16, 0xFF000000u | (GetRValue(kImageGreen) << 16) | (GetGValue(kImageGreen) << 8) |
                                        GetBValue(kImageGreen));
  CBitmap picture;
  ASSERT_TRUE(picture.CreateBitmap(16, 16, 1, 32, green.data()));
  // The picture must become image 0, since the row below is inserted without an image index and so
  // reads as 0.
  ASSERT_EQ(images.Add(&picture, static_cast<CBitmap*>(nullptr)), 0);
  list.SetImageList(&images, LVSIL_SMALL);
  list.InsertColumn(0, u"hidden", LVCFMT_LEFT, 0);
  list.InsertColumn(1, u"name", LVCFMT_LEFT, 150);
  list.InsertColumn(2, u"size", LVCFMT_RIGHT, 100);
  // This text belongs to the zero-width column and must not be painted; a visible "x" would upset
  // the edges measured below.
  list.InsertItem(0, u"x");
  list.SetItemText(0, 1, CString(u"IIII"));
  list.SetItemText(0, 2, CString(u"IIII"));
  // The row is painted straight into a memory DC, as the list's parent
  // hands it over in WM_DRAWITEM.
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap canvas;
  ASSERT_TRUE(canvas.CreateBitmap(300, 20, 1, 32, nullptr));
  CBitmap* old = dc.SelectObject(&canvas);
  // DrawListLine reads only itemID, hDC and rcItem from this record; the other two fields make it
  // look like a real request.
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_LISTVIEW;
  dis.itemID = 0;
  dis.hwndItem = list.m_hWnd;
  dis.hDC = dc.m_hDC;
  dis.rcItem = CRect(0, 0, 300, 20);
  TListCtrl::CRowColors colors;
  // Called directly, so DrawItem and the colour hook of RedRowList are not involved and the
  // default colours apply.
  TListCtrl::DrawListLine(list, &dis, colors);
  CRect rc = dis.rcItem;
  EXPECT_EQ(dc.GetPixel(rc.left + 3, rc.top + 3), kImageGreen) << "image at the row's left edge";
  const COLORREF back = GetSysColor(COLOR_WINDOW);
  int first = -1, last = -1;
  // Finds the leftmost and rightmost x with text, meaning a pixel that is neither background nor
  // image. The scan starts after the 16-pixel image and ends at 250, where column 2 ends (0 + 150
  // + 100).
  for (int x = rc.left + 16; x < rc.left + 250; ++x)
    for (int y = rc.top; y < rc.bottom; ++y)
      if (dc.GetPixel(x, y) != back && dc.GetPixel(x, y) != kImageGreen) {
        if (first < 0) first = x;
        last = x;
      }
  ASSERT_GE(first, 0);
  EXPECT_GE(first, rc.left + 16 + 5) << "column 1's text after the image and the gap";
  // The text area begins at 21, and the first ink may lie at 21 to 24 because a glyph can have a
  // little blank space on its left.
  EXPECT_LT(first, rc.left + 16 + 5 + 4);
  EXPECT_LT(last, rc.left + 250 - 5 + 1) << "right-aligned text stops 5 short of its column's edge";
  // Column 2's text area ends at 245, so the last ink must fall between 241 and 245.
  EXPECT_GE(last, rc.left + 250 - 5 - 4);
  // The canvas is destroyed before the DC, as it was declared later, so it must not still be
  // selected then.
  dc.SelectObject(old);
}

}  // namespace
