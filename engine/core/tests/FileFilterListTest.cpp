/*
 * Checks how filters decide which files a backup takes, from a single mask up to a whole set.
 * Masks are tried alone, then inside list items that join a path, a recursive flag and include and
 * exclude masks, then through a CReserveSet, which adds limits on date and size. The last test
 * stores a list in a CFieldRecord and loads it into a second list. Each test builds its own lists,
 * so their order does not matter.
 */
#include "engine/core/FileFilterList.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "platform/win32/FileHandle.h"
#include "util/CharSet.h"

namespace {

std::string Narrow(const KString& text) { return static_cast<const char*>(CImmutableANSIString(text, CP_UTF8)); }

// Case is ignored, a question mark needs exactly one character, and *.* takes even a name without
// a dot, such as Makefile.
TEST(FileFilterListTest, MaskMatching) {
  const struct {
    const char16_t* mask;
    const char16_t* name;
    bool match;
  } rows[] = {
      {u"*.doc", u"a.doc", true},       {u"*.doc", u"A.DOC", true},    {u"*.doc", u"a.docx", false},
      {u"*.*", u"Makefile", true},      {u"*", u"x", true},            {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},           {u"*a*b*c", u"xaxbxc", true},  {u"*a*b*c", u"xaxbx", false},
      {u"report*.txt", u"report-2024.txt", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(KString(row.mask) + u" / " + row.name));
    EXPECT_EQ(MatchFilterMask(row.mask, row.name) != 0, row.match);
  }
}

TEST(FileFilterListTest, ItemsTakeWhatTheirPathAndMasksSay) {
  CFileFilterList list(CFileFilterList::INCLUSIONS);
  list.Add(TRUE, u"/data/docs/", u"*.doc;*.txt;", u"~*;");
  // Not recursive and with empty masks: files directly in the folder match whatever their names,
  // so flat/x.bin is taken and flat/sub/x.bin is not.
  list.Add(FALSE, u"/data/flat/", u"", u"");
  list.Add(u"/etc/hosts", 0);
  list.Add(u"HKEY_CURRENT_USER\\Software\\x", 0);
  const struct {
    const char16_t* path;
    bool match;
  } rows[] = {
      {u"/data/docs/a.doc", true},       {u"/data/docs/sub/deep/b.TXT", true}, {u"/data/docs/a.pdf", false},
      {u"/data/docs/~a.doc", false},     {u"/data/docsx/a.doc", false},       {u"/data/flat/x.bin", true},
      {u"/data/flat/sub/x.bin", false},  {u"/etc/hosts", true},               {u"/etc/hosts2", false},
      {u"/Data/docs/a.doc", false},      {u"/data/docs/", false},
  };
  // Paths are compared with case, masks without: b.TXT fits *.txt, but /Data/docs is not
  // /data/docs. A folder's path must end at a separator, which keeps /data/docsx out, and the
  // folder itself is no match.
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.path));
    EXPECT_EQ(list.Matches(row.path) != 0, row.match);
  }
  // A folder is scanned if it leads to an item or can hold its files: /data lies above two items,
  // and /etc/ holds the single file hosts.
  EXPECT_TRUE(list.IsFolderToScan(u"/data"));
  EXPECT_TRUE(list.IsFolderToScan(u"/data/docs/sub"));
  EXPECT_FALSE(list.IsFolderToScan(u"/data/flat/sub"));
  EXPECT_FALSE(list.IsFolderToScan(u"/usr"));
  EXPECT_TRUE(list.IsFolderToScan(u"/etc/"));

  CIncludeFileFilterItem item;
  ASSERT_TRUE(list.GetInfo(0, item));
  EXPECT_FALSE(item.IsAllFiles());
  EXPECT_EQ(item.GetIncludeExts().GetSize(), 2);
  EXPECT_FALSE(list.GetInfo(4, item));
  ASSERT_TRUE(list.GetInfo(3, item));
  EXPECT_TRUE(item.IsRegistryPath());
}

TEST(FileFilterListTest, SetFilterAppliesExclusionsDatesAndSizes) {
  CReserveSet set;
  set.m_IncludeList.Add(TRUE, u"/src/", u"", u"");
  set.m_ExcludeList.Add(TRUE, u"/src/build/", u"", u"");
  set.m_ExcludeList.Add(TRUE, u"/src/", u"*.tmp", u"");
  set.m_nDateLimitFrom = 1000;
  set.m_nMaxFileSize = 100;
  set.m_nMinFileSize = 2;
  const struct {
    const char16_t* path;
    int64_t mtime;
    int64_t size;
    unsigned long attributes;
    bool taken;
  } rows[] = {
      {u"/src/main.cpp", 2000, 50, 0, true},
      {u"/src/build/main.o", 2000, 50, 0, false},
      {u"/src/x.tmp", 2000, 50, 0, false},
      {u"/src/old.cpp", 999, 50, 0, false},
      {u"/src/big.cpp", 2000, 101, 0, false},
      {u"/src/tiny.cpp", 2000, 1, 0, false},
      {u"/src/folder", 2000, 50, FILE_ATTRIBUTE_DIRECTORY, false},
  };
  // Each refused row breaks one rule and keeps the others, for instance time 999 against the limit
  // of 1000, or size 101 against the maximum of 100.
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.path));
    CFileSearcher::CFileInfo info;
    info.m_strName = row.path;
    info.m_nAttributes = row.attributes;
    info.m_stat.st_mtime = row.mtime;
    info.m_stat.st_size = row.size;
    EXPECT_EQ(set.IsFileToBackup(info) != 0, row.taken);
  }
}

TEST(FileFilterListTest, FieldsRoundTripWithAwkwardText) {
  CFileFilterList list(CFileFilterList::EXCLUSIONS);
  // These paths hold the field separator, the escape sign and a line break, so they come back
  // intact only if saving escapes them and loading undoes it.
  list.Add(TRUE, u"/a&b/100%/", u"*.x;", u"");
  list.Add(FALSE, u"/line\nbreak/", u"", u"*.y");
  CFieldRecord record;
  record.Set(u"Exclude.5", u"stale");  // beyond the list: not read
  list.SaveFields(record, u"Exclude");
  CFileFilterList back(CFileFilterList::EXCLUSIONS);
  back.LoadFields(record, u"Exclude");
  ASSERT_EQ(back.GetSize(), 2);
  EXPECT_EQ(KString(back.GetItem(0)->GetPath()), KString(u"/a&b/100%/"));
  EXPECT_EQ(KString(back.GetItem(1)->GetPath()), KString(u"/line\nbreak/"));
  EXPECT_FALSE(back.GetItem(1)->IsRecursive());
  EXPECT_EQ(KString(back.GetItem(1)->GetExcludeFileTypes()), KString(u"*.y"));
}

}  // namespace
