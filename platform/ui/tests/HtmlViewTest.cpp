// The HTML view: local pages shown with their title, every navigation
// through the hook (which can cancel it), links followed the same way,
// addresses it cannot serve refused.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/ui/HtmlView.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// Loads small pages from a temporary folder into an HTML view and records what the view reports.
// Navigate2 and a clicked link both pass through OnBeforeNavigate2, which may cancel, and a page
// that is shown then reports its title through OnTitleChange. A cancelled address therefore
// appears in asked without adding to titles, and the tests tell the outcomes apart by these lists.
class View : public CHtmlView {
 public:
  std::vector<std::u16string> asked, titles;
  std::u16string refuse;  // addresses containing this are cancelled
  void OnBeforeNavigate2(LPCTSTR url, DWORD, LPCTSTR, BOOL* cancel) override {
    asked.emplace_back(url);
    // The test for empty comes first because an empty string is found in every address, which
    // would cancel all navigation.
    if (!refuse.empty() && std::u16string(url).find(refuse) != std::u16string::npos) *cancel = TRUE;
  }
  void OnTitleChange(LPCTSTR text) override { titles.emplace_back(text); }
};

struct HtmlFixture : ::testing::Test {
  // Declared before the view so that it is destroyed after it: members go in reverse order, and
  // the child should not outlive its parent.
  CWnd parent;
  View view;
  ov::test::TempFolder dir;
  std::u16string Page(const char* name, const char* html) {
    dir.Write(name, html);
    return dir.Wide(name);
  }
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &parent, 1));
  }
};

TEST_F(HtmlFixture, ShowsALocalPageAndReportsItsTitle) {
  std::u16string page = Page("a.html", "<html><head><title>Status</title></head><body>All sets ok</body></html>");
  ASSERT_TRUE(view.Navigate2(page.c_str()));
  EXPECT_EQ(view.asked, (std::vector<std::u16string>{page}));
  EXPECT_EQ(view.titles, (std::vector<std::u16string>{u"Status"}));
  EXPECT_EQ(view.GetLocationName(), CString(u"Status"));
  EXPECT_NE(std::u16string(view.GetPageText().GetString()).find(u"All sets ok"), std::u16string::npos);
}

TEST_F(HtmlFixture, TheHookCancelsAndThePageStays) {
  std::u16string first = Page("a.html", "<title>One</title>first");
  std::u16string second = Page("b.html", "<title>Two</title>second");
  ASSERT_TRUE(view.Navigate2(first.c_str()));
  view.refuse = u"b.html";
  EXPECT_FALSE(view.Navigate2(second.c_str()));
  EXPECT_EQ(view.asked.back(), second) << "asked before refusing";
  EXPECT_EQ(view.GetLocationName(), CString(u"One"));
  EXPECT_EQ(view.titles.size(), 1u);
}

TEST_F(HtmlFixture, AddressesItCannotServeAreRefused) {
  std::u16string missing = dir.Wide("none.html");
  // An empty address, a web address and a local file that does not exist. Whether the hook was
  // asked is left open; what counts is that the call fails and no title arrives.
  for (const char16_t* url : {u"", u"http://example.invalid/", missing.c_str()}) EXPECT_FALSE(view.Navigate2(url));
  EXPECT_TRUE(view.titles.empty());
}

TEST_F(HtmlFixture, ClickedLinksGoThroughTheHook) {
  // Must be on disk before the click, since the start page names it relative to its own folder.
  Page("next.html", "<title>Next</title>next page");
  std::u16string start = Page("start.html",
                              "<title>Start</title><a href=\"next.html\" style=\"font-size:40px\">"
                              "GOGOGOGOGOGOGOGOGOGO</a>");
  ASSERT_TRUE(view.Navigate2(start.c_str()));
  parent.ShowWindow(SW_SHOW);
  // Click on the big link near the top left of the page.
  for (int y = 8; y < 60 && view.titles.size() < 2; y += 6) {
    HWND viewport = ::GetWindow(view, GW_CHILD);
    ui::test::ClickAt(viewport ? viewport : view.m_hWnd, CPoint(40, y));
  }
  // One question for the start page and one for the link: clicks that miss it must not ask
  // anything.
  ASSERT_EQ(view.asked.size(), 2u);
  EXPECT_NE(view.asked[1].find(u"next.html"), std::u16string::npos);
  EXPECT_EQ(view.titles.back(), u"Next");
}

}  // namespace
