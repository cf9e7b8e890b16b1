// Help pages and addresses: where the manual is, the language suffix, what
// becomes a file address, anchors kept, and the message for what cannot be
// opened.
#include "gui/HelpPages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/BackupFileNames.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLCtrl.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Dialog.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

class HelpPagesTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    g_pLangManager = &m_lang;
    g_pOEMInfo = &m_oem;
    SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address);
      return m_openResult;
    });
  }
  void TearDown() override {
    SetUrlOpener(nullptr);
    ui::SetMessageBoxHook(nullptr);
    CHTMLCtrl::SetHelpPageHandler(nullptr);
    g_pfnAdviceFolder = nullptr;
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
  static CString Text(const KString& text) { return CString(static_cast<const TCHAR*>(text)); }
  KString Manual() { return m_oem.GetManualFolder(&m_lang); }

  CLangManager m_lang;
  COEMInfo m_oem;
  std::vector<CString> m_opened;
  BOOL m_openResult = TRUE;
};

TEST_F(HelpPagesTest, HelpPagesOfTheLocalAndTheOnlineManual) {
  struct Row {
    int online;
    const TCHAR* language;
    const TCHAR* page;
    KString expected;
  } rows[] = {
      {0, _T("English"), _T("stdwin\\options.htm"), KString(_T("file://")) + Manual() + _T("stdwin/options.htm")},
      {0, _T(""), _T(""), KString(_T("file://")) + Manual() + _T("stdwin/contents.htm")},
      {0, _T("Deutsch"), _T("stdwin\\bs_props.htm"),
       KString(_T("file://")) + Manual() + _T("stdwin/bs_props.htm?language=deutsch")},
      {1, _T("Deutsch"), _T("stdwin\\bs_props.htm"), g_pOEMInfo->MANUAL + _T("stdwin/bs_props.htm?language=deutsch")},
      {1, _T("ENGLISH"), _T(""), g_pOEMInfo->MANUAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.expected));
    m_opened.clear();
    m_oem.IS_ONLINE_MANUAL = row.online;
    m_lang.SetLanguageName(row.language);
    OpenHelpPage(nullptr, row.page);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], Text(row.expected));
  }
}

TEST_F(HelpPagesTest, AddressesGetTheirSchemeAndKeepTheirAnchors) {
  struct Row {
    const TCHAR* address;
    KString expected;
  } rows[] = {
      {_T("https://example.org/a.htm#one#two"), _T("https://example.org/a.htm#one#two")},
      {_T("MAILTO:help@example.org"), _T("MAILTO:help@example.org")},
      {_T("file:///tmp/x.htm"), _T("file:///tmp/x.htm")},
      {_T("./readme.htm#top"), KString(_T("file://")) + GetProgramFolderFileName(_T("./readme.htm#top"))},
      {_T("/srv/page.htm"), _T("file:///srv/page.htm")},
      {_T("page.htm"), _T("file://page.htm")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.address)));
    m_opened.clear();
    OpenUrl(nullptr, row.address);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], Text(row.expected));
  }
}

TEST_F(HelpPagesTest, AnAddressThatCannotBeOpenedIsShown) {
  std::u16string shown;
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  // The real opener refuses a page that does not exist, so nothing starts.
  SetUrlOpener(nullptr);
  OpenHelpPage(nullptr, _T("stdwin\\no_such_page.htm"));
  EXPECT_EQ(CString(shown.c_str()), Text(KString(_T("file://")) + Manual() + _T("stdwin/no_such_page.htm")));
}

TEST_F(HelpPagesTest, ManualLinksOfHtmlTextsOpenHelpPages) {
  InstallHelpHandlers();
  CHTMLCtrl text(RGB(255, 255, 255), 0);
  text.OnLinkClicked(_T("#MANUAL_stdwin\\restore.htm"));
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(m_opened[0], Text(KString(_T("file://")) + Manual() + _T("stdwin/restore.htm")));
}

TEST_F(HelpPagesTest, TheShippedManualIsCopiedToTheCommonFolder) {
  ASSERT_TRUE(InstallManual());
  const std::string contents = ov::test::ToUtf8(Manual()) + "stdwin/contents.htm";
  EXPECT_TRUE(std::filesystem::exists(contents));
  // Help pages and the adviser then find it there.
  InstallHelpHandlers();
  EXPECT_EQ(g_pfnAdviceFolder(), Manual());
  CAdviseDatabase advice;
  ASSERT_TRUE(advice.Load(g_pfnAdviceFolder(), nullptr));
  EXPECT_FALSE(advice.GetAdvice(5008).IsEmpty());
  m_oem.IS_ONLINE_MANUAL = 1;
  EXPECT_EQ(g_pfnAdviceFolder(), GetProgramFolder());
}

}  // namespace
