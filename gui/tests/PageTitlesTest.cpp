// Page titles: one pooled text per title, whatever its case, alive after
// the sheet that used it.
#include "gui/PageTitles.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/LangManager.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"

namespace {

// Checks that InternPageTitle keeps one text per title in a pool and hands out pointers that stay
// valid. The first test follows the pool's size through repeated, empty and null titles. The
// second lets AddPageWithTitle give a page its title and uses the pointer after sheet and page are
// gone.
TEST(PageTitlesTest, TextsThatDifferOnlyInCaseShareTheFirstOne) {
  KStringArray pool;
  const struct {
    const TCHAR* text;
    const TCHAR* pooled;
    int poolSize;
  } rows[] = {
      {_T("Schedule"), _T("Schedule"), 1},
      {_T("SCHEDULE"), _T("Schedule"), 1},
      {_T("Storage"), _T("Storage"), 2},
      {_T(""), _T(""), 3},
      {nullptr, _T(""), 3},
  };
  LPCTSTR first = nullptr;
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.pooled));
    LPCTSTR title = InternPageTitle(pool, row.text);
    EXPECT_EQ(KString(row.pooled), KString(title));
    EXPECT_EQ(row.poolSize, pool.GetSize());
    if (!first) first = title;
  }
  // Compares addresses, not characters: another spelling must return the pointer handed out first.
  EXPECT_EQ(first, InternPageTitle(pool, _T("schedule")));  // the very same text
}

TEST(PageTitlesTest, PooledTextsOutliveTheSheetAndTheGrowingPool) {
  ui::EnsureApplication();
  ov::test::TempFolder folder;
  folder.Write("t.lng", "BLOCK MessageStrings\r\n2008=Target\r\n2005=Run kind\r\n");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  // AddPageWithTitle gets just the number 2008 and takes its text from this global.
  g_pLangManager = &lang;
  KStringArray pool;
  LPCTSTR title = nullptr;
  {
    // The inner block destroys sheet and page before the title is read again below.
    CPropertySheet sheet(_T("Sheet"));
    auto page = std::make_unique<CPropertyPage>(static_cast<UINT>(0));
    AddPageWithTitle(pool, &sheet, page.get(), 2008);
    title = page->m_psp.pszTitle;
    EXPECT_TRUE(page->m_psp.dwFlags & PSP_USETITLE);
    EXPECT_EQ(1, sheet.GetPageCount());
  }
  // Many more titles make the pool move its strings; their characters stay.
  for (int i = 0; i < 1000; ++i) InternPageTitle(pool, KString(_T("Title ")) + KString(static_cast<TCHAR>('a' + i % 26), i % 7 + 1));
  EXPECT_EQ(KString(_T("Target")), KString(title));
  EXPECT_EQ(title, InternPageTitle(pool, _T("TARGET")));
  // `lang` is local, so the global must not keep pointing at it.
  g_pLangManager = nullptr;
}

}  // namespace
