/*
 * Saves catalogs to a temporary folder and reads them back through a second CBackupCatalog, so the
 * values compared have gone through the file and not just through memory. Save accepts the
 * contradictory part numbers and outward-leading names used here; it is Load that turns them down,
 * and ReadHeader does the same for the names. A refusal shows as a zero result, and bad content
 * also leaves a text in GetLastErrorText. The damage test takes the bytes of a good catalog and
 * alters copies of them.
 */
#include "engine/catalog/BackupCatalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/ZipTestSupport.h"
#include "util/CharSet.h"

// The records go in as b\xC3\xA4r.txt, x, gone and come back as gone, x, b\xC3\xA4r.txt, in path
// order. Their values sit at edges: 1ull << 40 does not fit in 32 bits, -20 is a time before 1970,
// and the two-byte UTF-8 letter must return unchanged.
TEST(BackupCatalogTest, RecordsComeBackSortedWithEveryField) {
  ov::test::TempFolder folder;
  CBackupCatalog catalog;
  catalog.m_nBackupTime = 1700000000;
  catalog.m_nBackupType = 1;
  catalog.m_strArchiveName = _T("set_20231114221320.zip");
  catalog.m_strSessionFolder = _T("set_14-11-2023_22-13");
  catalog.Add({"/home/u/b\xC3\xA4r.txt", 5, -20, 0100644, 0x20, 0});
  catalog.Add({"/home/u/a/deep/x", 1ull << 40, 1700000000, 0100600, 0x01, 0});
  catalog.Add({"/home/u/a/deep/gone", 0, 0, 0, 0, CBackupCatalog::FLAG_DELETED});
  ASSERT_TRUE(catalog.Save(folder.Path("c.ovcat")));

  CBackupCatalog read;
  ASSERT_TRUE(read.Load(folder.Path("c.ovcat")));
  EXPECT_EQ(1700000000, read.m_nBackupTime);
  EXPECT_EQ(1, read.m_nBackupType);
  EXPECT_TRUE(read.m_strArchiveName == catalog.m_strArchiveName);
  EXPECT_TRUE(read.m_strSessionFolder == catalog.m_strSessionFolder);
  ASSERT_EQ(3u, read.GetRecords().size());
  const auto& r = read.GetRecords();
  EXPECT_EQ("/home/u/a/deep/gone", r[0].Path);
  EXPECT_EQ(CBackupCatalog::FLAG_DELETED, static_cast<int>(r[0].Flags));
  EXPECT_EQ("/home/u/a/deep/x", r[1].Path);
  EXPECT_EQ(1ull << 40, r[1].Size);
  EXPECT_EQ(0100600u, r[1].Mode);
  EXPECT_EQ(1u, r[1].Attributes);
  EXPECT_EQ("/home/u/b\xC3\xA4r.txt", r[2].Path);
  EXPECT_EQ(-20, r[2].ModificationTime);
}

// A backup whose archive is in parts: the catalog keeps the count and each
// record's part. One of a single archive keeps the first version's form,
// whatever its records say; a record of a part past the count, or more
// parts than records, is damage.
TEST(BackupCatalogTest, TheArchivesPartsAndEachRecordsPartComeBack) {
  ov::test::TempFolder folder;
  struct CRow {
    const char* Name;
    uint32_t Parts;
    // Entry i becomes the part of record "/home/u/f<i>". Parts count from 0, so a count of 2
    // allows 0 and 1 and a record in part 2 is refused.
    std::vector<uint32_t> RecordParts;
    bool Reads;
    std::vector<uint32_t> PartsRead;  // in the records' order (by path)
  };
  // In the single-archive row the second record is saved with part 1 but reads back as 0, because
  // that form does not keep the records' parts.
  const CRow rows[] = {
      {"in three parts", 3, {2, 0, 1, 1}, true, {2, 0, 1, 1}},
      {"one archive", 1, {0, 1}, true, {0, 0}},
      {"a part past the count", 2, {0, 2}, false, {}},
      {"more parts than records", 3, {0, 1}, false, {}},
  };
  for (const CRow& row : rows) {
    SCOPED_TRACE(row.Name);
    CBackupCatalog catalog;
    catalog.m_nBackupTime = 1700000000;
    catalog.m_strArchiveName = _T("set_20231114221320.zip");
    catalog.m_nArchiveParts = row.Parts;
    for (size_t i = 0; i < row.RecordParts.size(); ++i) {
      CBackupCatalog::CRecord record;
      record.Path = "/home/u/f" + std::to_string(i);
      record.Size = i;
      record.Part = row.RecordParts[i];
      catalog.Add(record);
    }
    // Saving has to succeed for the contradictory rows too, so that the refusal is known to come
    // from Load.
    ASSERT_TRUE(catalog.Save(folder.Path("c.ovcat")));
    CBackupCatalog read;
    ASSERT_EQ(row.Reads, read.Load(folder.Path("c.ovcat")) != 0) << CImmutableANSIString(read.GetLastErrorText(), CP_UTF8);
    if (!row.Reads) continue;
    EXPECT_EQ(row.Parts, read.m_nArchiveParts);
    std::vector<uint32_t> parts;
    for (const CBackupCatalog::CRecord& record : read.GetRecords()) parts.push_back(record.Part);
    EXPECT_EQ(row.PartsRead, parts);
    ASSERT_TRUE(read.ReadHeader(folder.Path("c.ovcat")));
    EXPECT_EQ(row.Parts, read.m_nArchiveParts);
  }
}

TEST(BackupCatalogTest, DamagedOrForeignFilesAreRefusedWithoutCrash) {
  ov::test::TempFolder folder;
  CBackupCatalog catalog;
  for (int i = 0; i < 200; ++i) catalog.Add({"/data/file" + std::to_string(i), uint64_t(i), i, 0100644, 0, 0});
  ASSERT_TRUE(catalog.Save(folder.Path("good.ovcat")));
  std::ifstream in(folder.Native("good.ovcat"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The flips use XOR with a nonzero mask, which changes the byte whatever its value was: 0x40
  // turns one bit, 0xFF turns all eight. Each lambda works on its own copy, so good stays intact
  // for the next case.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "hello, this is no catalog"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"flipped check byte", [&] { std::string b = good; b[b.size() - 2] ^= 0x40; return b; }()},
      {"flipped data byte", [&] { std::string b = good; b[good.size() / 2] ^= 0xFF; return b; }()},
      {"huge length claim", [&] { std::string b = good; b[15] = 0x7F; return b; }()},
  };
  for (const Case& c : cases) {
    folder.Write("bad.ovcat", c.bytes);
    // A new object for each case, so an error text left by the previous one cannot satisfy the
    // check below.
    CBackupCatalog read;
    EXPECT_FALSE(read.Load(folder.Path("bad.ovcat"))) << c.what;
    EXPECT_FALSE(read.GetLastErrorText().IsEmpty()) << c.what;
  }
  CBackupCatalog missing;
  EXPECT_FALSE(missing.Load(folder.Path("none.ovcat")));
}

// The archive's and session folder's names lead nowhere but into the set's
// storage folder: a catalog that names anything else is refused, whole or
// by its header alone.
TEST(BackupCatalogTest, NamesThatLeadOutOfTheStorageFolderAreRefused) {
  ov::test::TempFolder folder;
  struct CRow {
    const TCHAR* archive;
    const TCHAR* session;
    bool reads;
  };
  const CRow rows[] = {
      {_T("set_20231114221320.zip"), _T("set_14-11-2023_22-13"), true},
      {_T(""), _T("set_14-11-2023_22-13"), true},  // only deletion marks left
      {_T("set_20231114221320.zip"), _T("../other_14-11-2023_22-13"), false},
      {_T("set_20231114221320.zip"), _T(".."), false},
      {_T("../../etc/hostname"), _T("set_14-11-2023_22-13"), false},
      {_T("sub/set_20231114221320.zip"), _T("set_14-11-2023_22-13"), false},
      {_T(".."), _T("set_14-11-2023_22-13"), false},
  };
  for (const CRow& row : rows) {
    SCOPED_TRACE(CImmutableANSIString(KString(row.session) + _T(" | ") + row.archive, CP_UTF8));
    CBackupCatalog catalog;
    catalog.m_nBackupTime = 1700000000;
    catalog.m_strArchiveName = row.archive;
    catalog.m_strSessionFolder = row.session;
    catalog.Add({"/home/u/a.txt", 1, 1, 0100644, 0, 0});
    ASSERT_TRUE(catalog.Save(folder.Path("c.ovcat")));
    CBackupCatalog read;
    EXPECT_EQ(row.reads, read.Load(folder.Path("c.ovcat")) != 0);
    // ReadHeader gets an object of its own, so its verdict owes nothing to the Load before it.
    CBackupCatalog header;
    EXPECT_EQ(row.reads, header.ReadHeader(folder.Path("c.ovcat")) != 0);
    if (!row.reads) EXPECT_FALSE(read.GetLastErrorText().IsEmpty());
  }
}
