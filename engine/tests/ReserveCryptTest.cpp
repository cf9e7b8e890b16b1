/*
 * Checks that CReserveCrypt finds the saved sets that name a given key, makes distinct archive
 * passwords and tells key names from reserved words.
 */
#include "engine/ReserveCrypt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/DirInfo.h"
#include "engine/ReserveState.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"
#include "testing/TempFolder.h"

namespace {

class ReserveCryptTest : public ov::test::TestHome {};

TEST_F(ReserveCryptTest, TheEngineTellsWhichSetsUseAKey) {
  ov::test::TempFolder folder;
  // The state files are named before the first Save, so the sets go to the temporary folder.
  CReserveState::SetFileNames(folder.Path("sets.dat"), folder.Path("config.dat"));
  const struct {
    const char16_t* description;
    const char16_t* key;
  } sets[] = {{u"Mail", u"Office"}, {u"Photos", u""}, {u"Books", u"office"}, {u"Accounts", u"Office"}};
  for (const auto& row : sets) {
    CDirInfo set;
    set.m_strDescription = row.description;
    set.m_strKeyName = row.key;
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  }
  KStringArray users;
  // Names match with case: "office" of Books does not count, which leaves Mail and Accounts, in
  // the order they were saved.
  EXPECT_EQ(CReserveCrypt::GetSetsUsingKey(u"Office", users), 2);
  ASSERT_EQ(users.GetSize(), 2);
  EXPECT_EQ(ov::test::ToUtf8(users[0]), "Mail");
  EXPECT_EQ(ov::test::ToUtf8(users[1]), "Accounts");
  EXPECT_EQ(CReserveCrypt::GetSetsUsingKey(u"Unused", users), 0);
  EXPECT_EQ(CReserveCrypt::GetSetsUsingKey(u"", users), 0);
}

TEST_F(ReserveCryptTest, ArchivePasswordsAreLongAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string password = ov::test::ToUtf8(CReserveCrypt::MakeArchivePassword());
    ASSERT_EQ(password.size(), 43u);
    // insert gives false for a password already in the set, so one repeat among the 50 fails.
    EXPECT_TRUE(seen.insert(password).second);
  }
  // Case decides here too: "default" is no key name, "Default" is one.
  const struct {
    const char16_t* name;
    bool key;
  } rows[] = {{u"", false}, {u"default", false}, {u"Office", true}, {u"Default", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.name));
    EXPECT_EQ(!!CReserveCrypt::IsKeyName(row.name), row.key);
  }
}

}  // namespace
