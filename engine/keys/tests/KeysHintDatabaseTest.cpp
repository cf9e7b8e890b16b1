#include "engine/keys/KeysHintDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/base/BackupFileNames.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"

namespace {

class KeysHintDatabaseTest : public ov::test::TestHome {};

TEST_F(KeysHintDatabaseTest, HintsByExactKeyNameInAPrivateFile) {
  {
    CKeysHintDatabase hints;
    EXPECT_TRUE(hints.GetHint(u"default").IsEmpty());
    hints.AddHint(u"default", u"the usual & then some");
    hints.AddHint(u"Office", u"line one\r\nline two");
    hints.AddHint(u"empty", u"");
    hints.AddHint(u"default", u"changed");
    ASSERT_TRUE(hints.Save());
  }
  CKeysHintDatabase hints;
  EXPECT_TRUE(hints.GetHint(u"default") == KString(u"changed"));
  EXPECT_TRUE(hints.GetHint(u"Office") == KString(u"line one\r\nline two"));
  EXPECT_TRUE(hints.GetHint(u"office").IsEmpty());
  EXPECT_TRUE(hints.GetHint(u"empty").IsEmpty());
  struct stat info {};
  ASSERT_EQ(stat(CImmutableANSIString(CBackupFileNames::GetKeyHintDB(), CP_UTF8), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
