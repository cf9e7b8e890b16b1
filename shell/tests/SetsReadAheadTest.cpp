// The sets read ahead: handed over once, only for the database they were
// read from, in its order; a database that cannot be read is no sets.
#include "shell/SetsReadAhead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "util/KStringArray.h"

namespace {

class SetsReadAheadTest : public ov::test::TestHome {
 protected:
  // A sets database of the named sets; its path.
  KString WriteSets(std::string_view file, const std::vector<const char16_t*>& names) {
    std::vector<KStringArray> records;
    for (const char16_t* name : names) {
      CDirInfo set;
      set.m_strName = name;
      set.m_strDescription = name;
      KStringArray fields;
      set.ToFields(fields);
      records.push_back(fields);
    }
    const KString path = m_folder.Path(file);
    EXPECT_TRUE(CDirInfoDatabase::WriteSets(path, records, nullptr));
    return path;
  }
  static std::vector<std::u16string> Names(const CFoldersView::SetItems& items) {
    std::vector<std::u16string> names;
    for (const auto& item : items) {
      names.emplace_back(item->m_pSet->m_strName);
      // The record it was made from, for the next reload's comparison.
      EXPECT_EQ(CDirInfo(item->m_Record).m_strName, item->m_pSet->m_strName);
    }
    return names;
  }

  ov::test::TempFolder m_folder;
};

TEST_F(SetsReadAheadTest, WhatWasReadIsHandedOverOnceForItsOwnDatabase) {
  const KString sets = WriteSets("sets.dat", {u"Mail", u"Photos", u"Budget"});
  const KString other = WriteSets("other.dat", {u"Other"});
  const KString missing = m_folder.Path("missing.dat");
  const struct {
    const char* what;
    const TCHAR* started;  // null: never started
    const TCHAR* taken;
    BOOL handed;
    std::vector<std::u16string> names;
  } rows[] = {
      {"never started", nullptr, sets, FALSE, {}},
      {"its own database, in its order", sets, sets, TRUE, {u"Mail", u"Photos", u"Budget"}},
      {"another database", other, sets, FALSE, {}},
      {"a missing database is no sets", missing, missing, TRUE, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSetsReadAhead readAhead;
    if (row.started) readAhead.Start(row.started);
    CFoldersView::SetItems items;
    EXPECT_EQ(readAhead.Take(row.taken, items), row.handed);
    EXPECT_EQ(readAhead.WasUsed(), row.handed);
    EXPECT_EQ(Names(items), row.names);
    // Once only: a later reload reads the database itself.
    CFoldersView::SetItems again;
    EXPECT_FALSE(readAhead.Take(row.taken, again));
    EXPECT_TRUE(again.empty());
  }
}

// Sets read ahead that the database no longer holds are never shown: a
// database written, made or removed after the reading is read again by the
// tree. The tree once showed the sets as they were when the reading began.
TEST_F(SetsReadAheadTest, ADatabaseChangedAfterTheReadingIsNotHandedOver) {
  const KString path = m_folder.Path("sets.dat");
  // After the reading the database is left, rewritten or removed.
  enum Change { LEFT, REWRITTEN, REMOVED };
  const struct {
    const char* what;
    bool before;  // whether the database is there when the reading starts
    std::vector<const char16_t*> read;
    Change change;
    std::vector<const char16_t*> written;  // when rewritten
    BOOL handed;
  } rows[] = {
      {"left as it was", true, {u"Mail", u"Photos"}, LEFT, {}, TRUE},
      {"a set renamed", true, {u"Mail", u"Photos"}, REWRITTEN, {u"Mail", u"Pictures"}, FALSE},
      {"a set added", true, {u"Mail"}, REWRITTEN, {u"Mail", u"Photos"}, FALSE},
      {"the same sets written again", true, {u"Mail"}, REWRITTEN, {u"Mail"}, FALSE},
      {"removed", true, {u"Mail"}, REMOVED, {}, FALSE},
      {"made after a reading found none", false, {}, REWRITTEN, {u"Mail"}, FALSE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(m_folder.Native("sets.dat"));
    if (row.before) WriteSets("sets.dat", row.read);
    CSetsReadAhead readAhead;
    readAhead.Start(path);
    readAhead.Wait();
    if (row.change == REWRITTEN) WriteSets("sets.dat", row.written);
    if (row.change == REMOVED) std::filesystem::remove(m_folder.Native("sets.dat"));
    CFoldersView::SetItems items;
    EXPECT_EQ(readAhead.Take(path, items), row.handed);
    std::vector<std::u16string> expected;
    if (row.handed) expected.assign(row.read.begin(), row.read.end());
    EXPECT_EQ(Names(items), expected);
  }
}

TEST_F(SetsReadAheadTest, AReadingNeverTakenEndsWithItsOwner) {
  const KString sets = WriteSets("sets.dat", {u"Mail"});
  for (int i = 0; i < 20; ++i) {
    CSetsReadAhead readAhead;
    readAhead.Start(sets);
    // A second start reads nothing more.
    readAhead.Start(m_folder.Path("other.dat"));
    EXPECT_TRUE(readAhead.IsStarted());
  }
}

}  // namespace
