// A new passphrase is judged by the system's password quality library: the
// common ones a guesser tries first are refused with the library's reason,
// and so is one that merely repeats the passphrase it replaces.
#include "engine/agentclient/PassphraseQuality.h"

#include <gtest/gtest.h>

#include "testing/TestText.h"

namespace {

TEST(PassphraseQualityTest, CommonPassphrasesAreRefusedWithTheLibrarysReason) {
  const struct {
    const char* passphrase;
    const char* previous;
    bool taken;
    const char* reasonHolds;  // a word of the library's reason
  } rows[] = {
      {"123456", "", false, "shorter"},
      {"aaaaaa", "", false, "shorter"},
      {"      ", "", false, "shorter"},
      {"password", "", false, "dictionary"},
      {"letmein123", "", false, "dictionary"},
      {"abcdefgh", "", false, "dictionary"},
      {"blue lantern harbour", "", true, ""},
      {"blue lantern harbour", "blue lantern harbour", false, "same"},
      {"quiet orchard 47 ferry", "blue lantern harbour", true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.passphrase) + " after " + row.previous);
    KString reason = u"left from before";
    EXPECT_EQ(row.taken, CPassphraseQuality::Check(ov::test::FromUtf8(row.passphrase),
                                                   ov::test::FromUtf8(row.previous), reason));
    EXPECT_EQ(row.taken, reason.IsEmpty()) << ov::test::ToUtf8(reason);
    EXPECT_NE(std::string::npos, ov::test::ToUtf8(reason).find(row.reasonHolds)) << ov::test::ToUtf8(reason);
  }
}

}  // namespace
