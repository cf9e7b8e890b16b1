#include "engine/keys/ReserveCrypt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/TestHome.h"
#include "util/CharSet.h"
#include "testing/TempFolder.h"

namespace {

class ReserveCryptTest : public ov::test::TestHome {};

TEST_F(ReserveCryptTest, ArchivePasswordsAreLongAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string password = ov::test::ToUtf8(CReserveCrypt::MakeArchivePassword());
    ASSERT_EQ(password.size(), 43u);
    EXPECT_TRUE(seen.insert(password).second);
  }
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
