/*
 * Checks CStructuredDatabase against real files in a temporary folder: records are added, saved
 * and loaded again, and the bytes on disk are compared where the format matters. Field mode
 * escapes special characters and keeps comment lines, while line mode takes each line as one
 * value. The tests also cover deletion by column, files that cannot be read and UTF-16 text.
 */
#include "engine/base/StructuredDatabase.h"
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/DBParser.h"
#include "testing/TempFolder.h"

namespace {

KStringArray Row(std::initializer_list<const char16_t*> fields) {
  KStringArray row;
  for (const char16_t* field : fields) row.Add(field);
  return row;
}

TEST(StructuredDatabaseTest, RecordsSurviveSaveAndLoad) {
  ov::test::TempFolder folder;
  const KString path = folder.Path("disks.dat.dsk");
  {
    // The inner scope ends this object before the second one loads, so the later checks see only
    // what Save wrote.
    CStructuredDatabase db(path, CDBParser::PARSE_FIELDS, 8, CStructuredDatabase::LOAD_ON_OPEN);
    EXPECT_EQ(db.GetSize(), 0);  // a missing file is an empty database
    EXPECT_EQ(db.Add(Row({u"A:\\", u"Floppy & more"})), 0);
    // Each field would break a plain format: a leading # reads as a comment, % starts an escape,
    // and a line break would split the record. The ninth field exceeds the width of 8.
    db.Add(Row({u"#C:", u"100% line\r\nbreak", u"3", u"4", u"5", u"6", u"7", u"8", u"ninth"}));
    ASSERT_TRUE(db.Save());
  }
  CStructuredDatabase db(path, CDBParser::PARSE_FIELDS, 8, CStructuredDatabase::LOAD_ON_OPEN);
  ASSERT_EQ(db.GetSize(), 2);
  const KStringArray* first = db.GetFirst();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSize(), 8);  // padded to the item width
  EXPECT_TRUE((*first)[1] == KString(u"Floppy & more"));
  const KStringArray* second = db.GetNext();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE((*second)[0] == KString(u"#C:"));
  EXPECT_TRUE((*second)[1] == KString(u"100% line\r\nbreak"));
  EXPECT_EQ(second->GetSize(), 9);  // a field beyond the width is kept
  EXPECT_EQ(db.GetNext(), nullptr);
  // Readable text, one record per line.
  EXPECT_EQ(folder.Read("disks.dat.dsk").substr(0, 20), "A:\\&Floppy %26 more&");
}

TEST(StructuredDatabaseTest, CommentsAndUnknownLinesAreKeptWhereTheyStood) {
  ov::test::TempFolder folder;
  // Three of the six lines are records: Work with three fields, Home with four and Travel with
  // one. The blank line and the two comments do not count towards GetSize.
  folder.Write("groups.dat", "# made by hand\r\nWork&&\r\n\r\n# old groups\r\nHome&x&y&z\r\nTravel\r\n");
  CStructuredDatabase db(folder.Path("groups.dat"), CDBParser::PARSE_FIELDS, 3, CStructuredDatabase::LOAD_ON_OPEN);
  ASSERT_EQ(db.GetSize(), 3);
  EXPECT_EQ(db.Find(0, u"Home"), 1);
  // Find compares case, and -1 means no match.
  EXPECT_EQ(db.Find(0, u"home"), -1);
  EXPECT_EQ(db.DeleteByColumn(0, u"Work"), 1);
  // Deleting Work moved Travel from index 2 to 1.
  KStringArray* travel = db.GetAt(1);
  ASSERT_NE(travel, nullptr);
  (*travel)[1] = u"changed";
  ASSERT_TRUE(db.Save());
  // Home keeps its fourth field, and the comment above the deleted Work stays. Travel is written
  // with its padding: three fields, the last one empty, give "Travel&changed&".
  EXPECT_EQ(folder.Read("groups.dat"), "# made by hand\r\n\r\n# old groups\r\nHome&x&y&z\r\nTravel&changed&\r\n");
}

TEST(StructuredDatabaseTest, DeleteByColumnRemovesEveryMatch) {
  ov::test::TempFolder folder;
  CStructuredDatabase db(folder.Path("x.dat"), CDBParser::PARSE_FIELDS, 2, 0);
  // The matches at 2 and 3 are neighbours and the one at 5 is last: a loop that stepped on after
  // each removal would miss some.
  const char16_t* names[] = {u"a", u"b", u"a", u"a", u"c", u"a"};
  for (const char16_t* name : names) db.Add(Row({name}));
  EXPECT_EQ(db.DeleteByColumn(0, u"a"), 4);
  ASSERT_EQ(db.GetSize(), 2);
  EXPECT_TRUE((*db.GetAt(0))[0] == KString(u"b"));
  EXPECT_TRUE((*db.GetAt(1))[0] == KString(u"c"));
  // A column beyond the record matches nothing, even when the text sought is empty.
  EXPECT_EQ(db.DeleteByColumn(5, u""), 0);
  EXPECT_EQ(db.GetAt(2), nullptr);
}

TEST(StructuredDatabaseTest, AnUnreadableFileIsNeverOverwritten) {
  ov::test::TempFolder folder;
  // A folder in the file's place cannot be read by anyone; a file without
  // read rights only by a user without the rights to read anything.
  folder.Write("locked.dat", "Keep&me\r\n");
  chmod(folder.Native("locked.dat").c_str(), 0);
  std::filesystem::create_directory(folder.Native("folder.dat"));
  for (const char* name : {"locked.dat", "folder.dat"}) {
    SCOPED_TRACE(name);
    // A process that can read the file despite mode 0, such as one run by root, would load it
    // normally, so this case is skipped.
    if (std::string(name) == "locked.dat" && access(folder.Native(name).c_str(), R_OK) == 0) continue;
    CStructuredDatabase db(folder.Path(name), CDBParser::PARSE_FIELDS, 2, CStructuredDatabase::LOAD_ON_OPEN);
    EXPECT_FALSE(db.GetError().IsEmpty());
    EXPECT_EQ(db.GetSize(), 0);
    db.Add(Row({u"new"}));
    // Add still works in memory after the failed load, but Save must refuse, or the single new
    // record would replace content that was never read.
    EXPECT_FALSE(db.Save());
  }
  // The rights must return before the test itself can read the file.
  chmod(folder.Native("locked.dat").c_str(), 0600);
  EXPECT_EQ(folder.Read("locked.dat"), "Keep&me\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Native("folder.dat")));
}

TEST(StructuredDatabaseTest, LineModeAndUnicodeFiles) {
  ov::test::TempFolder folder;
  {
    CStructuredDatabase lines(folder.Path("lines.dat"), CDBParser::PARSE_LINES, 5, 0);
    // Line mode sets the width to 1 whatever the caller passes, here 5.
    EXPECT_EQ(lines.GetItemWidth(), 1);
    lines.Add(Row({u"one & two"}));
    lines.Add(Row({u"#not a comment"}));
    ASSERT_TRUE(lines.Save());
    CStructuredDatabase back(folder.Path("lines.dat"), CDBParser::PARSE_LINES, 1, CStructuredDatabase::LOAD_ON_OPEN);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_TRUE((*back.GetAt(1))[0] == KString(u"#not a comment"));
  }
  CStructuredDatabase wide(folder.Path("wide.dat"), CDBParser::PARSE_FIELDS, 2, 0, CHARSET_UNICODE);
  wide.Add(Row({u"Grüße", u"€"}));
  ASSERT_TRUE(wide.Save());
  // FF FE is the byte order mark of little-endian UTF-16, followed by G as 47 00. The explicit
  // length 4 keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(folder.Read("wide.dat").substr(0, 4), std::string("\xFF\xFEG\0", 4));
  CStructuredDatabase back(folder.Path("wide.dat"), CDBParser::PARSE_FIELDS, 2, CStructuredDatabase::LOAD_ON_OPEN,
                           CHARSET_UNICODE);
  ASSERT_EQ(back.GetSize(), 1);
  EXPECT_TRUE((*back.GetAt(0))[0] == KString(u"Grüße"));
  EXPECT_TRUE((*back.GetAt(0))[1] == KString(u"€"));
}

}  // namespace
