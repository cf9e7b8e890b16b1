// The renderer as a window: clicks on links and beside them, the link
// cursor, and what a new text does to the old document.

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "gui/FormatTextOutCtrl.h"
#include "gui/ImageInfo.h"
#include "gui/WordInfo.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WindowHooks.h"

namespace {

// A renderer that keeps the links it was asked about and may take them.
class Recorder : public CFormatTextOutCtrl {
 public:
  Recorder() : CFormatTextOutCtrl(RGB(255, 255, 255), RGB(0, 0, 0)) {}
  BOOL OnLinkClicked(LPCTSTR link) override {
    asked.push_back(htmltest::Narrow(link));
    return take;
  }
  std::vector<std::string> asked;
  BOOL take = FALSE;
};

// Each test starts with a 200 by 100 renderer whose text is a 20 by 10 picture linked to "go",
// followed by plain words. So (5, 5) hits the link, while (60, 5) and (150, 80) miss it.
class FormatTextOutCtrlWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Make());
    picture = htmltest::SolidBmp(dir, "p.bmp", 20, 10, RGB(0, 0, 200));
    // The id 42 is what the host finds in commandIds when a click misses the links.
    ASSERT_TRUE(renderer.Create(CRect(0, 0, 200, 100), &host, 42, WS_VISIBLE));
    ASSERT_TRUE(renderer.SetHTMLText((u"<A HREF=go><IMG SRC=" + picture + u"></A> plain words").c_str()));
  }
  void TearDown() override {
    // The renderer goes first, while its parent window still exists.
    renderer.DestroyWindow();
    host.DestroyWindow();
  }
  // The control shows its cursor by changing the window class, so the class value is what has to
  // be read back.
  HCURSOR ClassCursor() { return reinterpret_cast<HCURSOR>(GetClassLongPtrW(renderer, GCLP_HCURSOR)); }
  // SendMessage returns only after the handler has run, so the cursor can be checked on the next
  // line.
  void Move(int x, int y) { renderer.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }

  bmptest::TempDir dir;
  std::u16string picture;
  htmltest::Host host;
  // Declared last and so destroyed first, before the host and before the folder that holds its
  // picture.
  Recorder renderer;
};

TEST_F(FormatTextOutCtrlWindowTest, ClickOnALinkGoesToTheHandlerThenToTheParent) {
  ASSERT_TRUE(ui::test::ClickAt(renderer, {5, 5}));
  EXPECT_EQ(renderer.asked, std::vector<std::string>{"go"});
  EXPECT_EQ(host.links, std::vector<std::string>{"go"}) << "the handler declined";
  // A click on a link must not also arrive as command 42.
  EXPECT_TRUE(host.commandIds.empty());

  renderer.take = TRUE;
  ASSERT_TRUE(ui::test::ClickAt(renderer, {5, 5}));
  // The one entry is still that of the first click.
  EXPECT_EQ(host.links.size(), 1u) << "a taken link is not passed on";
}

TEST_F(FormatTextOutCtrlWindowTest, ClickBesideLinksIsACommandOfTheRenderer) {
  // The first point lies below the text, the second level with the picture but right of its 20
  // pixels.
  for (POINT p : {POINT{150, 80}, POINT{60, 5}}) {
    SCOPED_TRACE(p.x);
    host.commandIds.clear();
    ASSERT_TRUE(ui::test::ClickAt(renderer, p));
    ASSERT_EQ(host.commandIds, std::vector<UINT>{42});
    EXPECT_EQ(host.commandSources[0], renderer.GetSafeHwnd());
  }
  EXPECT_TRUE(host.links.empty());
  EXPECT_TRUE(renderer.asked.empty());
}

TEST_F(FormatTextOutCtrlWindowTest, TextLinksAreHitWhereTheWordsWereDrawn) {
  ASSERT_TRUE(renderer.SetHTMLText(u"before <A HREF=\"#NOTIFY_5\">link text</A> after"));
  const CWordInfo* link = nullptr;
  // Text without tables or layers ends up in the first column of the first layer, and the search
  // stops at the first item there that carries a link.
  auto& items = renderer.GetLayer(0)->GetColumn(0)->m_items;
  for (INT_PTR i = 0; i < items.GetSize(); ++i)
    if (!items[i]->GetLink().IsEmpty()) {
      // The cast gives null if the linked item is not a word, which the assertion after the loop
      // catches.
      link = dynamic_cast<const CWordInfo*>(items[i]);
      break;
    }
  ASSERT_TRUE(link);
  // The rectangle has to be in client coordinates, because its centre serves both the hit test and
  // the click.
  CRect r = link->GetItemRect();
  EXPECT_GT(r.left, 0) << "after the first word";
  EXPECT_GT(r.Width(), 0);
  EXPECT_EQ(renderer.HitTestLink(r.CenterPoint()), link);
  // The same row at x = 1 falls on "before", so the row alone does not make a hit.
  EXPECT_EQ(renderer.HitTestLink(CPoint(1, r.CenterPoint().y)), nullptr);
  ASSERT_TRUE(ui::test::ClickAt(renderer, r.CenterPoint()));
  EXPECT_EQ(host.links, std::vector<std::string>{"#NOTIFY_5"});
}

TEST_F(FormatTextOutCtrlWindowTest, TheCursorShowsTheHandOverLinks) {
  // The moves alternate between link and empty area, so each expected cursor differs from the one
  // before and a stale one would show.
  Move(5, 5);
  EXPECT_EQ(ClassCursor(), renderer.GetHandCursor());
  Move(150, 80);
  EXPECT_EQ(ClassCursor(), renderer.GetArrowCursor());
  Move(5, 5);
  EXPECT_EQ(ClassCursor(), renderer.GetHandCursor());
  // A new text puts the arrow back, and the next move over a link the hand.
  renderer.SetHTMLText((u"<A HREF=x><IMG SRC=" + picture + u"></A>").c_str());
  EXPECT_EQ(ClassCursor(), renderer.GetArrowCursor());
  Move(5, 5);
  EXPECT_EQ(ClassCursor(), renderer.GetHandCursor());
  // A press forgets the cursor shown and the release sets the arrow.
  renderer.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 80));
  renderer.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 80));
  EXPECT_EQ(ClassCursor(), renderer.GetArrowCursor());
}

TEST_F(FormatTextOutCtrlWindowTest, AParentThatReplacesTheTextOnAClickIsSafe) {
  // The parent answers the link by giving the renderer a new document: the
  // clicked item is gone when the handler returns.
  class Replacer : public htmltest::Host {
   public:
    // Must be set before the first click, since OnLinkReplace uses it unchecked.
    CFormatTextOutCtrl* target = nullptr;
    LRESULT OnLinkReplace(WPARAM w, LPARAM l) {
      // The link is recorded before SetHTMLText replaces the document it came from.
      OnLink(w, l);
      target->SetHTMLText(u"<B>new</B>");
      return 0;
    }
    const MessageMap* GetMessageMap() const override {
      // The map is built once and outlives the call, as its address is returned. Passing in Host's
      // map keeps the other handlers of the base class reachable.
      static const MessageMap map = MessageMapBuilder<Replacer>(htmltest::Host::GetMessageMap())
                                        .Registered(FormatTextOutCtrl_LINK_WAS_CLICKED, &Replacer::OnLinkReplace);
      return &map;
    }
  } parent;
  ASSERT_TRUE(parent.Make());
  CFormatTextOutCtrl plain(RGB(255, 255, 255), 0);
  parent.target = &plain;
  ASSERT_TRUE(plain.Create(CRect(0, 0, 100, 50), &parent, 3, WS_VISIBLE));
  plain.SetHTMLText((u"<A HREF=one><IMG SRC=" + picture + u"></A>").c_str());
  ASSERT_TRUE(ui::test::ClickAt(plain, {5, 5}));
  EXPECT_EQ(parent.links, std::vector<std::string>{"one"});
  // The linked picture lay at this point. The bold word has no link, so null shows that the new
  // document is in place.
  EXPECT_EQ(plain.HitTestLink(CPoint(5, 5)), nullptr);
  // TearDown knows only the fixture's windows, so these two are closed here, child before parent.
  plain.DestroyWindow();
  parent.DestroyWindow();
}

TEST_F(FormatTextOutCtrlWindowTest, ANewTextStartsFromAnEmptyImageCache) {
  // The cache is global; its one entry is the picture in the text that SetUp loaded.
  EXPECT_EQ(g_ImageCache.GetSize(), 1);
  renderer.SetHTMLText(u"no pictures");
  EXPECT_EQ(g_ImageCache.GetSize(), 0);
}

}  // namespace
