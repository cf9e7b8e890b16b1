// The help tab: the contents address of the local and the online manual,
// the contents page shown, manual links kept in the view and web links sent
// to the desktop.
#include "shell/HelpPageView.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "testing/TestHome.h"
#include "testing/TestText.h"
#include "testing/ui/TestHelper.h"

namespace {

class HelpPageViewTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    g_pOEMInfo = &m_oem;
    ASSERT_TRUE(InstallManual());
    SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address);
      return TRUE;
    });
    m_parent.CreateEx(0, AfxRegisterWndClass(0), _T("view"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0);
  }
  void TearDown() override {
    m_parent.DestroyWindow();
    SetUrlOpener(nullptr);
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
  COEMInfo m_oem;
  CWnd m_parent;
  std::vector<CString> m_opened;
};

TEST_F(HelpPageViewTest, ContentsAddressOfTheLocalAndTheOnlineManual) {
  const KString local = m_oem.GetManualFolder(nullptr) + _T("stdwin/contents.htm");
  EXPECT_EQ(CHelpPageView::GetContentsAddress(), CString(static_cast<const TCHAR*>(local)));
  m_oem.IS_ONLINE_MANUAL = 1;
  EXPECT_EQ(CHelpPageView::GetContentsAddress(), CString(static_cast<const TCHAR*>(m_oem.MANUAL + _T("stdwin/contents.htm"))));
}

TEST_F(HelpPageViewTest, ShowsTheManualAndKeepsItsLinksInTheView) {
  CHelpPageView view;
  ASSERT_TRUE(view.CreateWithToolBar(CRect(0, 0, 600, 400), &m_parent, 1));
  ASSERT_TRUE(view.ShowContents());
  EXPECT_EQ(view.GetLocationName(), CString(_T("Ovindo manual")));
  EXPECT_GE(view.GetPageText().Find(_T("backup set")), 0);
  // A manual topic opens inside the view; a web address goes to the desktop.
  view.Navigate2(view.GetLocationURL() + _T("#MANUAL_stdwin\\options.htm"));
  EXPECT_EQ(view.GetLocationName(), CString(_T("Program settings")));
  EXPECT_FALSE(view.Navigate2(_T("https://example.org/")));
  EXPECT_EQ(m_opened, std::vector<CString>{_T("https://example.org/")});
  EXPECT_EQ(view.GetLocationName(), CString(_T("Program settings")));
  EXPECT_GT(view.GetToolBar().GetCount(), 0);
}

TEST_F(HelpPageViewTest, OnlinePagesRunOnlyTheProgramLinksOfTheShippedPage) {
  m_oem.IS_ONLINE_MANUAL = 1;
  m_oem.MANUAL = _T("https://help.example/manual/");
  const struct {
    const TCHAR* url;
    const TCHAR* file;  // the shipped page standing for it; null for none
    const TCHAR* link;  // the program link it may run; null for none
    const TCHAR* page = nullptr;  // the page shown when another than the link's
  } rows[] = {
      {_T("https://help.example/manual/stdwin/advice.htm#NOTIFY_5000"), _T("stdwin/advice.htm"), _T("#NOTIFY_5000")},
      {_T("https://help.example/manual/stdwin/advice.htm?language=x#NOTIFY_1"), _T("stdwin/advice.htm"), _T("#NOTIFY_1")},
      // Links the shipped page lacks, anchors that are no program link.
      {_T("https://help.example/manual/stdwin/advice.htm#NOTIFY_77"), _T("stdwin/advice.htm"), nullptr},
      {_T("https://help.example/manual/stdwin/advice.htm#COMMAND_32860"), _T("stdwin/advice.htm"), nullptr},
      {_T("https://help.example/manual/stdwin/advice.htm#ADVISE_5008"), _T("stdwin/advice.htm"), nullptr},
      // Pages outside the online manual, or named to leave the folder.
      {_T("https://other.example/manual/stdwin/advice.htm#NOTIFY_5000"), nullptr, nullptr},
      {_T("https://help.example/manual/../manual/stdwin/advice.htm#NOTIFY_5000"), nullptr, nullptr},
      {_T("https://help.example/manual/stdwin/%2e%2e/stdwin/advice.htm#NOTIFY_5000"), nullptr, nullptr},
      {_T("https://help.example/manual//etc/advice.htm#NOTIFY_5000"), nullptr, nullptr},
      {_T("https://help.example/manual/#NOTIFY_5000"), nullptr, nullptr},
      // A link of another page to a page that has the link: the page shown
      // decides, and has no such link.
      {_T("https://help.example/manual/stdwin/advice.htm#NOTIFY_5000"), _T("stdwin/advice.htm"), nullptr,
       _T("https://help.example/manual/stdwin/commands.htm")},
      {_T("https://help.example/manual/stdwin/advice.htm#NOTIFY_5000"), _T("stdwin/advice.htm"), nullptr,
       _T("https://other.example/manual/stdwin/advice.htm")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.url));
    const KString file = CHelpPageView::GetShippedPageFile(row.url);
    EXPECT_EQ(file, row.file ? m_oem.GetManualFolder(nullptr) + row.file : KString());
    EXPECT_EQ(CHelpPageView::FindShippedLink(row.page ? row.page : row.url, row.url), CString(row.link ? row.link : _T("")));
  }
  // The local manual has no online pages.
  m_oem.IS_ONLINE_MANUAL = 0;
  EXPECT_TRUE(CHelpPageView::GetShippedPageFile(rows[0].url).IsEmpty());
}

}  // namespace
