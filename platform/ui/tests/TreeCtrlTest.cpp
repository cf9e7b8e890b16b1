// The tree view: items with data, state images for check boxes of four
// states, children made when an item opens, texts and child counts asked
// from the parent, and the selection and deletion notifications.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>

#include "platform/ui/Core.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/TreeCtrl.h"

namespace {

constexpr int kTreeId = 600;

class Parent : public CWnd {
 public:
  std::vector<UINT> codes;
  std::vector<LPARAM> deleted;
  // An item the handler deletes when the item of this data is announced.
  std::map<LPARAM, HTREEITEM> deleteOnNotice;
  bool refuseSelection = false;
  bool refuseExpand = false;
  int expandings = 0;
  CTreeCtrl* tree = nullptr;
  std::map<LPARAM, std::u16string> callbackTexts;
  std::u16string infoTip;  // the parent's answer to TVN_GETINFOTIP

  BOOL OnNotify(WPARAM, LPARAM l, LRESULT* result) override {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    codes.push_back(hdr->code);
    auto* tv = reinterpret_cast<NMTREEVIEWW*>(l);
    *result = 0;
    switch (hdr->code) {
      case TVN_SELCHANGINGW: *result = refuseSelection; break;
      case TVN_GETINFOTIPW: {
        auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(l);
        const std::u16string text = infoTip;
        for (size_t i = 0; i < text.size() && static_cast<int>(i) + 1 < tip->cchTextMax; ++i) tip->pszText[i] = text[i];
        break;
      }
      case TVN_DELETEITEMW: {
        deleted.push_back(tv->itemOld.lParam);
        auto other = deleteOnNotice.find(tv->itemOld.lParam);
        if (other != deleteOnNotice.end()) {
          const HTREEITEM doomed = other->second;
          deleteOnNotice.erase(other);
          tree->DeleteItem(doomed);
        }
        break;
      }
      case TVN_ITEMEXPANDINGW:
        ++expandings;
        if (refuseExpand) {
          *result = TRUE;
        } else if (tv->action == TVE_EXPAND && !tree->GetChildItem(tv->itemNew.hItem)) {
          // Children are made when the item first opens.
          for (int i = 0; i < 3; ++i)
            tree->InsertItem(TVIF_TEXT | TVIF_PARAM, u"child", 0, 0, 0, 0, 100 + i, tv->itemNew.hItem, TVI_LAST);
        }
        break;
      case TVN_GETDISPINFOW: {
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(l);
        if (di->item.mask & TVIF_TEXT) {
          std::u16string t = callbackTexts[di->item.lParam];
          std::copy(t.begin(), t.end(), di->item.pszText);
          di->item.pszText[t.size()] = 0;
        }
        if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = di->item.lParam == 7;
        break;
      }
      default: break;
    }
    return TRUE;
  }
  int Count(UINT code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

class TreeCtrlTest : public testing::Test {
 protected:
  void Make(DWORD style = TVS_HASBUTTONS | TVS_LINESATROOT) {
    ui::EnsureApplication();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 300, 300), nullptr, 0));
    ASSERT_TRUE(tree.Create(style | WS_VISIBLE, CRect(0, 0, 300, 300), &parent, kTreeId));
    parent.tree = &tree;
    parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    if (parent.m_hWnd) parent.DestroyWindow();
  }
  Parent parent;
  CTreeCtrl tree;
};

// A label the tree's right edge cuts off shows whole in a tip while the
// mouse rests on it; a label that shows whole, and a tree that asks for no
// tips, show none.
TEST_F(TreeCtrlTest, TypedLettersSelectTheNextShownItemThatBeginsWithThem) {
  Make();
  HTREEITEM docs = tree.InsertItem(u"Documents");
  tree.InsertItem(u"backups", docs);
  HTREEITEM bills = tree.InsertItem(u"Bills 2026", docs);
  tree.InsertItem(u"Music");
  HTREEITEM photos = tree.InsertItem(u"Photos");
  HTREEITEM pictures = tree.InsertItem(u"pictures");
  tree.Expand(docs, TVE_EXPAND);
  tree.SelectItem(docs);
  tree.SetFocus();
  const int interval = QApplication::keyboardInputInterval();
  struct Step {
    const char* keys;
    HTREEITEM selected;
  } steps[] = {
      {"BI", bills},    // a shown child, in any case
      {"P", photos},    // a new search after a pause (below: the pause)
      {"P", pictures},  // the same letter again: the next one
      {"P", photos},    // ...round to the first
      {"PI", pictures},
      {"X", pictures},  // nothing begins so: the selection stays
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    for (const char* key = step.keys; *key; ++key) {
      // Each step's first letter comes after a pause (no interval is short
      // enough to go on), the others at once.
      QApplication::setKeyboardInputInterval(key == step.keys ? 0 : 1000000);
      ui::test::PressKey(tree.m_hWnd, static_cast<UINT>(*key));
    }
    EXPECT_EQ(step.selected, tree.GetSelectedItem());
  }
  QApplication::setKeyboardInputInterval(interval);
  EXPECT_NE(std::find(parent.codes.begin(), parent.codes.end(), TVN_SELCHANGEDW), parent.codes.end());
}

TEST_F(TreeCtrlTest, ACutLabelShowsWholeInATip) {
  const std::u16string longLabel(80, u'W');
  struct Row {
    const char* name;
    DWORD style;
    bool longItem;
    bool tip;
    bool info = false;  // the parent gives the tip (TVS_INFOTIP)
  } rows[] = {
      {"cut label", 0, true, true},
      {"whole label", 0, false, false},
      {"cut label, no tips asked", TVS_NOTOOLTIPS, true, false},
      {"the parent's tip", TVS_INFOTIP, false, true, true},
      {"the parent's tip before the cut label", TVS_INFOTIP, true, true, true},
      {"no tip from the parent: the cut label", TVS_INFOTIP, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (parent.m_hWnd) parent.DestroyWindow();
    Make(TVS_HASBUTTONS | TVS_LINESATROOT | row.style);
    parent.infoTip = row.info ? u"12 KB, changed today" : u"";
    HTREEITEM item = tree.InsertItem(row.longItem ? longLabel.c_str() : u"Photos");
    ui::detail::WindowRecord* rec = ui::detail::Lookup(tree.m_hWnd);
    ASSERT_NE(rec, nullptr);
    auto* area = qobject_cast<QAbstractScrollArea*>(rec->widget.data());
    ASSERT_NE(area, nullptr);
    QWidget* viewport = area->viewport();
    CRect r;
    ASSERT_TRUE(tree.GetItemRect(item, &r, FALSE));
    const QPoint at = QPoint(r.left + 40, r.CenterPoint().y) - viewport->pos();
    // A tip goes after a short fade: wait (with a deadline) until none shows.
    QToolTip::hideText();
    for (QDeadlineTimer deadline(10000); QToolTip::isVisible() && !deadline.hasExpired();)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(QToolTip::isVisible());
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_EQ(QToolTip::isVisible(), row.tip);
    if (row.tip) {
      EXPECT_EQ(QToolTip::text().toStdU16String(), row.info ? std::u16string(u"12 KB, changed today") : longLabel);
    }
    QToolTip::hideText();
  }
}

// A label too long for the tree is shortened in its middle: what is left
// of it ends inside the tree, so the date at its end stays in sight, and a
// label that fits keeps its whole width.
TEST_F(TreeCtrlTest, ALabelTooLongForTheTreeEndsInsideIt) {
  Make();
  const std::u16string longLabel = u"Documents of the whole family and the club (last backup 15/12/2026 10:00)";
  HTREEITEM root = tree.InsertItem(u"Backup sets");
  HTREEITEM cut = tree.InsertItem(longLabel.c_str(), root);
  HTREEITEM whole = tree.InsertItem(u"Photos", root);
  tree.Expand(root, TVE_EXPAND);
  CRect client;
  tree.GetClientRect(&client);
  CRect cutText, wholeText;
  ASSERT_TRUE(tree.GetItemRect(cut, &cutText, TRUE));
  ASSERT_TRUE(tree.GetItemRect(whole, &wholeText, TRUE));
  const QFontMetrics metrics(ui::detail::Lookup(tree.m_hWnd)->widget->font());
  ASSERT_GT(metrics.horizontalAdvance(QString::fromStdU16String(longLabel)), client.Width()) << "the fixture's label fits";
  EXPECT_LE(cutText.right, client.right);
  EXPECT_GT(cutText.Width(), client.Width() / 2) << "the room there is used";
  EXPECT_EQ(wholeText.Width(), metrics.horizontalAdvance(QStringLiteral("Photos")) + 6);
  // A click on what is left of the long label is a click on the label.
  UINT flags = 0;
  EXPECT_EQ(tree.HitTest(CPoint(cutText.right - 4, cutText.CenterPoint().y), &flags), cut);
  EXPECT_EQ(flags, TVHT_ONITEMLABEL);
}

TEST_F(TreeCtrlTest, ItemsFormAHierarchyWithData) {
  Make();
  HTREEITEM root = tree.InsertItem(u"Sets");
  HTREEITEM a = tree.InsertItem(u"Daily", root);
  HTREEITEM b = tree.InsertItem(u"Weekly", root);
  HTREEITEM first = tree.InsertItem(u"Archive", root, TVI_FIRST);
  tree.SetItemData(b, 42);
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_EQ(tree.GetRootItem(), root);
  EXPECT_EQ(tree.GetChildItem(root), first);
  EXPECT_EQ(tree.GetNextSiblingItem(first), a);
  EXPECT_EQ(tree.GetNextSiblingItem(b), nullptr);
  EXPECT_EQ(tree.GetPrevSiblingItem(b), a);
  EXPECT_EQ(tree.GetParentItem(a), root);
  EXPECT_EQ(tree.GetItemData(b), 42u);
  EXPECT_EQ(tree.GetItemText(a), u"Daily");
  EXPECT_TRUE(tree.ItemHasChildren(root));
  EXPECT_FALSE(tree.ItemHasChildren(a));
  tree.SetItemText(a, u"Every day");
  EXPECT_EQ(tree.GetItemText(a), u"Every day");
}

TEST_F(TreeCtrlTest, DeletingAnItemDeletesItsChildrenWithNotifications) {
  Make();
  HTREEITEM root = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"root", 0, 0, 0, 0, 1, TVI_ROOT, TVI_LAST);
  tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"a", 0, 0, 0, 0, 2, root, TVI_LAST);
  tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"b", 0, 0, 0, 0, 3, root, TVI_LAST);
  HTREEITEM other = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"other", 0, 0, 0, 0, 4, TVI_ROOT, TVI_LAST);
  tree.Expand(root, TVE_EXPAND);
  EXPECT_TRUE(tree.DeleteItem(root));
  EXPECT_EQ(parent.deleted, (std::vector<LPARAM>{2, 3, 1})) << "children before their parent";
  EXPECT_EQ(tree.GetCount(), 1u);
  // The rows on screen went with the items.
  EXPECT_EQ(tree.GetPrevVisibleItem(other), nullptr);
  EXPECT_EQ(tree.GetNextVisibleItem(other), nullptr);
  EXPECT_FALSE(tree.DeleteItem(root)) << "a dead handle";
  tree.DeleteAllItems();
  EXPECT_EQ(tree.GetCount(), 0u);
}

// A branch leaves the widget in one piece: what stays must still be shown,
// selectable and extendable, also when the selection was deep inside the
// branch or a handler deleted the branch's top while a child was announced.
TEST_F(TreeCtrlTest, DeletingABranchLeavesTheRestWhole) {
  struct Case {
    const char* name;
    bool selectGrandchild;
    bool handlerDeletesTop;
  };
  const Case cases[] = {{"plain", false, false}, {"selection inside", true, false}, {"handler deletes top", false, true}};
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HTREEITEM top = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"top", 0, 0, 0, 0, 1, TVI_ROOT, TVI_LAST);
    HTREEITEM mid = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"mid", 0, 0, 0, 0, 2, top, TVI_LAST);
    HTREEITEM leaf = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"leaf", 0, 0, 0, 0, 3, mid, TVI_LAST);
    tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"leaf2", 0, 0, 0, 0, 4, mid, TVI_LAST);
    HTREEITEM other = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"other", 0, 0, 0, 0, 5, TVI_ROOT, TVI_LAST);
    tree.Expand(top, TVE_EXPAND);
    tree.Expand(mid, TVE_EXPAND);
    if (c.selectGrandchild) EXPECT_TRUE(tree.SelectItem(leaf));
    if (c.handlerDeletesTop) parent.deleteOnNotice[3] = top;
    ui::test::Flush();

    EXPECT_TRUE(tree.DeleteItem(c.handlerDeletesTop ? mid : top));
    ui::test::Flush();
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(tree.GetRootItem(), other);
    EXPECT_EQ(tree.GetNextSiblingItem(other), nullptr);
    EXPECT_NE(tree.GetSelectedItem(), leaf);
    for (LPARAM data : {1, 2, 3, 4})
      EXPECT_GE(std::count(parent.deleted.begin(), parent.deleted.end(), data), 1) << data << " announced";

    HTREEITEM added = tree.InsertItem(u"added", other);
    tree.Expand(other, TVE_EXPAND);
    EXPECT_TRUE(tree.SelectItem(added));
    EXPECT_EQ(tree.GetSelectedItem(), added);
    EXPECT_EQ(tree.GetItemText(added), u"added");
    tree.DeleteAllItems();
    ui::test::Flush();
    parent.deleted.clear();
  }
}

TEST_F(TreeCtrlTest, SelectionNotifiesAndCanBeRefused) {
  Make();
  HTREEITEM a = tree.InsertItem(u"a");
  HTREEITEM b = tree.InsertItem(u"b");
  EXPECT_TRUE(tree.SelectItem(a));
  EXPECT_EQ(tree.GetSelectedItem(), a);
  EXPECT_EQ(parent.Count(TVN_SELCHANGINGW), 1);
  EXPECT_EQ(parent.Count(TVN_SELCHANGEDW), 1);
  EXPECT_TRUE(tree.GetItemState(a, TVIS_SELECTED) & TVIS_SELECTED);
  parent.refuseSelection = true;
  EXPECT_FALSE(tree.SelectItem(b));
  EXPECT_EQ(tree.GetSelectedItem(), a);
  parent.refuseSelection = false;

  CRect r;
  ASSERT_TRUE(tree.GetItemRect(b, &r, TRUE));
  ui::test::ClickAt(tree, CPoint(r.left + 3, (r.top + r.bottom) / 2));
  EXPECT_EQ(tree.GetSelectedItem(), b);
  EXPECT_EQ(parent.Count(NM_CLICK), 1);
}

TEST_F(TreeCtrlTest, ChildrenAreMadeWhenAnItemFirstOpens) {
  Make();
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_CHILDREN;
  ins.item.pszText = const_cast<LPWSTR>(u"folder");
  ins.item.cChildren = 1;
  HTREEITEM folder = tree.InsertItem(&ins);
  EXPECT_TRUE(tree.ItemHasChildren(folder)) << "announced before any child exists";
  EXPECT_EQ(tree.GetChildItem(folder), nullptr);

  parent.refuseExpand = true;
  EXPECT_FALSE(tree.Expand(folder, TVE_EXPAND));
  EXPECT_FALSE(tree.GetItemState(folder, TVIS_EXPANDED));
  parent.refuseExpand = false;
  EXPECT_TRUE(tree.Expand(folder, TVE_EXPAND));
  EXPECT_TRUE(tree.GetItemState(folder, TVIS_EXPANDED) & TVIS_EXPANDED);
  HTREEITEM child = tree.GetChildItem(folder);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(tree.GetItemData(child), 100u);
  EXPECT_EQ(parent.Count(TVN_ITEMEXPANDEDW), 1);
  EXPECT_EQ(tree.GetNextVisibleItem(folder), child) << "the children are shown";

  tree.Expand(folder, TVE_COLLAPSE);
  EXPECT_FALSE(tree.GetItemState(folder, TVIS_EXPANDED));
  tree.Expand(folder, TVE_EXPAND);
  EXPECT_EQ(tree.GetCount(), 4u) << "children are made once";
}

TEST_F(TreeCtrlTest, TextsAndChildCountsAskedFromTheParent) {
  Make();
  parent.callbackTexts[7] = u"asked text";
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
  ins.item.pszText = LPSTR_TEXTCALLBACKW;
  ins.item.cChildren = I_CHILDRENCALLBACK;
  ins.item.lParam = 7;
  HTREEITEM h = tree.InsertItem(&ins);
  EXPECT_EQ(tree.GetItemText(h), u"asked text");
  EXPECT_GE(parent.Count(TVN_GETDISPINFOW), 1);
  ui::test::Render(tree);  // painting asks as well and must not fail
}

// Check boxes of four states from an own state image list: index 1..4.
TEST_F(TreeCtrlTest, StateImagesCarryFourStateCheckBoxes) {
  Make();
  CImageList states;
  ASSERT_TRUE(states.Create(16, 16, ILC_COLOR32, 5, 0));
  ASSERT_TRUE(states.SetImageCount(5));
  tree.SetImageList(&states, TVSIL_STATE);
  HTREEITEM h = tree.InsertItem(u"item");
  for (UINT index : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(tree.SetStateImage(h, index));
    EXPECT_EQ(tree.GetStateImage(h), index);
  }
  // The state picture lies left of the text: a hit there reports it.
  CRect text;
  ASSERT_TRUE(tree.GetItemRect(h, &text, TRUE));
  UINT flags = 0;
  EXPECT_EQ(tree.HitTest(CPoint(text.left - 10, (text.top + text.bottom) / 2), &flags), h);
  EXPECT_EQ(flags, TVHT_ONITEMSTATEICON);
  EXPECT_EQ(tree.HitTest(CPoint(text.left + 4, (text.top + text.bottom) / 2), &flags), h);
  EXPECT_EQ(flags, TVHT_ONITEMLABEL);
  tree.SetImageList(nullptr, TVSIL_STATE);
}

TEST_F(TreeCtrlTest, BuiltInCheckBoxesTurnOverWhenClicked) {
  Make(TVS_CHECKBOXES | TVS_HASBUTTONS);
  HTREEITEM h = tree.InsertItem(u"check me");
  EXPECT_EQ(tree.GetStateImage(h), 1u) << "unchecked";
  CRect text;
  ASSERT_TRUE(tree.GetItemRect(h, &text, TRUE));
  ui::test::ClickAt(tree, CPoint(text.left - 8, (text.top + text.bottom) / 2));
  EXPECT_TRUE(tree.GetCheck(h));
  ui::test::ClickAt(tree, CPoint(text.left - 8, (text.top + text.bottom) / 2));
  EXPECT_FALSE(tree.GetCheck(h));
}

// The selection is drawn once, on the label: no band runs from the row's
// left edge over the expander, the check box or the picture, whether the
// item was selected by the program or by a click.
TEST_F(TreeCtrlTest, SelectionHighlightsTheLabelAlone) {
  struct Row {
    const char* how;
    bool byClick;
  } rows[] = {{"by the program", false}, {"by a click", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    Make(TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_LINESATROOT);
    HTREEITEM root = tree.InsertItem(u"Computer");
    HTREEITEM child = tree.InsertItem(u"Documents and pictures", root);
    tree.InsertItem(u"Music", root);
    tree.Expand(root, TVE_EXPAND);
    CRect text;
    ASSERT_TRUE(tree.GetItemRect(child, &text, TRUE));
    const int mid = (text.top + text.bottom) / 2;
    if (row.byClick)
      ui::test::ClickAt(tree, CPoint(text.left + 6, mid));
    else
      tree.SelectItem(child);
    ASSERT_EQ(tree.GetSelectedItem(), child);
    const ui::test::Image image = ui::test::Render(tree);
    const COLORREF band = image.Pixel(text.right - 2, text.top + 1);
    EXPECT_NE(band, image.Pixel(text.right + 20, mid)) << "the label is highlighted";
    for (int y = text.top + 1; y < text.bottom - 1; ++y)
      for (int x = 0; x < text.left - 1; ++x)
        ASSERT_NE(image.Pixel(x, y), band) << "highlight left of the label at " << x << "," << y;
    parent.DestroyWindow();
  }
}

TEST_F(TreeCtrlTest, SortChildrenByCallback) {
  Make();
  HTREEITEM root = tree.InsertItem(u"root");
  // The last item is in its place already, the others are not.
  for (LPARAM p : {3, 1, 2, 4}) tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"x", 0, 0, 0, 0, p, root, TVI_LAST);
  tree.Expand(root, TVE_EXPAND);
  TVSORTCB sort{root, [](LPARAM a, LPARAM b, LPARAM) -> int { return static_cast<int>(a - b); }, 0};
  ASSERT_TRUE(tree.SortChildrenCB(&sort));
  std::vector<DWORD_PTR> order;
  for (HTREEITEM c = tree.GetChildItem(root); c; c = tree.GetNextSiblingItem(c)) order.push_back(tree.GetItemData(c));
  EXPECT_EQ(order, (std::vector<DWORD_PTR>{1, 2, 3, 4}));
  // The rows on screen are in the same order.
  std::vector<DWORD_PTR> rows;
  for (HTREEITEM c = tree.GetNextVisibleItem(root); c; c = tree.GetNextVisibleItem(c)) rows.push_back(tree.GetItemData(c));
  EXPECT_EQ(rows, order);
}

// Items below folders that were never opened are only shown once a folder
// opens; every way of reaching such an item must still find, show and walk it.
TEST_F(TreeCtrlTest, ItemsBelowClosedFoldersAreReachedAndShown) {
  Make();
  HTREEITEM root = tree.InsertItem(u"Computer");
  HTREEITEM folders[2] = {tree.InsertItem(u"Documents", root), tree.InsertItem(u"Music", root)};
  std::vector<HTREEITEM> files[2];
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < 4; ++i) files[f].push_back(tree.InsertItem(u"file", folders[f]));
  CRect r;
  EXPECT_FALSE(tree.GetItemRect(files[0][0], &r, TRUE)) << "hidden in a closed folder";
  EXPECT_EQ(tree.GetNextVisibleItem(files[0][0]), nullptr);

  struct Row {
    const char* how;
    int folder, file;
    bool (*reach)(CTreeCtrl&, HTREEITEM);
  };
  const Row rows[] = {
      {"selected", 0, 2, [](CTreeCtrl& t, HTREEITEM h) { return t.SelectItem(h) != FALSE; }},
      {"made visible", 1, 3, [](CTreeCtrl& t, HTREEITEM h) { return t.EnsureVisible(h) != FALSE; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    HTREEITEM target = files[row.folder][row.file];
    ASSERT_TRUE(row.reach(tree, target));
    ui::test::Flush();
    EXPECT_TRUE(tree.GetItemState(folders[row.folder], TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree.GetItemRect(target, &r, TRUE));
    EXPECT_EQ(tree.GetNextVisibleItem(folders[row.folder]), files[row.folder][0]);
    EXPECT_EQ(tree.HitTest(r.CenterPoint()), target);
  }

  // Items added to an open folder, before and among shown ones, keep order.
  HTREEITEM early = tree.InsertItem(u"early", folders[0], TVI_FIRST);
  HTREEITEM middle = tree.InsertItem(u"middle", folders[0], files[0][1]);
  EXPECT_TRUE(tree.DeleteItem(files[0][2]));
  const std::vector<HTREEITEM> order = {early, files[0][0], files[0][1], middle, files[0][3]};
  std::vector<HTREEITEM> walked, shown;
  for (HTREEITEM h = tree.GetChildItem(folders[0]); h; h = tree.GetNextSiblingItem(h)) walked.push_back(h);
  for (HTREEITEM h = tree.GetNextVisibleItem(folders[0]); h && h != folders[1]; h = tree.GetNextVisibleItem(h))
    shown.push_back(h);
  EXPECT_EQ(walked, order);
  EXPECT_EQ(shown, order) << "the shown rows follow the items";
  EXPECT_EQ(tree.GetPrevSiblingItem(files[0][3]), middle);
  EXPECT_EQ(tree.GetCount(), 12u);
}

// Handles of a tree that was emptied never name an item of the next one.
TEST_F(TreeCtrlTest, HandlesOfAnEmptiedTreeStayDead) {
  Make();
  HTREEITEM old = tree.InsertItem(u"old");
  HTREEITEM oldChild = tree.InsertItem(u"old child", old);
  tree.DeleteAllItems();
  HTREEITEM fresh = tree.InsertItem(u"fresh");
  HTREEITEM freshChild = tree.InsertItem(u"fresh child", fresh);
  EXPECT_NE(fresh, old);
  EXPECT_NE(freshChild, oldChild);
  EXPECT_EQ(tree.GetItemText(old), u"");
  EXPECT_EQ(tree.GetParentItem(oldChild), nullptr);
  EXPECT_FALSE(tree.DeleteItem(oldChild));
  EXPECT_EQ(tree.GetCount(), 2u);
  EXPECT_EQ(tree.GetChildItem(fresh), freshChild);
}

}  // namespace
