// The check tree: records from the pool, composite pictures of check box and
// icon, checks that run down the branches, the checked counter, clicks on the
// check box, and the search in display order.

#include "gui/CheckTreeCtrl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/DC.h"
#include "platform/ui/GdiObject.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kTreeId = 700;
constexpr int kIcons = 6;
// The colour of icon i in the test's icon list.
COLORREF IconColour(int i) { return RGB(40 * i, 200 - 30 * i, 90); }

// Records every change it is told about, and matches items by text.
class RecordingTree : public CCheckTreeCtrl {
 public:
  std::vector<std::pair<HTREEITEM, int>> changes;
  std::vector<std::pair<HTREEITEM, int>> clicks;
  std::u16string pattern;  // MatchItem: items whose text is this
  bool refuseStart = true;
  void OnItemCheckChanged(HTREEITEM item, int state) override { changes.emplace_back(item, state); }
  void OnCheckClicked(HTREEITEM item, int oldState, int newState) override {
    clicks.emplace_back(item, oldState);
    CCheckTreeCtrl::OnCheckClicked(item, oldState, newState);
  }
  BOOL MatchItem(HTREEITEM item, BOOL isStart) override {
    if (isStart && refuseStart) return FALSE;
    return GetItemText(item) == CString(pattern.c_str());
  }
  // The number of records in state 1, counted by hand.
  int RecordsInStateOne() const {
    int n = 0;
    for (int i = 0; i < GetRecordCount(); ++i) n += m_Records.GetAt(static_cast<size_t>(i))->nState == 1;
    return n;
  }
};

class CheckTreeCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 320, 400), nullptr, 0));
    ASSERT_TRUE(m_tree.Create(TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES | WS_VISIBLE | WS_BORDER,
                              CRect(0, 0, 320, 400), &m_parent, kTreeId));
    CBitmap checks;
    ASSERT_TRUE(checks.LoadBitmap(u"IDB_CHECKS")) << "the check boxes are a resource of the program";
    ASSERT_TRUE(m_checks.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0));
    ASSERT_EQ(m_checks.Add(&checks, RGB(255, 0, 255)), 0);
    ASSERT_EQ(m_checks.GetImageCount(), 4);
    ASSERT_TRUE(m_icons.Create(16, 16, ILC_COLOR32 | ILC_MASK, kIcons, 0));
    CClientDC screen(nullptr);
    for (int i = 0; i < kIcons; ++i) {
      CBitmap icon;
      ASSERT_TRUE(icon.CreateCompatibleBitmap(&screen, 16, 16));
      CDC dc;
      dc.CreateCompatibleDC(&screen);
      CBitmap* old = dc.SelectObject(&icon);
      dc.FillSolidRect(0, 0, 16, 16, RGB(255, 0, 255));
      dc.FillSolidRect(2, 2, 12, 12, IconColour(i));
      dc.SelectObject(old);
      ASSERT_EQ(m_icons.Add(&icon, RGB(255, 0, 255)), i);
    }
    m_tree.SetImageLists(&m_checks, &m_icons, 16, 16, RGB(255, 255, 255));
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    if (m_parent.m_hWnd) m_parent.DestroyWindow();
  }

  // The image indexes the tree view itself holds for the item.
  std::pair<int, int> ShownImages(HTREEITEM item) {
    int image = -1, selected = -1;
    m_tree.CTreeCtrl::GetItemImage(item, image, selected);
    return {image, selected};
  }

  // A small tree:  a (b (c d) e)  f
  void MakeTree() {
    a = m_tree.InsertItem(u"a", 1, 2);
    b = m_tree.InsertItem(u"b", 1, 2, a);
    c = m_tree.InsertItem(u"c", 3, 3, b);
    d = m_tree.InsertItem(u"d", 3, 3, b);
    e = m_tree.InsertItem(u"e", 3, 3, a);
    f = m_tree.InsertItem(u"f", 1, 2);
    m_tree.Expand(a, TVE_EXPAND);
    m_tree.Expand(b, TVE_EXPAND);
  }

  // Where the item's check box is, in the tree's client area.
  CPoint CheckBoxOf(HTREEITEM item) {
    CRect text;
    EXPECT_TRUE(m_tree.GetItemRect(item, &text, TRUE));
    return CPoint(text.left - 16 - 16 + 6, (text.top + text.bottom) / 2);
  }

  CWnd m_parent;
  RecordingTree m_tree;
  CImageList m_checks, m_icons;
  HTREEITEM a{}, b{}, c{}, d{}, e{}, f{};
};

TEST_F(CheckTreeCtrlTest, RecordsHoldTheCallersDataAndComeFromBlocks) {
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 300; ++i) {
    TVINSERTSTRUCT insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<LPTSTR>(u"item");
    insert.item.lParam = 1000 + i;
    items.push_back(m_tree.InsertItem(&insert));
    ASSERT_NE(items.back(), nullptr);
  }
  EXPECT_EQ(m_tree.GetRecordCount(), 300);
  EXPECT_EQ(m_tree.GetItemData(items[7]), 1007u);
  EXPECT_NE(m_tree.CTreeCtrl::GetItemData(items[7]), 1007u) << "the item's own word holds the record";
  EXPECT_TRUE(m_tree.SetItemData(items[7], 77));
  EXPECT_EQ(m_tree.GetItemData(items[7]), 77u);
  EXPECT_FALSE(m_tree.SetItemData(nullptr, 1)) << "no item, no record";
  EXPECT_EQ(m_tree.GetItemData(nullptr), 0u);

  m_tree.SetCheck(items[299], 1, 1);
  // Record 299 lives in the second block, at position 43.
  EXPECT_EQ(m_tree.GetCheckedItemDataAt(299), 1299u);
  EXPECT_EQ(m_tree.GetCheckedItemDataAt(298), 0u) << "unchecked records give nothing";
  EXPECT_EQ(m_tree.GetCheckedItemDataAt(300), 0u);
  EXPECT_EQ(m_tree.GetCheckedItemDataAt(-1), 0u);

  EXPECT_TRUE(m_tree.DeleteAllItems());
  EXPECT_EQ(m_tree.GetRecordCount(), 0);
  EXPECT_EQ(m_tree.GetCheckedCount(), 0);
  EXPECT_EQ(m_tree.GetCount(), 0u);
}

TEST_F(CheckTreeCtrlTest, TheViewShowsCompositePicturesOfStateAndIcon) {
  HTREEITEM item = m_tree.InsertItem(u"five", 5, 4);
  EXPECT_EQ(ShownImages(item), std::make_pair(20, 16));
  EXPECT_TRUE(m_tree.SetItemCheckState(item, 3));
  EXPECT_EQ(ShownImages(item), std::make_pair(23, 19));
  int image = -1, selected = -1;
  EXPECT_TRUE(m_tree.GetItemImage(item, image, selected));
  EXPECT_EQ(image, 5);
  EXPECT_EQ(selected, 4);
  TVITEM request{};
  request.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  request.hItem = item;
  EXPECT_TRUE(m_tree.GetItem(&request));
  EXPECT_EQ(request.iImage, 5);
  EXPECT_EQ(request.iSelectedImage, 4);
  EXPECT_TRUE(m_tree.SetItemImage(item, 2, 1));
  EXPECT_EQ(ShownImages(item), std::make_pair(11, 7)) << "new icons, the state kept";
  EXPECT_EQ(m_tree.GetItemCompositeImage(item, 0), 3);

  // Every icon has its four composites once the first is asked for.
  CImageList* shown = m_tree.CTreeCtrl::GetImageList(TVSIL_NORMAL);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetImageCount(), kIcons * 4);
  IMAGEINFO info{};
  ASSERT_TRUE(shown->GetImageInfo(0, &info));
  EXPECT_EQ(info.rcImage.right - info.rcImage.left, 32) << "check box and icon side by side";

  // The composite of icon 3 in state 1: the box's red tick on the left,
  // the icon's colour on the right.
  CClientDC screen(nullptr);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&screen, 32, 16);
  CBitmap* old = dc.SelectObject(&canvas);
  dc.FillSolidRect(0, 0, 32, 16, RGB(0, 0, 255));
  shown->Draw(&dc, 3 * 4 + 1, CPoint(0, 0), ILD_TRANSPARENT);
  EXPECT_EQ(dc.GetPixel(16 + 8, 8), IconColour(3));
  EXPECT_EQ(dc.GetPixel(1, 7), RGB(0x4a, 0x4a, 0x4a)) << "the box's frame";
  EXPECT_EQ(dc.GetPixel(10, 6), RGB(0xd0, 0x18, 0x18)) << "the red tick";
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 0, 255)) << "white and magenta are transparent";
  dc.SelectObject(old);

  // Without check pictures the tree answers nothing of its images.
  RecordingTree bare;
  ASSERT_TRUE(bare.Create(WS_VISIBLE, CRect(0, 0, 100, 100), &m_parent, kTreeId + 1));
  HTREEITEM plain = bare.InsertItem(u"plain");
  request = TVITEM{};
  request.mask = TVIF_IMAGE;
  request.hItem = plain;
  request.iImage = 99;
  EXPECT_FALSE(bare.GetItem(&request));
  EXPECT_EQ(request.iImage, 99) << "left untouched";
  EXPECT_FALSE(bare.GetItemImage(plain, image, selected));
}

// SetCheck runs down the branch until it meets an item that has the state
// already; every item that changed is reported, in tree order.
TEST_F(CheckTreeCtrlTest, ChecksRunDownUntilAnItemAlreadyHasTheState) {
  MakeTree();
  struct Row {
    const char* name;
    std::vector<std::pair<HTREEITEM*, int>> before;  // states set first, without notifications
    HTREEITEM* target;
    int state;
    std::vector<HTREEITEM*> reported;  // in this order
    std::vector<std::pair<HTREEITEM*, int>> after;
  };
  const Row rows[] = {
      {"all of a branch", {}, &a, 1, {&a, &b, &c, &d, &e}, {{&a, 1}, {&b, 1}, {&c, 1}, {&d, 1}, {&e, 1}, {&f, 0}}},
      {"a checked child stops the descent", {{&b, 1}}, &a, 1, {&a, &e}, {{&a, 1}, {&b, 1}, {&c, 0}, {&d, 0}, {&e, 1}}},
      {"grey states are states like any other", {{&a, 2}, {&c, 3}}, &a, 3, {&a, &b, &d, &e},
       {{&a, 3}, {&b, 3}, {&c, 3}, {&d, 3}, {&e, 3}}},
      {"the same state changes nothing", {{&b, 1}}, &b, 1, {}, {{&b, 1}, {&c, 0}, {&d, 0}}},
      {"unchecking a leaf", {{&d, 1}}, &d, 0, {&d}, {{&d, 0}, {&c, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (HTREEITEM item : {a, b, c, d, e, f}) m_tree.SetItemCheckState(item, 0);
    for (auto [item, state] : row.before) m_tree.SetItemCheckState(*item, state);
    m_tree.changes.clear();
    m_tree.SetCheck(*row.target, row.state, 1);
    std::vector<std::pair<HTREEITEM, int>> expected;
    for (HTREEITEM* item : row.reported) expected.emplace_back(*item, row.state);
    EXPECT_EQ(m_tree.changes, expected);
    for (auto [item, state] : row.after) {
      EXPECT_EQ(m_tree.GetItemCheck(*item), state) << ov::test::ToUtf8(m_tree.GetItemText(*item));
      EXPECT_EQ(ShownImages(*item).first % 4, state) << "the picture follows the state";
    }
  }
}

// The counter is the number of records in state 1, for every pair of states
// and whichever operation moves the record.
TEST_F(CheckTreeCtrlTest, TheCheckedCounterFollowsStateOneOnly) {
  HTREEITEM item = m_tree.InsertItem(u"item", 0, 0);
  HTREEITEM other = m_tree.InsertItem(u"other", 0, 0);
  m_tree.SetCheck(other, 1, 1);
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      m_tree.SetCheck(item, from, 1);
      EXPECT_EQ(m_tree.GetCheckedCount(), 1 + (from == 1));
      m_tree.SetCheck(item, to, 1);
      EXPECT_EQ(m_tree.GetCheckedCount(), 1 + (to == 1));
      m_tree.SetItemCheckState(item, from);
      EXPECT_EQ(m_tree.GetCheckedCount(), 1 + (from == 1)) << "states shown without SetCheck count alike";
      EXPECT_EQ(m_tree.GetCheckedCount(), m_tree.RecordsInStateOne());
    }
  }
  // A deleted item leaves the checked state, and so does all below it.
  HTREEITEM parent = m_tree.InsertItem(u"parent", 0, 0);
  HTREEITEM child = m_tree.InsertItem(u"child", 0, 0, parent);
  m_tree.SetItemData(child, 55);
  m_tree.SetCheck(parent, 1, 1);
  const int before = m_tree.GetCheckedCount();
  EXPECT_TRUE(m_tree.DeleteItem(parent));
  EXPECT_EQ(m_tree.GetCheckedCount(), before - 2);
  EXPECT_EQ(m_tree.GetCheckedCount(), m_tree.RecordsInStateOne());
  for (int i = 0; i < m_tree.GetRecordCount(); ++i)
    EXPECT_NE(m_tree.GetCheckedItemDataAt(i), 55u) << "no data of a deleted item is handed out";
  EXPECT_EQ(m_tree.GetRecordCount(), 4) << "records stay in the pool";
}

TEST_F(CheckTreeCtrlTest, AClickOnTheCheckBoxTogglesTheBranch) {
  MakeTree();
  struct Row {
    int before;
    int after;
  } rows[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    for (HTREEITEM item : {a, b, c, d, e}) m_tree.SetItemCheckState(item, row.before);
    m_tree.SetItemCheckState(d, row.after);
    m_tree.changes.clear();
    m_tree.clicks.clear();
    ASSERT_TRUE(ui::test::ClickAt(m_tree, CheckBoxOf(b)));
    EXPECT_EQ(m_tree.clicks, (std::vector<std::pair<HTREEITEM, int>>{{b, row.before}}));
    EXPECT_EQ(m_tree.GetItemCheck(b), row.after);
    EXPECT_EQ(m_tree.GetItemCheck(c), row.after);
    EXPECT_EQ(m_tree.GetItemCheck(a), row.before) << "the parent is not the base's business";
    EXPECT_EQ(m_tree.changes, (std::vector<std::pair<HTREEITEM, int>>{{b, row.after}, {c, row.after}}))
        << "d had the state already";
    EXPECT_EQ(m_tree.GetSelectedItem(), b);
  }
}

TEST_F(CheckTreeCtrlTest, ClicksBesideTheBoxAndKeysOnlySelect) {
  MakeTree();
  CRect text;
  ASSERT_TRUE(m_tree.GetItemRect(c, &text, TRUE));
  const CPoint places[] = {CPoint(text.left + 4, text.CenterPoint().y),   // the text
                           CPoint(text.left - 8, text.CenterPoint().y)};  // the icon right of the box
  for (CPoint place : places) {
    SCOPED_TRACE(place.x);
    m_tree.SelectItem(f);
    ASSERT_TRUE(ui::test::ClickAt(m_tree, place));
    EXPECT_TRUE(m_tree.clicks.empty());
    EXPECT_EQ(m_tree.GetItemCheck(c), 0);
    EXPECT_EQ(m_tree.GetSelectedItem(), c);
  }
  m_tree.SetFocus();
  for (UINT key : {UINT(VK_SPACE), UINT(VK_RETURN), UINT(VK_DOWN)}) ui::test::PressKey(m_parent, key);
  EXPECT_EQ(m_tree.GetItemCheck(c), 0);
  EXPECT_EQ(m_tree.GetItemCheck(d), 0);
  EXPECT_EQ(m_tree.GetCheckedCount(), 0);
}

TEST_F(CheckTreeCtrlTest, FindItemsWalksOnInDisplayOrderWithoutWrapping) {
  // x (x1 (x)) y (x (x)) z x
  HTREEITEM top1 = m_tree.InsertItem(u"x");
  HTREEITEM mid = m_tree.InsertItem(u"x1", top1);
  m_tree.InsertItem(u"x", mid);
  HTREEITEM top2 = m_tree.InsertItem(u"y");
  HTREEITEM under = m_tree.InsertItem(u"x", top2);
  m_tree.InsertItem(u"x", under);
  HTREEITEM top3 = m_tree.InsertItem(u"z");
  m_tree.InsertItem(u"x");
  struct Row {
    const char* name;
    HTREEITEM start;
    const char16_t* pattern;
    bool refuseStart;
    BOOL count;
    int expected;
  } rows[] = {
      {"a match below the start", top1, u"x", true, FALSE, 1},
      {"the start itself when it is accepted", top1, u"x", false, TRUE, 3},
      {"matches hide what lies below them", top1, u"x", true, TRUE, 3},
      {"from a following sibling of the start's parent on", mid, u"y", true, FALSE, 1},
      {"never back to earlier items", top3, u"y", true, FALSE, 0},
      {"never back, counting", top3, u"x", true, TRUE, 1},
      {"nothing at all", top1, u"none", true, TRUE, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_tree.pattern = row.pattern;
    m_tree.refuseStart = row.refuseStart;
    EXPECT_EQ(m_tree.FindItems(row.start, row.count), row.expected);
  }
}

// A top-level item refusing itself, followed by a sibling that matches
// together with its own child, counts once.
TEST_F(CheckTreeCtrlTest, FindItemsCountsAMatchWithoutItsChildren) {
  HTREEITEM start = m_tree.InsertItem(u"start");
  HTREEITEM match = m_tree.InsertItem(u"hit");
  m_tree.InsertItem(u"hit", match);
  m_tree.pattern = u"hit";
  EXPECT_EQ(m_tree.FindItems(start, TRUE), 1);
}

TEST_F(CheckTreeCtrlTest, RendersBoxesBesideIcons) {
  MakeTree();
  m_tree.SetCheck(b, 1, 1);
  m_tree.SetItemCheckState(a, 3);
  m_tree.SetItemCheckState(e, 2);
  ui::test::Image image = ui::test::Render(m_tree);
  ASSERT_GT(image.width, 0);
  CRect parentText, childText;
  ASSERT_TRUE(m_tree.GetItemRect(a, &parentText, TRUE));
  ASSERT_TRUE(m_tree.GetItemRect(b, &childText, TRUE));
  EXPECT_GE(childText.left - parentText.left, CCheckTreeCtrl::kMinimumIndent) << "levels stay apart";
  // The row of c shows the red tick of a checked item left of its icon.
  CPoint box = CheckBoxOf(c);
  bool red = false;
  for (int x = box.x - 8; x < box.x + 10; ++x)
    for (int y = box.y - 6; y < box.y + 6; ++y) red |= image.Pixel(x, y) == RGB(0xd0, 0x18, 0x18);
  EXPECT_TRUE(red);
}

// A grey box (states 2 and 3: only part of what lies below is chosen)
// reads as grey at a glance beside a white one: a parent with one checked
// file does not look checked whole.
TEST_F(CheckTreeCtrlTest, AGreyBoxIsPlainlyGreyBesideAWhiteOne) {
  MakeTree();
  m_tree.SetItemCheckState(a, 3);
  m_tree.SetItemCheckState(b, 1);
  m_tree.SetItemCheckState(e, 2);
  const ui::test::Image image = ui::test::Render(m_tree);
  // The box's fill: the commonest colour inside its border.
  auto fill = [&](HTREEITEM item) {
    const CPoint box = CheckBoxOf(item);
    std::map<COLORREF, int> counts;
    for (int x = box.x - 5; x <= box.x + 5; ++x)
      for (int y = box.y - 5; y <= box.y + 5; ++y) ++counts[image.Pixel(x, y)];
    COLORREF commonest = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
      if (count > most) commonest = colour, most = count;
    return commonest;
  };
  auto brightness = [](COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000; };
  const int white = brightness(fill(b));
  EXPECT_GE(white, 240);
  for (HTREEITEM grey : {a, e}) {
    SCOPED_TRACE(grey == a ? "state 3" : "state 2");
    EXPECT_LE(brightness(fill(grey)) * 100, white * 62) << std::hex << fill(grey);
  }
}

}  // namespace
