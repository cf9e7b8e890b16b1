// A password kept to be checked: a salted hash that matches the password
// alone, a new salt each time, an older clear value still compared, and a
// damaged or hostile stored text matching nothing.
#include "util/PasswordHash.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/TestText.h"

namespace {

std::string Narrow(const KString& text) { return ov::test::ToUtf8(text); }

TEST(PasswordHashTest, AHashMatchesItsPasswordOnly) {
  const KString hash = CPasswordHash::Make(_T("s3cret & more"));
  ASSERT_FALSE(hash.IsEmpty()) << "no crypto library";
  EXPECT_TRUE(CPasswordHash::IsHash(hash));
  EXPECT_EQ(Narrow(hash).find("s3cret"), std::string::npos);
  // rfind from position 0 can only match at the start, so a result of 0 means the text begins with
  // this prefix. Another algorithm or number of rounds fails here.
  EXPECT_EQ(Narrow(hash).rfind("pbkdf2-sha256$200000$", 0), 0u) << Narrow(hash);
  EXPECT_TRUE(CPasswordHash::Matches(_T("s3cret & more"), hash));
  // Near misses: nothing, one character short, a trailing space, another case. None may be trimmed
  // or folded into a match.
  for (const TCHAR* other : {_T(""), _T("s3cret & mor"), _T("s3cret & more "), _T("S3cret & more")})
    EXPECT_FALSE(CPasswordHash::Matches(other, hash)) << Narrow(other);
  // Salted: the same password hashes otherwise each time.
  const KString again = CPasswordHash::Make(_T("s3cret & more"));
  EXPECT_NE(Narrow(hash), Narrow(again));
  EXPECT_TRUE(CPasswordHash::Matches(_T("s3cret & more"), again));
}

TEST(PasswordHashTest, AClearValueOfAnOlderVersionIsComparedAsItIs) {
  // Text without the hash prefix is compared as a whole, so one missing letter is enough to refuse
  // it.
  EXPECT_FALSE(CPasswordHash::IsHash(_T("old one")));
  EXPECT_TRUE(CPasswordHash::Matches(_T("old one"), _T("old one")));
  EXPECT_FALSE(CPasswordHash::Matches(_T("old on"), _T("old one")));
}

TEST(PasswordHashTest, ADamagedHashMatchesNothing) {
  const std::string good = Narrow(CPasswordHash::Make(_T("pw")));
  ASSERT_FALSE(good.empty());
  // The prefix and its '$' fill positions 0 to 13. The search from 14 finds the '$' behind 200000
  // at 20, so the salt starts at 21.
  const size_t salt = good.find('$', 14) + 1;
  // As this is one past the separator, hash - 1 below keeps the '$'.
  const size_t hash = good.find('$', salt) + 1;
  // The row with other rounds is well formed; it fails because 1000 rounds derive another key than
  // 200000.
  const struct {
    const char* name;
    std::string stored;
  } rows[] = {
      {"no rounds", "pbkdf2-sha256$$" + good.substr(salt)},
      {"letters for rounds", "pbkdf2-sha256$12a$" + good.substr(salt)},
      {"rounds beyond bound", "pbkdf2-sha256$99999999$" + good.substr(salt)},
      {"zero rounds", "pbkdf2-sha256$0$" + good.substr(salt)},
      {"short salt", good.substr(0, salt) + "AAAA" + good.substr(hash - 1)},
      {"hash cut", good.substr(0, good.size() - 8)},
      {"no hash", good.substr(0, hash)},
      {"other rounds", "pbkdf2-sha256$1000$" + good.substr(salt)},
      {"prefix alone", "pbkdf2-sha256$"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const KString stored = ov::test::FromUtf8(row.stored);
    // Even the bare prefix counts as a hash, so damaged text is never taken for a clear value.
    EXPECT_TRUE(CPasswordHash::IsHash(stored));
    EXPECT_FALSE(CPasswordHash::Matches(_T("pw"), stored));
  }
}

}  // namespace
