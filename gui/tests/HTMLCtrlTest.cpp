// The program's link protocol: which links go to the desktop, which become
// notifications or commands and to whom, and which name program files.

#include "gui/HTMLCtrl.h"

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "platform/ui/WinApp.h"
#include "util/PathUtil.h"

namespace {

TEST(HTMLCtrlTest, ExternalUrlsAreTheFourSchemesInAnyCase) {
  struct Row {
    const char16_t* link;
    BOOL external;
  };
  // The near misses matter as much as the matches: "http:/x" lacks a slash and "http" ends before
  // the colon.
  const Row rows[] = {{u"http://x", TRUE},   {u"HTTPS://x", TRUE},  {u"MailTo:a@b", TRUE}, {u"File:///tmp", TRUE},
                      {u"ftp://x", FALSE},   {u"http:/x", FALSE},   {u"#NOTIFY_1", FALSE}, {u"page.htm", FALSE},
                      {u"", FALSE},          {u"http", FALSE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.link));
    EXPECT_EQ(IsExternalUrl(row.link), row.external);
  }
  EXPECT_FALSE(IsExternalUrl(nullptr));
}

// The renderer belongs to dialog, while main is only the application's main window. With two
// recording hosts the tests can tell which window a link reached, and in what order.
class HTMLCtrlProtocolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(main.Make());
    ASSERT_TRUE(dialog.Make());
    app.m_pMainWnd = &main;
    ASSERT_TRUE(renderer.Create(CRect(0, 0, 100, 50), &dialog, 100, WS_VISIBLE));
    // The handler records the target, so nothing is opened on the desktop.
    renderer.SetOpenHandler([this](const CString& target) { opened.push_back(target); });
    // This handler is set on the class and not on one renderer, and it captures the fixture, so it
    // must be removed before the fixture is gone.
    CHTMLCtrl::SetHelpPageHandler([this](HWND window, const CString& topic) {
      helpWindows.push_back(window);
      helpTopics.push_back(topic);
    });
  }
  void TearDown() override {
    // Left in place, the handler would keep a pointer to a destroyed fixture.
    CHTMLCtrl::SetHelpPageHandler(nullptr);
    renderer.DestroyWindow();
    dialog.DestroyWindow();
    main.DestroyWindow();
    app.m_pMainWnd = nullptr;
  }
  CWinApp app;
  htmltest::Host main;
  htmltest::Host dialog;
  CHTMLCtrl renderer{RGB(255, 255, 255), 0};
  std::vector<CString> opened;
  std::vector<HWND> helpWindows;
  std::vector<CString> helpTopics;
};

TEST_F(HTMLCtrlProtocolTest, DesktopLinksGoToTheOpener) {
  struct Row {
    const char16_t* link;
    std::u16string target;
  };
  const Row rows[] = {
      {u"http://example.com/a b", u"http://example.com/a b"},
      {u"HTTPS://example.com", u"HTTPS://example.com"},
      {u"mailto:support@example.com", u"mailto:support@example.com"},
      {u"file:///usr/share/doc", u"/usr/share/doc"},
      {u"page.htm", static_cast<const TCHAR*>(GetProgramFolderFileName(u"page.htm"))},
      {u"#notify_5", static_cast<const TCHAR*>(GetProgramFolderFileName(u"#notify_5"))},
      {u"javascript:next()", static_cast<const TCHAR*>(GetProgramFolderFileName(u"javascript:next()"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.link));
    opened.clear();
    EXPECT_TRUE(renderer.OnLinkClicked(row.link));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].str(), row.target);
  }
  // This covers "#notify_5" too: it was opened and not sent as a notification.
  EXPECT_TRUE(main.notifyCodes.empty());
  EXPECT_TRUE(dialog.commandIds.empty());
}

TEST_F(HTMLCtrlProtocolTest, NotifyLinksGoToTheMainWindowThenTheOwner) {
  EXPECT_TRUE(renderer.OnLinkClicked(u"#NOTIFY_5"));
  EXPECT_EQ(main.notifyCodes, std::vector<UINT>{5});
  // The notification carries -241 as its id and not the renderer's own 100. The cast brings it to
  // the unsigned type that is stored.
  EXPECT_EQ(main.notifyIds, std::vector<UINT_PTR>{static_cast<UINT_PTR>(-241)});
  EXPECT_EQ(dialog.notifyCodes, std::vector<UINT>{5}) << "the main window answered 0";

  // A non-zero answer ends the route at the main window, so the owner keeps its single earlier
  // entry.
  main.notifyAnswer = 1;
  renderer.OnLinkClicked(u"#NOTIFY_7");
  EXPECT_EQ(main.notifyCodes.back(), 7u);
  EXPECT_EQ(dialog.notifyCodes.size(), 1u) << "the main window took it";

  renderer.OnLinkClicked(u"#NOTIFY_");
  EXPECT_EQ(main.notifyCodes.back(), 0u) << "no digits: code 0";
  EXPECT_TRUE(opened.empty());
}

TEST_F(HTMLCtrlProtocolTest, CommandLinksCarryTheLow16BitsOfTheirNumber) {
  renderer.OnLinkClicked(u"#COMMAND_32861");
  renderer.OnLinkClicked(u"#COMMAND_98304");
  // The number 98304 is 0x18000, whose low word is 0x8000, or 32768. The number 32861 fits into 16
  // bits and stays as it is.
  EXPECT_EQ(dialog.commandIds, (std::vector<UINT>{32861, 32768}));
  EXPECT_EQ(dialog.commandSources[0], renderer.GetSafeHwnd());
  EXPECT_TRUE(main.commandIds.empty()) << "commands go to the owner only";

  // Templates go to the main window first, and on to the owner only when
  // the main window answered non-zero.
  dialog.commandIds.clear();
  // The rule is the reverse of the one for notifications, where an answer of 0 passes the link on.
  renderer.OnLinkClicked(u"#TEMPLATE_12");
  EXPECT_EQ(main.commandIds, std::vector<UINT>{12});
  EXPECT_TRUE(dialog.commandIds.empty());
  main.commandAnswer = 1;
  renderer.OnLinkClicked(u"#TEMPLATE_13");
  EXPECT_EQ(dialog.commandIds, std::vector<UINT>{13});
}

TEST_F(HTMLCtrlProtocolTest, ManualLinksOpenTheHelpPageOfTheTopic) {
  renderer.OnLinkClicked(u"#MANUAL_backup_sets");
  ASSERT_EQ(helpTopics.size(), 1u);
  // Only the prefix is cut off; the underscore inside the topic stays.
  EXPECT_EQ(helpTopics[0], CString(u"backup_sets"));
  EXPECT_EQ(helpWindows[0], renderer.GetSafeHwnd());
  EXPECT_TRUE(opened.empty());
}

TEST_F(HTMLCtrlProtocolTest, AClickedLinkNeverReachesTheParentAsAMessage) {
  bmptest::TempDir dir;
  std::u16string picture = htmltest::SolidBmp(dir, "p.bmp", 20, 10, RGB(0, 0, 200));
  renderer.SetHTMLText((u"<A HREF=\"#COMMAND_9\"><IMG SRC=" + picture + u"></A>").c_str());
  // The release alone triggers the link, without a press before it.
  renderer.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(dialog.commandIds, std::vector<UINT>{9});
  // OnLinkClicked handles the link itself, so the message that a plain renderer sends to its
  // parent for a declined link does not follow.
  EXPECT_TRUE(dialog.links.empty());
}

}  // namespace
