// The adviser's settings page: the two registry values it reads and writes,
// the limit it hands to the show counts, and resetting the counts.
#include "gui/AdviserSettigsPage.h"

#include <gtest/gtest.h>

#include "gui/AdviseCountArray.h"
#include "gui/LangManager.h"
#include "gui/ProgramRegistryKey.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/FileAPI.h"

namespace {

// Drives the page inside a real property sheet with simulated typing and clicks, then checks the
// registry values, the global show counts and the count file. Each test creates the sheet before
// touching a control, since the controls exist only from then on. The language manager and the
// counts are globals shared with the page, so the fixture sets them up before each test and resets
// them afterwards.
class AdviserSettigsPageTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    m_folder.Write("t.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n45=Forget the counts?\r\n"
                            "BLOCK AdviserSettings\r\nCAPTION=Adviser\r\n1844=Forget\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
    g_AdviseCounts.RemoveAll();
  }
  // The global pointer refers to a member of this fixture and the hook captures locals of a test,
  // so both must be cleared before those are gone.
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    g_pLangManager = nullptr;
    g_AdviseCounts.RemoveAll();
    g_AdviseCounts.SetLimit(0);
    ov::test::TestHome::TearDown();
  }
  // The fallback -9 is a value no test stores, so a missing entry cannot pass for 0 or 1.
  static int Stored(const TCHAR* name) { return CProgramRegistryKey(HKEY_CURRENT_USER).GetIntOrDefault(name, -9); }

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

TEST_F(AdviserSettigsPageTest, ReadsDefaultsAndWritesWhatIsShown) {
  CAdviserSettigsPage page;
  // The constructor already reads the registry, before any window exists.
  EXPECT_EQ(page.m_nShowLimit, 3u);
  EXPECT_EQ(page.m_nStartupMessage, -1);
  CPropertySheet sheet(_T("Adviser"));
  sheet.AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(page.m_nStartupMessage, 1);  // read again with 1 for missing
  CString caption;
  page.GetDlgItemText(IDC_ADVISER_RESET, caption);
  EXPECT_EQ(caption, CString(_T("Forget")));
  EXPECT_FALSE(page.IsDlgButtonChecked(IDC_ADVISER_STARTUP_TIP));
  EXPECT_FALSE(page.IsDlgButtonChecked(IDC_ADVISER_STARTUP_SERIES));
  ui::test::TypeText(page, IDC_ADVISER_LIMIT, u"0");
  ui::test::Click(page, IDC_ADVISER_STARTUP_TIP);
  EXPECT_TRUE(page.OnApply());
  EXPECT_EQ(Stored(_T("AdviserShowLimit")), 0);
  EXPECT_EQ(Stored(_T("AdviserStartupMessage")), 0);
  EXPECT_EQ(g_AdviseCounts.GetLimit(), 0);
  sheet.DestroyWindow();

  // A new page reads the stored zeros back, so a limit of 0 is not mistaken for a missing value
  // and turned into 3.
  CAdviserSettigsPage again;
  EXPECT_EQ(again.m_nShowLimit, 0u);
  EXPECT_EQ(again.m_nStartupMessage, 0);
}

// With neither startup button checked, applying stores 1, whereas choosing the tip stores 0.
TEST_F(AdviserSettigsPageTest, NothingChosenStoresTheSeries) {
  CAdviserSettigsPage page;
  CPropertySheet sheet(_T("Adviser"));
  sheet.AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  ui::test::TypeText(page, IDC_ADVISER_LIMIT, u"7");
  EXPECT_TRUE(page.OnApply());
  EXPECT_EQ(Stored(_T("AdviserShowLimit")), 7);
  EXPECT_EQ(Stored(_T("AdviserStartupMessage")), 1);
  EXPECT_EQ(g_AdviseCounts.GetLimit(), 7);
  sheet.DestroyWindow();
}

TEST_F(AdviserSettigsPageTest, ResetForgetsCountsOnlyOnYes) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    // Both passes start with one count in memory and on disk, so the answer alone decides the
    // outcome.
    g_AdviseCounts.RemoveAll();
    g_AdviseCounts.Increment(5008);
    ASSERT_TRUE(g_AdviseCounts.Save(GetAdviseCountFileName()));
    CAdviserSettigsPage page;
    CPropertySheet sheet(_T("Adviser"));
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    std::u16string asked;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      asked = text;
      return answer;
    });
    ui::test::Click(page, IDC_ADVISER_RESET);
    EXPECT_EQ(asked, u"Forget the counts?");
    const bool kept = answer == IDNO;
    EXPECT_EQ(g_AdviseCounts.GetSize(), kept ? 1 : 0);
    _stat64 st;
    // stat returns 0 when the file exists: it must survive No and be deleted on Yes.
    EXPECT_EQ(CFileAPI::stat(GetAdviseCountFileName(), &st) == 0, kept);
    sheet.DestroyWindow();
  }
}

}  // namespace
