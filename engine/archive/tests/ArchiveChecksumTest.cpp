/*
 * Tests the SHA-256 lists kept beside archives: computing digests, writing and reading a list,
 * verifying an archive against it, and keeping it up to date. The fixture makes two archives in a
 * temporary folder, and the tests write, damage or change files there and look at the results.
 * Where the sha256sum tool is present, it checks the written lists too, so the format is not
 * judged by our own reader alone. The last test runs in a child process with a crypto library that
 * cannot be loaded.
 */
#include "engine/archive/ArchiveChecksum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/OpenSsl.h"
#include "util/CharSet.h"
#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

namespace {

// The shell's exit status is 0 only when it finds the tool.
bool HaveSha256sum() { return std::system("command -v sha256sum >/dev/null 2>&1") == 0; }

// The archives need not be real ZIP files, as only their bytes are hashed. GoogleTest builds a new
// fixture for each test, so no test sees another's changes.
class ArchiveChecksumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CArchiveChecksum::IsAvailable()) OV_SKIP_UNLESS_CI() << "OpenSSL is not installed";
    folder.Write("one.zip", "abc");
    folder.Write("two.zip", std::string(3 << 20, 'x'));  // more than one read
  }
  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(ArchiveChecksumTest, KnownDigests) {
  struct {
    const char* Content;
    const char* Hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    folder.Write("f", c.Content);
    std::string hex;
    ASSERT_TRUE(CArchiveChecksum::ComputeFile(folder.Path("f"), hex, nullptr));
    EXPECT_EQ(c.Hex, hex);
  }
  std::string hex;
  KString error;
  // A file that cannot be read must fail with a reason, not yield the digest of empty contents.
  EXPECT_FALSE(CArchiveChecksum::ComputeFile(folder.Path("missing"), hex, &error));
  EXPECT_FALSE(error.IsEmpty());
}

TEST_F(ArchiveChecksumTest, WrittenFilesVerifyAndMismatchesAreFound) {
  KStringArray archives;
  archives.Add(folder.Path("one.zip"));
  archives.Add(folder.Path("two.zip"));
  ASSERT_TRUE(CArchiveChecksum::Write(folder.Path("checksum_20240101000000.sha256"), archives, nullptr));
  // The first line is 64 digits, two blanks, the 7 letters of "one.zip" and the line break: 74
  // characters.
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  one.zip\n",
            folder.Read("checksum_20240101000000.sha256").substr(0, 74));
  if (HaveSha256sum()) {
    // Run from inside the folder, because the list holds bare file names.
    EXPECT_EQ(0, std::system(("cd '" + folder.Native("") + "' && sha256sum --quiet -c checksum_20240101000000.sha256").c_str()));
  }

  EXPECT_EQ(folder.Path("checksum_20240101000000.sha256"), CArchiveChecksum::FindChecksumFile(folder.Path("two.zip")));
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, CArchiveChecksum::Verify(folder.Path("one.zip"), nullptr));
  // An archive the list does not name is told apart from one that fails its check.
  folder.Write("other.zip", "x");
  EXPECT_EQ(CArchiveChecksum::VERIFY_NO_CHECKSUM, CArchiveChecksum::Verify(folder.Path("other.zip"), nullptr));

  // The same length as before, so only the digest can show the change.
  folder.Write("one.zip", "abd");
  KString error;
  EXPECT_EQ(CArchiveChecksum::VERIFY_MISMATCH, CArchiveChecksum::Verify(folder.Path("one.zip"), &error));
  EXPECT_GE(error.Find(_T("one.zip")), 0);

  // Kept true when archives change or go.
  ASSERT_TRUE(CArchiveChecksum::Refresh(folder.Path("one.zip"), nullptr));
  // The contents are still "abd", so this passes only if Refresh stored the new digest.
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, CArchiveChecksum::Verify(folder.Path("one.zip"), nullptr));
  ASSERT_TRUE(CArchiveChecksum::Forget(folder.Path("one.zip"), nullptr));
  EXPECT_EQ(CArchiveChecksum::VERIFY_NO_CHECKSUM, CArchiveChecksum::Verify(folder.Path("one.zip"), nullptr));
  // Forgetting one archive must leave the other's line in place.
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, CArchiveChecksum::Verify(folder.Path("two.zip"), nullptr));
  ASSERT_TRUE(CArchiveChecksum::Forget(folder.Path("two.zip"), nullptr));
  // With its last entry gone, the list itself is removed.
  EXPECT_FALSE(folder.Exists("checksum_20240101000000.sha256"));
}

TEST_F(ArchiveChecksumTest, NamesWithBackslashesAndLineBreaksAreEscapedAsTheCheckerExpects) {
  // The name holds a real backslash and a real line break, which unescaped would split its line in
  // two.
  const std::string odd = "a\\b\nc.zip";
  folder.Write(odd, "content");
  KStringArray archives;
  archives.Add(folder.Path(odd));
  ASSERT_TRUE(CArchiveChecksum::Write(folder.Path("checksum_1.sha256"), archives, nullptr));
  // A backslash at the start of the line is sha256sum's sign that the name in it is escaped.
  EXPECT_EQ('\\', folder.Read("checksum_1.sha256")[0]);
  std::vector<CArchiveChecksum::CEntry> entries;
  ASSERT_TRUE(CArchiveChecksum::Read(folder.Path("checksum_1.sha256"), entries, nullptr));
  ASSERT_EQ(1u, entries.size());
  // Reading has to undo the escapes and give back the exact name.
  EXPECT_EQ(odd, entries[0].Name);
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, CArchiveChecksum::Verify(folder.Path(odd), nullptr));
  if (HaveSha256sum()) {
    EXPECT_EQ(0, std::system(("cd '" + folder.Native("") + "' && sha256sum --quiet -c checksum_1.sha256").c_str()));
  }
}

TEST_F(ArchiveChecksumTest, DamagedChecksumFilesAreRefused) {
  const char* cases[] = {
      "nothex  one.zip\n",
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a  one.zip\n",  // 63 digits
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad one.zip\n",  // one blank
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  \n",        // no name
  };
  // Each text breaks one rule of the line format; reading must refuse it with a reason and leave
  // no entries behind.
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    folder.Write("checksum_bad.sha256", text);
    std::vector<CArchiveChecksum::CEntry> entries;
    KString error;
    EXPECT_FALSE(CArchiveChecksum::Read(folder.Path("checksum_bad.sha256"), entries, &error));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(error.IsEmpty());
    // A damaged file vouches for nothing.
    EXPECT_EQ(CArchiveChecksum::VERIFY_NO_CHECKSUM, CArchiveChecksum::Verify(folder.Path("one.zip"), nullptr));
  }
  // The binary-mode marker and upper-case digits are read too.
  folder.Write("checksum_bad.sha256", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD *one.zip\r\n");
  // The digest is that of "abc", which one.zip still holds, so the line was understood in spite of
  // its case, its '*' and its CRLF ending.
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, CArchiveChecksum::Verify(folder.Path("one.zip"), nullptr));
}

TEST(ArchiveChecksumWithoutOpenSslTest, NothingIsComputedAndTheReasonIsGiven) {
  // In a process of its own: the library, once loaded, stays loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 only if availability, computing and writing all
  // fail as expected, the error names OpenSSL and no list file is left.
  EXPECT_EXIT(
      {
        OpenSslUseLibraryFiles(nullptr, "libovindo-no-such-crypto.so.3");
        bool ok = false;
        {  // exit() skips the destructors of this block's objects
          ov::test::TempFolder folder;
          folder.Write("a.zip", "abc");
          std::string hex;
          KString error;
          KStringArray archives;
          archives.Add(folder.Path("a.zip"));
          ok = !CArchiveChecksum::IsAvailable() && !CArchiveChecksum::ComputeFile(folder.Path("a.zip"), hex, &error) &&
               error.Find(_T("OpenSSL")) >= 0 &&
               !CArchiveChecksum::Write(folder.Path("checksum_x.sha256"), archives, nullptr) &&
               !folder.Exists("checksum_x.sha256");
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
