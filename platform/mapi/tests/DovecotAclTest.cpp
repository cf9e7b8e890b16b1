// Dovecot permission files as MAPI permission rows.

#include "platform/mapi/DovecotAcl.h"

#include <gtest/gtest.h>

namespace {

// Deleting needs both t and e, so either letter alone gives nothing. The last row holds every
// letter and yields the union of the rights above, s and x adding none.
TEST(DovecotAclTest, RightsLettersMapToMapiRights) {
  struct {
    const char* letters;
    ULONG rights;
  } cases[] = {
      {"", 0},
      {"l", frightsVisible},
      {"lr", frightsVisible | frightsReadAny},
      {"i", frightsCreate},
      {"p", frightsCreate},
      {"w", frightsEditOwned | frightsEditAny},
      {"t", 0},
      {"e", 0},
      {"te", frightsDeleteOwned | frightsDeleteAny},
      {"k", frightsCreateSubfolder},
      {"a", frightsOwner},
      {"sx", 0},
      {"lrwstipekxa", 0x5FB},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.letters);
    EXPECT_EQ(CDovecotAcl::RightsFromLetters(row.letters), row.rights);
  }
}

// Default and Anonymous are present in any case, with ids 0 and -1; the others count up from 1.
// Here anyone sets Anonymous, while Default has no line and stays at 0. The owner line takes the
// name passed to Parse. The negative entry for eve, the unknown identifier, the comment and the
// blank line give no row.
TEST(DovecotAclTest, SpecialMembersComeFirstAndOthersInFileOrder) {
  CDovecotAcl acl;
  acl.Parse("# comment\r\n"
            "user=bob lr\n"
            "anyone l\n"
            "\"user=John \\\"JD\\\" Doe\" lrw\n"
            "-user=eve r\n"
            "group=staff lr:named-right\n"
            "owner lrwstipekxa\n"
            "bogus lr\n"
            "\n",
            "Alice Archer");
  struct {
    LONGLONG id;
    const char* name;
    ULONG rights;
  } expected[] = {
      {0, "Default", 0},
      {-1, "Anonymous", frightsVisible},
      {1, "bob", frightsVisible | frightsReadAny},
      {2, "John \"JD\" Doe", frightsVisible | frightsReadAny | frightsEditOwned | frightsEditAny},
      {3, "staff", frightsVisible | frightsReadAny},
      {4, "Alice Archer", 0x5FB},
  };
  // Fatal on a mismatch, because the loop indexes Members() by the expected count.
  ASSERT_EQ(acl.Members().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(acl.Members()[i].id, expected[i].id);
    EXPECT_EQ(acl.Members()[i].name, expected[i].name);
    EXPECT_EQ(acl.Members()[i].rights, expected[i].rights);
  }
}

// A missing file is reported as an error of its own, so a caller can tell it from an empty list.
TEST(DovecotAclTest, AFolderWithoutPermissionFileHasNone) {
  CDovecotAcl acl;
  EXPECT_EQ(acl.Load("/nonexistent-folder-of-ovindo", "x"), MAPI_E_NOT_FOUND);
}

}  // namespace
