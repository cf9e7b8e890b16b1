// Pages of ours that no program of the desktop opens: the manual's pages
// and the licence show in the program's own window (the help tab's view),
// other local files as text; a page that is not there is still named with
// the reason.
#include "shell/HelpPageDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/HelpPages.h"
#include "gui/OEMInfo.h"
#include "gui/tests/TextViewReader.h"
#include "platform/ui/WinApi.h"
#include "shell/HelpPageView.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class HelpPageDlgTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    g_pOEMInfo = &m_oem;
    m_oem.IS_ONLINE_MANUAL = 0;
    ASSERT_TRUE(InstallManual());
    // A desktop on which no program opens anything.
    SetUrlOpener([](const CString&) { return FALSE; });
    SetLocalPageViewer(&CHelpPageDlg::ShowLocalPage);
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return IDOK;
    });
    // A hook serves one window: it puts itself back for the next.
    m_hook = [this](HWND window) {
      ui::SetModalHook(m_hook);
      if (auto* page = dynamic_cast<CHelpPageDlg*>(CWnd::FromHandlePermanent(window))) {
        CString caption;
        page->GetWindowText(caption);
        m_shown.push_back(std::u16string(caption.GetString()) + u": " +
                          std::u16string(page->GetView()->GetPageText().Left(40).GetString()));
      } else {
        const ov::test::ShownText text = ov::test::ReadTextView(window);
        m_shown.push_back(text.title + u": " + text.text);
      }
      ui::test::Click(window, IDCANCEL);
    };
    ui::SetModalHook(m_hook);
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    SetLocalPageViewer(nullptr);
    SetUrlOpener(nullptr);
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
  COEMInfo m_oem;
  std::vector<std::u16string> m_boxes, m_shown;
  std::function<void(HWND)> m_hook;
};

TEST_F(HelpPageDlgTest, PagesNoProgramOpensShowInTheProgramsOwnWindow) {
  OpenHelpPage(nullptr, _T("stdwin/options.htm"));
  ASSERT_EQ(1u, m_shown.size());
  EXPECT_EQ(0u, m_shown[0].find(u"Program settings: ")) << ov::test::ToUtf8(m_shown[0].c_str());
  // The licence, from the About box.
  OpenUrl(nullptr, m_oem.GetLicenceFile(nullptr));
  ASSERT_EQ(2u, m_shown.size());
  EXPECT_EQ(0u, m_shown[1].find(u"End-user agreement: ")) << ov::test::ToUtf8(m_shown[1].c_str());
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(HelpPageDlgTest, OtherLocalFilesShowAsTextAndMissingOnesAreNamed) {
  HomeFolder().Write("notes.txt", "first line\nsecond line\n");
  OpenUrl(nullptr, static_cast<const TCHAR*>(ov::test::FromUtf8(HomeFolder().Native("notes.txt"))));
  ASSERT_EQ(1u, m_shown.size());
  EXPECT_EQ(u"notes.txt: first line\r\nsecond line\r\n", m_shown[0]);
  EXPECT_TRUE(m_boxes.empty());

  // A page that is not there is no page to show: the message says so.
  OpenUrl(nullptr, static_cast<const TCHAR*>(ov::test::FromUtf8(HomeFolder().Native("gone.htm"))));
  EXPECT_EQ(1u, m_shown.size());
  ASSERT_EQ(1u, m_boxes.size());
  EXPECT_NE(std::u16string::npos, m_boxes[0].find(u"gone.htm"));
}

}  // namespace
