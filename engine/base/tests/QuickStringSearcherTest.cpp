/*
 * Checks a collection that maps texts to pointers: Add and AddReference fill it, Find looks up and
 * Release empties it for new use. The constructor's argument selects exact comparison (0) or one
 * that ignores case (1).
 */
#include "engine/base/QuickStringSearcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QuickStringSearcherTest, ValuesAndMembership) {
  CQuickStringSearcher searcher(0);
  int a = 1, b = 2;
  // A text added by reference has to stay in place while the searcher holds it, as a literal does.
  const TCHAR* kept = u"/data/a.txt";
  EXPECT_TRUE(searcher.AddReference(kept, &a));
  EXPECT_TRUE(searcher.Add(u"a.txt", &a));
  EXPECT_TRUE(searcher.Add(u".tmp"));
  // The first value of a text stays.
  EXPECT_FALSE(searcher.Add(u"/data/a.txt", &b));
  EXPECT_EQ(searcher.Find(u"/data/a.txt"), &a);
  EXPECT_EQ(searcher.Find(u"a.txt"), &a);
  // Without a value the text itself answers, so members are told apart.
  EXPECT_NE(searcher.Find(u".tmp"), nullptr);
  struct Row {
    const char16_t* text;
    bool found;
  } rows[] = {{u"/data/A.txt", false}, {u"/data/a.tx", false}, {u"", false}, {u".TMP", false}, {u"a.txt", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
    EXPECT_EQ(searcher.Find(row.text) != nullptr, row.found);
  }
  EXPECT_EQ(searcher.Find(nullptr), nullptr);
  KStringArray texts = searcher.GetStringArray();
  // Of four texts offered one was a repeat, so three remain in the order they were added.
  ASSERT_EQ(texts.GetSize(), 3);
  EXPECT_EQ(texts.Find(u".tmp"), 2);
  EXPECT_TRUE(texts[0] == KString(u"/data/a.txt"));
  // Held by reference: a text added without value answers with itself.
  const TCHAR* member = u"/member";
  searcher.AddReference(member);
  // The KString is a different buffer, so the equal pointer shows that the stored text is returned
  // and not the argument.
  EXPECT_EQ(searcher.Find(KString(u"/member")), member);
  searcher.Release();
  EXPECT_EQ(searcher.GetSize(), 0);
  EXPECT_EQ(searcher.Find(u"a.txt"), nullptr);
  EXPECT_TRUE(searcher.Add(u"a.txt"));
}

TEST(QuickStringSearcherTest, IgnoringCase) {
  CQuickStringSearcher searcher(1);
  int value = 7;
  searcher.Add(u"Report.DOC", &value);
  EXPECT_EQ(searcher.Find(u"report.doc"), &value);
  EXPECT_EQ(searcher.Find(u"RÉPORT.doc"), nullptr);
  // Case is ignored beyond ASCII too, while É and E above remain different letters.
  searcher.Add(u"Ärger");
  EXPECT_NE(searcher.Find(u"äRGER"), nullptr);
  EXPECT_FALSE(searcher.Add(u"REPORT.doc"));
}

TEST(QuickStringSearcherTest, ManyTextsAllFoundNoneInvented) {
  CQuickStringSearcher searcher(0);
  std::vector<KString> names;
  for (int i = 0; i < 200000; ++i) {
    KString name;
    // The folder follows from the number: name2 lies in folder 2, so the path /1/name2.dat asked
    // for at the end consists of known parts but was never added.
    name.Format(_T("/home/user/files/%d/name%d.dat"), i % 100, i);
    names.push_back(name);
  }
  // The vector is complete before this loop; growing it later would move the strings that serve as
  // texts and values.
  for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(searcher.AddReference(names[i], &names[i]));
  EXPECT_EQ(searcher.GetSize(), 200000);
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(searcher.Find(KString(names[i])), &names[i]);
  EXPECT_EQ(searcher.Find(u"/home/user/files/1/name2.dat"), nullptr);
}

}  // namespace
