/*
 * Checks that folder prefixes of paths are replaced by variables such as $(Home) and that decoding
 * gives the same path back. The first test fills a container by hand; the second uses the static
 * methods, which work with the current user's folders.
 */
#include "engine/core/PathVariablesContainer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/KnownFolders.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"

namespace {

TEST(PathVariablesContainerTest, DeepestFolderWinsAndDecodingRestores) {
  CPathVariablesContainer variables;
  variables.AddVariable(u"Home", u"/home/ann");
  variables.AddVariable(u"Documents", u"/home/ann/Documents/");
  variables.AddVariable(u"Root", u"/");  // never a variable
  struct Row {
    const char16_t* path;
    const char16_t* encoded;
  } rows[] = {
      {u"/home/ann/Documents/Letters/", u"$(Documents)/Letters/"},
      {u"/home/ann/Documents", u"$(Documents)"},
      {u"/home/ann/Documents/", u"$(Documents)/"},
      {u"/home/ann/notes.txt", u"$(Home)/notes.txt"},
      {u"/home/ann/Documents2/x", u"$(Home)/Documents2/x"},
      {u"/home/annabel/x", u"/home/annabel/x"},
      {u"/home/Ann/Documents/x", u"/home/Ann/Documents/x"},  // paths are case-sensitive
      {u"/etc/fstab", u"/etc/fstab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(row.path)));
    // A variable applies only where its folder ends at a separator or at the end of the path. For
    // /home/ann/Documents2/x the Documents folder fits as text, but the next character is 2, so
    // the shallower Home is used.
    const KString encoded = variables.Encode(row.path);
    EXPECT_TRUE(encoded == KString(row.encoded));
    EXPECT_TRUE(variables.Decode(encoded) == KString(row.path));
  }
  // Unknown variables and look-alikes stay as they are.
  EXPECT_TRUE(variables.Decode(u"$(Unknown)/x") == KString(u"$(Unknown)/x"));
  // Decoding needs the same boundary: x follows the bracket directly, so this is plain text.
  EXPECT_TRUE(variables.Decode(u"$(Home)x") == KString(u"$(Home)x"));
}

class PathVariablesUserFolders : public ov::test::TestHome {};

TEST_F(PathVariablesUserFolders, TheUsersDocumentsFolderIsAVariable) {
  std::string documents;
  ASSERT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, documents), S_OK);
  const KString path = KString::GetStringFromANSI((documents + "/report.odt").c_str(), CP_UTF8);
  // No variable is added here, so the name Documents must come from the user's own folder
  // settings.
  const KString encoded = CPathVariablesContainer::GetEncodedPath(path);
  EXPECT_TRUE(encoded == KString(u"$(Documents)/report.odt"));
  EXPECT_TRUE(CPathVariablesContainer::GetDecodedPath(encoded) == path);
}

}  // namespace
