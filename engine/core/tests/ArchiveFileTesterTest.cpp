/*
 * Tests CArchiveFileTester on a small zip with a password, built anew for each test. A controller
 * counts the files reported and decides whether the work goes on. The tests compare the result of
 * Do with the damaged count, the checksum result and the log's error flag, because these can
 * differ for one archive.
 */
#include "engine/core/ArchiveFileTester.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/archive/ArchiveChecksum.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/base/ProcessObject.h"
#include "engine/archive/ZipFile.h"
#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

namespace {

class CCountingController : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void*) override {
    if (type == PM_ACTION_FILE) ++files;
    // Setting goOn to 0 refuses to continue, which cancels a test; other messages are answered
    // with 1.
    return type == PM_CONTINUE ? goOn : 1;
  }
  int files = 0;
  int goOn = 1;
};

class ArchiveFileTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OVINDO_HOME", home.Native("").c_str(), 1);
    folder.Write("a", std::string(5000, 'a'));
    folder.Write("b", std::string(5000, 'b'));
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("t.zip")));
    // Level 0 stores the data at full size, so entry data fills nearly the whole archive and a
    // byte changed in the middle hits it.
    zip.SetCompressionLevel(0);
    zip.SetPassword(_T("pw"));
    ASSERT_NE(0, zip.AddFile(folder.Path("a"), _T("a")));
    ASSERT_NE(0, zip.AddFile(folder.Path("b"), _T("b")));
    ASSERT_NE(0, zip.Close());
    process.SetProcessLockName(folder.Path("t.zip"));
    ASSERT_EQ(1, process.LockProcess(&controller));
    logger.SetProcessLogFileName(folder.Path("t.log"));
    logger.OpenLog(_T("test"));
  }
  // The variable belongs to the whole process and would otherwise reach later tests.
  void TearDown() override { unsetenv("OVINDO_HOME"); }

  ov::test::TempFolder home;
  ov::test::TempFolder folder;
  CCountingController controller;
  CProcessObject process;
  CProcessLogger logger;
};

}  // namespace

TEST_F(ArchiveFileTesterTest, IntactArchivePassesWithTheRightKeyOnly) {
  CArchiveFileTester tester(&process, &logger);
  tester.SetPassword(_T("pw"));
  EXPECT_EQ(0, tester.Do(folder.Path("t.zip"), 0));
  // One message for each entry. The counter is never reset, so it is checked before the next call
  // of Do.
  EXPECT_EQ(2, controller.files);
  tester.SetPassword(_T("wrong"));
  EXPECT_EQ(ARCHIVE_TEST_DAMAGED, tester.Do(folder.Path("t.zip"), 0));
  // A wrong password does not keep the archive from opening: both entries count as damaged
  // instead.
  EXPECT_EQ(2, tester.GetDamagedCount());
  EXPECT_NE(0, logger.IsProcessHasErrors());
}

TEST_F(ArchiveFileTesterTest, DamagedMissingAndCancelled) {
  std::string bytes = folder.Read("t.zip");
  // XOR with a nonzero value changes the byte whatever it held.
  bytes[bytes.size() / 2] ^= 0x55;  // inside the data of one entry
  folder.Write("bad.zip", bytes);
  CArchiveFileTester tester(&process, &logger);
  tester.SetPassword(_T("pw"));
  EXPECT_EQ(ARCHIVE_TEST_DAMAGED, tester.Do(folder.Path("bad.zip"), 0));
  EXPECT_EQ(1, tester.GetDamagedCount());
  EXPECT_EQ(ARCHIVE_TEST_CANNOT_OPEN, tester.Do(folder.Path("none.zip"), 0));
  controller.goOn = 0;
  EXPECT_EQ(ARCHIVE_TEST_CANCELED, tester.Do(folder.Path("t.zip"), 0));
}

TEST_F(ArchiveFileTesterTest, AChecksumFileBesideTheArchiveMustMatch) {
  if (!CArchiveChecksum::IsAvailable()) OV_SKIP_UNLESS_CI() << "OpenSSL is not installed";
  CArchiveFileTester tester(&process, &logger);
  tester.SetPassword(_T("pw"));
  EXPECT_EQ(0, tester.Do(folder.Path("t.zip"), 0));
  // A missing checksum file is reported but does not fail the archive.
  EXPECT_EQ(CArchiveChecksum::VERIFY_NO_CHECKSUM, tester.GetChecksumResult());

  KStringArray archives;
  archives.Add(folder.Path("t.zip"));
  ASSERT_TRUE(CArchiveChecksum::Write(folder.Path("checksum_20240101000000.sha256"), archives, nullptr));
  EXPECT_EQ(0, tester.Do(folder.Path("t.zip"), 0));
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, tester.GetChecksumResult());
  // Checked before the mismatch below, which leaves errors in this same log.
  EXPECT_EQ(0, logger.IsProcessHasErrors());

  // Every entry intact, but not the archive the checksum was made of.
  folder.Write("checksum_20240101000000.sha256", std::string(64, '0') + "  t.zip\n");
  EXPECT_EQ(ARCHIVE_TEST_DAMAGED, tester.Do(folder.Path("t.zip"), 0));
  // The entries still pass, so the damaged result comes from the checksum alone.
  EXPECT_EQ(0, tester.GetDamagedCount());
  EXPECT_EQ(CArchiveChecksum::VERIFY_MISMATCH, tester.GetChecksumResult());
  EXPECT_NE(0, logger.IsProcessHasErrors());
}
