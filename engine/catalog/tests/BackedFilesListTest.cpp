#include "engine/catalog/BackedFilesList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/BackupCatalog.h"
#include "testing/ZipTestSupport.h"
#include "util/CharSet.h"

namespace {

std::u16string U16(const KString& text) {
  return std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

KString SaveCatalog(const ov::test::TempFolder& folder, const std::string& name, int64_t time,
                    const std::vector<CBackupCatalog::CRecord>& records) {
  CBackupCatalog catalog;
  catalog.m_nBackupTime = time;
  catalog.m_strArchiveName = K(name + ".zip");
  for (const auto& record : records) catalog.Add(record);
  EXPECT_TRUE(catalog.Save(folder.Path(name)));
  return folder.Path(name);
}

// Each file's versions as (backup time, size), oldest first.
using Versions = std::vector<std::pair<int64_t, int64_t>>;

std::map<std::u16string, Versions> Contents(const CBackedFilesList& list) {
  std::map<std::u16string, Versions> contents;
  for (int i = 0; i < list.GetSize(); ++i) {
    Versions& versions = contents[U16(list.GetAt(i)->GetFileName())];
    for (const CBackedFileVersionInfo* v = list.GetAt(i)->GetFirstVersionInfo(); v; v = v->GetNext())
      versions.emplace_back(v->m_nBackupTime, v->m_nSize);
  }
  return contents;
}

}  // namespace

// Many backups naming overlapping sets of files, handed over in any order:
// every file once, sorted by its UTF-16 name, with each backup's version in
// backup order and pointing at its own backup. Counts of catalogs that are
// odd, even and one take every path of the merge. The large row holds
// more records and path bytes than the list's arrays start with, so they
// grow (and move) several times while the catalogs are read.
TEST(BackedFilesListTest, ManyCatalogsMergeIntoOneSortedListWithVersionsInBackupOrder) {
  struct CRow {
    int CatalogCount;
    int Files;
    size_t Padding;  // a long folder name, for many path bytes
  };
  for (const CRow row : {CRow{1, 60, 0}, CRow{2, 60, 0}, CRow{7, 60, 0}, CRow{16, 60, 0}, CRow{3, 40000, 60}}) {
    const int catalogCount = row.CatalogCount;
    SCOPED_TRACE(testing::Message() << catalogCount << " catalogs of " << row.Files);
    ov::test::TempFolder folder;
    std::mt19937 random(static_cast<uint32_t>(catalogCount));
    std::map<std::u16string, Versions> expected;
    std::vector<KString> paths;
    const std::string padding(row.Padding, 'p');
    for (int c = 0; c < catalogCount; ++c) {
      const int64_t time = 1000 + c * 10;
      std::vector<CBackupCatalog::CRecord> records;
      for (int f = 0; f < row.Files; ++f) {
        if (random() % 3 == 0) continue;  // this backup did not hold it
        // Names that share long beginnings, and folder and file names whose
        // order differs from the order of their full paths ("a.b" < "a/").
        const std::string name = "/data/" + padding + std::string(f % 2 ? "a.b" : "a") + "/f" +
                                 std::to_string(f % 10) + "/" + std::to_string(f);
        const int64_t size = c * 100 + f;
        records.push_back({name, static_cast<uint64_t>(size), time, 0100644, 0, 0});
        expected[U16(K(name))].emplace_back(time, size);
      }
      paths.push_back(SaveCatalog(folder, "c" + std::to_string(c), time, records));
    }
    std::shuffle(paths.begin(), paths.end(), random);
    KStringArray catalogs;
    for (const KString& path : paths) catalogs.Add(path);

    CBackedFilesList list;
    // Twice into one list: a reload replaces what the list held.
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE(load);
      ASSERT_TRUE(list.LoadCatalogs(catalogs));
      ASSERT_EQ(catalogCount, list.GetBackupCount());
      EXPECT_EQ(expected, Contents(list));
      for (int i = 1; i < list.GetSize(); ++i)
        EXPECT_LT(U16(list.GetAt(i - 1)->GetFileName()), U16(list.GetAt(i)->GetFileName()));
      for (int i = 0; i < list.GetSize(); ++i) {
        CBackedUpFileInfo* file = list.GetAt(i);
        EXPECT_EQ(file, list.Find(file->GetFileName()));
        for (const CBackedFileVersionInfo* v = file->GetFirstVersionInfo(); v; v = v->GetNext())
          EXPECT_EQ(v->m_nBackupTime, list.GetBackupOf(*v).BackupTime);
      }
    }
  }
}

// Catalogs keep UTF-8 byte order, the order of code points; the list keeps
// UTF-16 order, in which a character above U+FFFF (a surrogate pair) comes
// before U+E000..U+FFFF. Look-ups must find both, and a file in two
// backups still gets both versions.
// A backup whose archive is in parts has an entry for each part, after
// its first and before the next backup, each named after its part; each
// version points at the part that holds it and keeps its backup's time.
TEST(BackedFilesListTest, EachPartOfABackupsArchiveIsAnEntryThatItsFilesPointAt) {
  ov::test::TempFolder folder;
  const auto record = [](const char* path, int64_t size, uint32_t part) {
    CBackupCatalog::CRecord made;
    made.Path = path;
    made.Size = static_cast<uint64_t>(size);
    made.Part = part;
    return made;
  };
  KStringArray catalogs;
  catalogs.Add(SaveCatalog(folder, "s_300", 300, {record("/a", 3, 0)}));
  {
    CBackupCatalog catalog;
    catalog.m_nBackupTime = 200;
    catalog.m_strArchiveName = _T("s_200.zip");
    catalog.m_nArchiveParts = 3;
    for (const auto& made : {record("/a", 2, 0), record("/b", 20, 2), record("/c", 30, 1)}) catalog.Add(made);
    ASSERT_TRUE(catalog.Save(folder.Path("s_200")));
    catalogs.Add(folder.Path("s_200"));
  }
  catalogs.Add(SaveCatalog(folder, "s_100", 100, {record("/a", 1, 0), record("/c", 10, 0)}));
  CBackedFilesList list;
  ASSERT_TRUE(list.LoadCatalogs(catalogs));
  std::vector<std::u16string> names;
  std::vector<int> parts;
  for (int i = 0; i < list.GetBackupCount(); ++i) {
    names.push_back(U16(list.GetBackup(i).ArchiveName));
    parts.push_back(list.GetBackup(i).Part);
  }
  EXPECT_EQ(std::vector<std::u16string>({u"s_100.zip", u"s_200.zip", u"s_200_part0002.zip", u"s_200_part0003.zip",
                                         u"s_300.zip"}),
            names);
  EXPECT_EQ(std::vector<int>({0, 0, 1, 2, 0}), parts);
  EXPECT_EQ(3, list.CountWholeBackups());
  // Each file's versions: where each lies, and the backup's time.
  const auto where = [&list](const TCHAR* path) {
    std::vector<std::pair<std::u16string, int64_t>> found;
    for (const CBackedFileVersionInfo* v = list.Find(path)->GetFirstVersionInfo(); v; v = v->GetNext())
      found.emplace_back(U16(list.GetBackupOf(*v).ArchiveName), v->m_nBackupTime);
    return found;
  };
  using Where = std::vector<std::pair<std::u16string, int64_t>>;
  EXPECT_EQ(Where({{u"s_100.zip", 100}, {u"s_200.zip", 200}, {u"s_300.zip", 300}}), where(_T("/a")));
  EXPECT_EQ(Where({{u"s_200_part0003.zip", 200}}), where(_T("/b")));
  EXPECT_EQ(Where({{u"s_100.zip", 100}, {u"s_200_part0002.zip", 200}}), where(_T("/c")));
}

TEST(BackedFilesListTest, NamesBeyondTheBasicPlaneAreFoundInUtf16Order) {
  ov::test::TempFolder folder;
  const std::string fullwidth = "/d/\xEF\xBC\x81.txt";   // U+FF01
  const std::string emoji = "/d/\xF0\x9F\x98\x80.txt";   // U+1F600
  const std::string plain = "/d/z.txt";
  KStringArray catalogs;
  catalogs.Add(SaveCatalog(folder, "c1", 100,
                           {{fullwidth, 1, 1, 0100644, 0, 0}, {emoji, 2, 1, 0100644, 0, 0}, {plain, 3, 1, 0100644, 0, 0}}));
  catalogs.Add(SaveCatalog(folder, "c2", 200, {{fullwidth, 4, 1, 0100644, 0, 0}, {emoji, 5, 1, 0100644, 0, 0}}));
  CBackedFilesList list;
  ASSERT_TRUE(list.LoadCatalogs(catalogs));
  ASSERT_EQ(3, list.GetSize());
  EXPECT_EQ(U16(K(emoji)), U16(list.GetAt(1)->GetFileName()));
  EXPECT_EQ(U16(K(fullwidth)), U16(list.GetAt(2)->GetFileName()));
  struct Case {
    std::string name;
    Versions versions;
  } cases[] = {{fullwidth, {{100, 1}, {200, 4}}}, {emoji, {{100, 2}, {200, 5}}}, {plain, {{100, 3}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBackedUpFileInfo* file = list.Find(K(c.name));
    ASSERT_NE(nullptr, file);
    Versions versions;
    for (const CBackedFileVersionInfo* v = file->GetFirstVersionInfo(); v; v = v->GetNext())
      versions.emplace_back(v->m_nBackupTime, v->m_nSize);
    EXPECT_EQ(c.versions, versions);
  }
}

// A catalog that cannot be read leaves the list of the others whole, and
// the versions of the readable ones point at their own backups.
TEST(BackedFilesListTest, UnreadableCatalogAmongOthersLeavesTheRestIntact) {
  ov::test::TempFolder folder;
  KStringArray catalogs;
  catalogs.Add(SaveCatalog(folder, "c1", 100, {{"/d/a", 1, 1, 0100644, 0, 0}, {"/d/b", 2, 1, 0100644, 0, 0}}));
  folder.Write("cut.ovcat", "OVCAT");
  catalogs.Add(folder.Path("cut.ovcat"));
  catalogs.Add(SaveCatalog(folder, "c3", 300, {{"/d/a", 3, 1, 0100644, 0, 0}}));
  CBackedFilesList list;
  KStringArray errors;
  EXPECT_FALSE(list.LoadCatalogs(catalogs, &errors));
  EXPECT_EQ(1, errors.GetSize());
  ASSERT_EQ(2, list.GetBackupCount());
  const std::map<std::u16string, Versions> expected = {{u"/d/a", {{100, 1}, {300, 3}}}, {u"/d/b", {{100, 2}}}};
  EXPECT_EQ(expected, Contents(list));
  const CBackedUpFileInfo* a = list.Find(_T("/d/a"));
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(list.GetBackupOf(*a->GetLastVersionInfo()).ArchiveName == _T("c3.zip"));
}

// Names are kept as the catalogs' UTF-8 and looked up by it. A catalog
// name that is not UTF-8 as this program writes it (a byte of another code
// page, a NUL) is kept as its UTF-16 form reads, so that the name a file
// shows finds it again.
TEST(BackedFilesListTest, NamesThatAreNotPlainUtf8AreFoundByTheNameTheyShow) {
  struct Case {
    std::string bytes;
    std::u16string shown;
  } cases[] = {
      {"/d/caf\xE9", u"/d/caf\xDCE9"},
      {std::string("/d/cut\0tail", 11), u"/d/cut"},
      {"/d/plain", u"/d/plain"},
      {"/d/\xC3\xA9t\xC3\xA9", u"/d/\u00E9t\u00E9"},
  };
  ov::test::TempFolder folder;
  std::vector<CBackupCatalog::CRecord> records;
  for (const Case& c : cases) records.push_back({c.bytes, 1, 1, 0100644, 0, 0});
  KStringArray catalogs;
  catalogs.Add(SaveCatalog(folder, "c1", 100, records));
  CBackedFilesList list;
  ASSERT_TRUE(list.LoadCatalogs(catalogs));
  ASSERT_EQ(4, list.GetSize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const CBackedUpFileInfo* file = list.Find(c.shown.c_str());
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(c.shown, U16(file->GetFileName()));
  }
}

// Each catalog is read once, in any order. One damaged past its header (its
// end cut off) still names its backup, with no files; one without a header
// is left out. Either way the others' versions keep their backups, and the
// damage is reported once.
TEST(BackedFilesListTest, DamagedCatalogIsReportedOnceAndKeepsItsBackupWhenItsHeaderReads) {
  struct Case {
    const char* label;
    bool cutBody;  // else not a catalog at all
    int backups;
  } cases[] = {{"end cut off", true, 3}, {"not a catalog", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ov::test::TempFolder folder;
    KStringArray catalogs;
    catalogs.Add(SaveCatalog(folder, "c3", 300, {{"/d/a", 3, 1, 0100644, 0, 0}}));
    std::vector<CBackupCatalog::CRecord> many;
    for (int i = 0; i < 2000; ++i) many.push_back({"/d/many/" + std::to_string(i), 2, 1, 0100644, 0, 0});
    const KString damaged = SaveCatalog(folder, "c2", 200, many);
    std::string bytes = folder.Read("c2");
    bytes = c.cutBody ? bytes.substr(0, bytes.size() / 2) : "not a catalog";
    folder.Write("c2", bytes);
    catalogs.Add(damaged);
    catalogs.Add(SaveCatalog(folder, "c1", 100, {{"/d/a", 1, 1, 0100644, 0, 0}, {"/d/b", 2, 1, 0100644, 0, 0}}));
    CBackedFilesList list;
    KStringArray errors;
    EXPECT_FALSE(list.LoadCatalogs(catalogs, &errors));
    EXPECT_EQ(1, errors.GetSize());
    ASSERT_EQ(c.backups, list.GetBackupCount());
    const std::map<std::u16string, Versions> expected = {{u"/d/a", {{100, 1}, {300, 3}}}, {u"/d/b", {{100, 2}}}};
    EXPECT_EQ(expected, Contents(list));
    const CBackedUpFileInfo* a = list.Find(_T("/d/a"));
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(list.GetBackupOf(*a->GetFirstVersionInfo()).ArchiveName == _T("c1.zip"));
    EXPECT_TRUE(list.GetBackupOf(*a->GetLastVersionInfo()).ArchiveName == _T("c3.zip"));
    for (int i = 1; i < list.GetBackupCount(); ++i) EXPECT_LT(list.GetBackup(i - 1).BackupTime, list.GetBackup(i).BackupTime);
  }
}
