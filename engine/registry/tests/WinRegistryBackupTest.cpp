/*
 * Runs export, import and hive repair against a real registry kept below the test home. The
 * fixture fills one key with values of many types and some subkeys; tests export it to a file,
 * change the key or the file, import, and compare snapshots taken before and after. Entry names
 * are checked from a table. The last test copies the database file behind the registry, overwrites
 * part of the copy and has it rebuilt, using SQLite directly to judge the result.
 */
#include "engine/registry/WinRegistryBackup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/RegistryDump.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Gives the UTF-16 units low byte first and adds no terminator; callers append it where the stored
// value should have one.
std::string Bytes(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Holds the handle of Software\Test open for the whole test. Snapshot reads through that same
// handle before and after an import, so the import has to leave it usable.
class WinRegistryBackupTest : public ov::test::TestHome {
 protected:
  // The base class is set up before the first registry call, and TearDown closes the key before
  // the base is torn down. If an ASSERT fails here, the test body is skipped but TearDown still
  // runs, which is why it checks key for null.
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    Set(key, u"Text", REG_SZ, Bytes(std::u16string(u"value \"q\"\n") + u'\0'));
    Set(key, u"", REG_SZ, Bytes(std::u16string(u"default") + u'\0'));
    Set(key, u"Expand", REG_EXPAND_SZ, Bytes(std::u16string(u"%HOME%") + u'\0'));
    // The length 5 is needed because the text has NULs inside: 'a', NUL, 'b', NUL and the NUL that
    // ends the list.
    Set(key, u"Multi", REG_MULTI_SZ, Bytes(std::u16string(u"a\0b\0\0", 5)));
    Set(key, u"Dword", REG_DWORD, std::string("\x07\x00\x00\x00", 4));
    Set(key, u"Qword", REG_QWORD, std::string("\x01\x00\x00\x00\x00\x00\x00\x09", 8));
    Set(key, u"Binary", REG_BINARY, std::string("\x00\x01\xff", 3));
    Set(key, u"Empty", REG_BINARY, "");
    Set(key, u"Cut", REG_SZ, "ab");  // no terminator: kept as it is
    HKEY sub = nullptr;
    // One call creates both levels, Sub and Deeper. Sub itself holds no values, so the export must
    // also carry a key that is only a parent.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, u"Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
    Set(sub, u"name with \\ and ]", REG_DWORD, std::string("\x01\x02\x03\x04", 4));
    RegCloseKey(sub);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, u"EmptyKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
    RegCloseKey(sub);
  }
  void TearDown() override {
    if (key) RegCloseKey(key);
    ov::test::TestHome::TearDown();
  }
  // A failed ASSERT leaves only this function, not the test that called it; the test is marked as
  // failed but goes on.
  static void Set(HKEY k, const char16_t* name, DWORD type, const std::string& data) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())));
  }
  std::vector<std::string> Snapshot() {
    std::vector<std::string> out;
    DumpRegistryKey(key, u"", out);
    return out;
  }
  // Saves Software\Test, less the excluded subkeys, as test.ovreg in the test's folder and returns
  // its path. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  KString Export(const KStringArray& excluded = KStringArray()) {
    CRegistryFile file;
    KStringArray keys, missing;
    KString error;
    keys.Add(u"HKCU\\Software\\Test");
    EXPECT_TRUE(CWinRegistryBackup::ExportKeys(keys, excluded, file, &missing, &error));
    EXPECT_EQ(0, missing.GetSize());
    EXPECT_TRUE(file.Save(folder.Path("test.ovreg")));
    return folder.Path("test.ovreg");
  }

  HKEY key = nullptr;
  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(WinRegistryBackupTest, ExportThenImportPutsTheKeyBackExactly) {
  const std::vector<std::string> before = Snapshot();
  const KString saved = Export();

  // Changed, deleted and added values and keys.
  Set(key, u"Text", REG_SZ, Bytes(std::u16string(u"other") + u'\0'));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u"Dword"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u""));
  Set(key, u"Added", REG_DWORD, std::string(4, '\0'));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(key, u"Sub"));
  HKEY added = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, u"AddedKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &added, nullptr));
  RegCloseKey(added);
  // Makes sure the changes took effect; otherwise the final comparison would hold even if Import
  // did nothing.
  ASSERT_NE(before, Snapshot());

  KString error;
  ASSERT_TRUE(CWinRegistryBackup::Import(saved, &error)) << static_cast<const char*>(CImmutableANSIString(error, CP_UTF8));
  // Equality needs more than writing the saved values back: Added and AddedKey are not in the file
  // and must be gone, because the key was saved as whole.
  EXPECT_EQ(before, Snapshot());
}

TEST_F(WinRegistryBackupTest, ADamagedFileWritesNothing) {
  const KString saved = Export();
  const std::string good = folder.Read("test.ovreg");
  // The damage is on the last line: a reader that wrote as it read would
  // already have changed the key.
  folder.Write("test.ovreg", good + "[HKCU\\Software\\Test\\Late]\n\"x\"=dword:12\n");
  // With Text deleted, the registry differs from the file's good part. An import that wrote
  // anything before it met the bad dword, two digits instead of eight, would bring Text back and
  // change the snapshot.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u"Text"));
  const std::vector<std::string> before = Snapshot();
  KString error;
  EXPECT_FALSE(CWinRegistryBackup::Import(saved, &error));
  EXPECT_GE(error.Find(u"line"), 0);
  EXPECT_EQ(before, Snapshot());
  EXPECT_FALSE(CWinRegistryBackup::Import(folder.Path("missing.ovreg")));
}

TEST_F(WinRegistryBackupTest, ExcludedSubkeysAndMissingKeysAreLeftOut) {
  KStringArray excluded;
  // Written "sub" while the key is "Sub": exclusion ignores case.
  excluded.Add(u"HKEY_CURRENT_USER\\Software\\Test\\sub");
  Export(excluded);
  CRegistryFile file;
  ASSERT_TRUE(file.Load(folder.Path("test.ovreg")));
  EXPECT_NE(nullptr, file.FindKey(u"HKCU\\Software\\Test\\EmptyKey"));
  EXPECT_EQ(nullptr, file.FindKey(u"HKCU\\Software\\Test\\Sub"));

  CRegistryFile other;
  KStringArray keys, missing;
  // The two bad paths are treated differently. A key that does not exist is only noted in missing,
  // with its root written in full, while a path without a root makes the call fail and is named in
  // error.
  keys.Add(u"HKLM\\Software\\Nothing");
  keys.Add(u"Software\\NoRoot");
  KString error;
  EXPECT_FALSE(CWinRegistryBackup::ExportKeys(keys, KStringArray(), other, &missing, &error));
  ASSERT_EQ(1, missing.GetSize());
  EXPECT_EQ(KString(u"HKEY_LOCAL_MACHINE\\Software\\Nothing"), missing[0]);
  EXPECT_GE(error.Find(u"NoRoot"), 0);
}

TEST_F(WinRegistryBackupTest, ArchiveEntryNamesAreSafeAndDistinct) {
  // '/' becomes %2F and '%' becomes %25, so "a/b" cannot be mistaken for two levels and "c%d"
  // stays unambiguous. Only the first dot of a name is escaped: ".." gives "%2E.", which is no
  // longer a parent folder. The final '\' is dropped.
  struct {
    const TCHAR* Key;
    const TCHAR* Entry;
  } cases[] = {
      {u"HKCU\\Software\\Maker", u"ovindo-registry/HKEY_CURRENT_USER/Software/Maker.ovreg"},
      {u"HKEY_LOCAL_MACHINE\\a/b\\c%d\\", u"ovindo-registry/HKEY_LOCAL_MACHINE/a%2Fb/c%25d.ovreg"},
      {u"HKU\\..\\.x", u"ovindo-registry/HKEY_USERS/%2E./%2Ex.ovreg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<const char*>(CImmutableANSIString(c.Key, CP_UTF8)));
    EXPECT_EQ(KString(c.Entry), CWinRegistryBackup::GetArchiveEntryName(c.Key));
  }
}

namespace {

// Returns "ok" for an intact database, the joined messages of SQLite for a damaged one, and ""
// when the file cannot be opened or the check cannot be prepared. It opens read-only, so that
// checking does not change the file under test.
std::string IntegrityOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // Finalizing a null statement does nothing, so this also fits a failed prepare. The close
    // below is needed even after a failed open, which can still leave a handle.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace

TEST_F(WinRegistryBackupTest, HiveFilesAreRecognisedCheckedAndRebuilt) {
  // A registry database as a restore would put it back: a copy of a real one.
  for (int i = 0; i < 3000; ++i) {
    KString name;
    name.Format(_T("filler %d"), i);
    Set(key, name, REG_BINARY, std::string(40, 'z'));
  }
  ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(key));
  std::string live;
  for (auto& entry : fs::recursive_directory_iterator(Home()))
    if (entry.path().filename() == "HKEY_CURRENT_USER.db") live = entry.path().string();
  ASSERT_FALSE(live.empty());
  const std::string copy = folder.Native("HKEY_CURRENT_USER.db");
  fs::copy_file(live, copy);
  // Committed changes may still be only in the write-ahead log. SQLite finds the log by the
  // database's name plus "-wal", so the copy has to follow that pattern.
  if (fs::exists(live + "-wal")) fs::copy_file(live + "-wal", copy + "-wal");
  const KString hive = folder.Path("HKEY_CURRENT_USER.db");

  EXPECT_TRUE(CWinRegistryBackup::IsRegistryHiveFile(hive));
  folder.Write("plain.db", "not a database");
  EXPECT_FALSE(CWinRegistryBackup::IsRegistryHiveFile(folder.Path("plain.db")));
  EXPECT_FALSE(CWinRegistryBackup::RegistryHiveFileFix(folder.Path("plain.db")));

  // Intact: the log is folded in and the file stands alone.
  KString error;
  ASSERT_TRUE(CWinRegistryBackup::RegistryHiveFileFix(hive, &error));
  EXPECT_TRUE(!fs::exists(copy + "-wal") || fs::file_size(copy + "-wal") == 0);
  EXPECT_EQ("ok", IntegrityOf(copy));

  // Damaged: a page in the middle is overwritten.
  const auto size = fs::file_size(copy);
  // More than eight pages of 4096 bytes keep the overwritten one well away from the start of the
  // file, where the SQLite header is.
  ASSERT_GT(size, 8u * 4096u);
  {
    // Opening for both in and out keeps the rest of the file; out alone would empty it. The block
    // closes the stream, so the bytes are written before the next check.
    std::fstream out(copy, std::ios::in | std::ios::out | std::ios::binary);
    // The division rounds down to a page start: for a size of 200704, half is 100352, which is
    // 24.5 pages, so the write begins at 24 * 4096 = 98304.
    out.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    const std::string garbage(4096, '\x5a');
    out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  ASSERT_NE("ok", IntegrityOf(copy));
  // Sets known permissions on the damaged file, so that the check after the repair can tell
  // whether the file put in its place kept them.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(CWinRegistryBackup::RegistryHiveFileFix(hive, &error))
      << static_cast<const char*>(CImmutableANSIString(error, CP_UTF8));
  EXPECT_EQ("ok", IntegrityOf(copy));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(copy).permissions() & fs::perms::all);
  EXPECT_TRUE(CWinRegistryBackup::IsRegistryHiveFile(hive));
  EXPECT_FALSE(fs::exists(copy + ".rebuilt"));

  // The rebuilt file serves as a registry: the root and the readable keys.
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT count(*) FROM keys WHERE id=1", -1, &stmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  EXPECT_EQ(1, sqlite3_column_int(stmt, 0));
  sqlite3_finalize(stmt);
  // Asks only for some values, not a number, because those on the overwritten page may be lost.
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &stmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  EXPECT_GT(sqlite3_column_int(stmt, 0), 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
