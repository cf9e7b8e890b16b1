// The advice pages: markers of both forms, where a text ends, the last
// advice of a page, a marker right after a text, language ids, and the scan
// order of a folder tree.
#include "gui/AdviseDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/LangManager.h"
#include "testing/TempFolder.h"
#include "util/PathUtil.h"

namespace {

std::string Ids(const CAdviseDatabase& db) {
  std::string out;
  for (INT_PTR i = 0; i < db.GetPageCount(); ++i) {
    out += ov::test::ToUtf8(KString(GetShortFileName(db.GetPage(i)->m_strPath))) + ":";
    for (DWORD id : db.GetPage(i)->m_Ids) out += std::to_string(id) + ",";
    out += " ";
  }
  return out;
}

TEST(AdviseDatabaseTest, PagesAreIndexedByTheirMarkers) {
  struct Row {
    const char* name;
    const char* page;
    const char* ids;  // what the index holds for the page ("" when dropped)
  } rows[] = {
      {"two comment markers with a plain comment between",
       "<!--ADVISE 7-->Seven<!-- x --><!--ADVISE 8-->Eight<!-- end -->", "7,8,"},
      {"marker right after a text is found", "<!--ADVISE 7-->Seven<!--ADVISE 8-->Eight<!-- end -->", "7,8,"},
      {"last advice runs to the end", "<!--ADVISE 7-->Seven<!-- x --><!--ADVISE 9-->Nine", "7,9,"},
      {"anchor form", "<A NAME=\"ADVISE_3\"></A>Three<!-- -->", "3,"},
      {"marker without its closing part ends the scan", "<!--ADVISE 4-->Four<!--ADVISE 5 Five", "4,"},
      {"no marker", "<p>Nothing to say</p>", ""},
      {"lower-case anchor is no marker", "<a name=\"ADVISE_3\"></a>x<!-- -->", ""},
      {"blanks and sign before the id", "<!--ADVISE  -12-->neg<!-- -->", "4294967284,"},
      {"no number gives 0", "<!--ADVISE x-->zero<!-- -->", "0,"},
      {"duplicates kept", "<!--ADVISE 2-->a<!--ADVISE 2-->b", "2,2,"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ov::test::TempFolder folder;
    folder.Write("p.htm", row.page);
    CAdviseDatabase db;
    EXPECT_TRUE(db.Load(folder.Path(), nullptr));
    EXPECT_EQ(Ids(db), *row.ids ? std::string("p.htm:") + row.ids + " " : std::string());
  }
}

TEST(AdviseDatabaseTest, TextsWithTheirPageAndForm) {
  ov::test::TempFolder folder;
  folder.Write("tips.htm",
               "<html><A NAME=\"ADVISE_3\"></A>First line\r\nsecond line<!-- -->"
               "<!--ADVISE 8-->Use <b>%s</b> here<!-- end -->"
               "<!--ADVISE 9-->Trailing advice\n");
  CAdviseDatabase db;
  ASSERT_TRUE(db.Load(folder.Path(), nullptr));
  struct Row {
    unsigned id;
    KString text;
    BOOL anchor;
    bool found;
  } rows[] = {
      {3, _T("First line second line"), TRUE, true},
      {8, _T("Use <b>%s</b> here"), FALSE, true},  // page texts are never formats
      {9, _T("Trailing advice "), FALSE, true},
      {10, _T(""), FALSE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    KString page = _T("untouched");
    BOOL anchor = 7;
    EXPECT_EQ(db.GetAdvice(row.id, &page, &anchor), row.text);
    if (row.found) {
      EXPECT_EQ(page, folder.Path("tips.htm"));
      EXPECT_EQ(anchor, row.anchor);
    } else {
      EXPECT_EQ(page, KString(_T("untouched")));
      EXPECT_EQ(anchor, 7);
    }
  }
}

TEST(AdviseDatabaseTest, LanguageIdsComeFromTheMessages) {
  ov::test::TempFolder folder;
  folder.Write("t.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n12=Line one\\nline two %s end\r\n");
  folder.Write("pages/p.htm", "<!--ADVISE 1000013-->From the page<!-- -->");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  CAdviseDatabase db;
  ASSERT_TRUE(db.Load(folder.Path("pages"), &lang));
  KString page = _T("untouched");
  BOOL anchor = TRUE;
  // Line breaks kept; a conversion without argument prints empty.
  EXPECT_EQ(db.GetAdvice(1000012, &page, &anchor), KString(_T("Line one\nline two  end")));
  EXPECT_EQ(page, KString(_T("untouched")));
  EXPECT_FALSE(anchor);
  // An empty message falls back to the pages.
  EXPECT_EQ(db.GetAdvice(1000013, &page), KString(_T("From the page")));
}

TEST(AdviseDatabaseTest, SubfoldersComeFirstAndUnreadablePagesStopTheScan) {
  ov::test::TempFolder folder;
  folder.Write("b.htm", "<!--ADVISE 1-->b<!-- -->");
  folder.Write("a.HTM", "<!--ADVISE 2-->a<!-- -->");
  folder.Write("notes.txt", "<!--ADVISE 3-->not a page<!-- -->");
  folder.Write("sub/c.htm", "<!--ADVISE 4-->c<!-- -->");
  CAdviseDatabase db;
  ASSERT_TRUE(db.Load(folder.Path(), nullptr));
  EXPECT_EQ(Ids(db), "c.htm:4, a.HTM:2, b.htm:1, ");
  EXPECT_EQ(db.GetAdvice(4), KString(_T("c")));

  folder.Write("b.htm", "<!--ADVISE 5-->new<!-- -->");
  ASSERT_TRUE(db.Reload());
  EXPECT_EQ(db.GetAdvice(5), KString(_T("new")));
  EXPECT_EQ(db.GetAdvice(1), KString());

  // A page that cannot be read (a link to nothing) stops the scan there.
  std::filesystem::create_symlink(folder.Native("gone.htm"), folder.Native("a0.htm"));
  EXPECT_FALSE(db.Reload());
  EXPECT_EQ(Ids(db), "c.htm:4, a.HTM:2, ");
}

// The adviser draws its markup with "&nbsp;" as its only entity: any other
// in a shipped tip would show raw, so the tips write such characters as
// they are.
TEST(AdviseDatabaseTest, ShippedTipsHoldNoEntityTheAdviserWouldShowRaw) {
  CAdviseDatabase db;
  ASSERT_TRUE(db.Load(GetProgramFolderFileName(_T("resources/manual")), nullptr));
  ASSERT_GT(db.GetPageCount(), 0);
  int tips = 0;
  for (INT_PTR i = 0; i < db.GetPageCount(); ++i) {
    for (DWORD id : db.GetPage(i)->m_Ids) {
      const std::string text = ov::test::ToUtf8(db.GetAdvice(id));
      ++tips;
      for (size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
        const size_t end = text.find_first_not_of("#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", at + 1);
        if (end == std::string::npos || text[end] != ';' || end == at + 1) continue;
        EXPECT_EQ(text.substr(at, end + 1 - at), "&nbsp;") << "tip " << id << ": " << text;
      }
    }
  }
  EXPECT_GT(tips, 10);
  EXPECT_NE(ov::test::ToUtf8(db.GetAdvice(5032)).find("cat name.[0-9]* > name"), std::string::npos);
}

}  // namespace
