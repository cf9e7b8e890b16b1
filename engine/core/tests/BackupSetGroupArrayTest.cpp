/*
 * Checks that a list of group names persists by itself: a newly built array can know the names
 * only through what an earlier one stored.
 */
#include "engine/core/BackupSetGroupArray.h"

#include <gtest/gtest.h>

#include "engine/base/BackupFileNames.h"
#include "testing/TestHome.h"

namespace {

class BackupSetGroupArrayTest : public ov::test::TestHome {};

TEST_F(BackupSetGroupArrayTest, GroupsAreAddedOnceAndDeletedByName) {
  {
    CBackupSetGroupArray groups;
    EXPECT_EQ(groups.GetItemWidth(), 3);
    EXPECT_TRUE(groups.AddGroup(u"Work"));
    EXPECT_TRUE(groups.AddGroup(u"Photos & Music"));
    EXPECT_TRUE(groups.AddGroup(u"Work"));    // already there: not twice
    EXPECT_FALSE(groups.AddGroup(u""));       // empty means "no group"
    EXPECT_TRUE(groups.AddGroup(u"work"));    // names are exact
  }
  CBackupSetGroupArray groups;  // AddGroup saved each time
  const char16_t* expected[] = {u"Work", u"Photos & Music", u"work"};
  int count = 0;
  for (KStringArray* row = groups.GetFirst(); row; row = groups.GetNext(), ++count) {
    // Stops the loop before expected[count] reads past its three entries, should a duplicate row
    // turn up.
    ASSERT_LT(count, 3);
    EXPECT_TRUE((*row)[0] == KString(expected[count]));
    EXPECT_EQ(row->GetSize(), 3);
  }
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(groups.DeleteGroup(u"Work"));
  // The array that deleted is still alive here, so DeleteGroup itself must have stored the change;
  // three names less one leaves two.
  CBackupSetGroupArray after;
  EXPECT_FALSE(after.IsGroupExist(u"Work"));
  EXPECT_TRUE(after.IsGroupExist(u"work"));
  EXPECT_EQ(after.GetSize(), 2);
}

}  // namespace
