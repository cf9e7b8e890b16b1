/*
 * Archives are written with CZipFile and read back with CUnzFile or the unzip tool, then compared
 * with the source tree that the fixture builds. AddFile checks and lists a file, while Close reads
 * the contents and writes the archive, so several tests change something between the two. The
 * result codes differ: the CZipFile calls give 0 for failure, whereas ExtractEntry gives 0 for
 * success.
 */
#include "engine/ZipFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ProcessObject.h"
#include "engine/UnzFile.h"
#include "engine/tests/ZipTestSupport.h"

namespace {

class CStopController : public IProcessMessageController {
 public:
  // The answer 0 to PM_CONTINUE makes the running work stop; other messages get 1.
  int ProcessMessage(int type, void*) override { return type == PM_CONTINUE ? 0 : 1; }
};

class ZipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process locks live below OVINDO_HOME.
    setenv("OVINDO_HOME", home.Native("").c_str(), 1);
    std::filesystem::create_directories(folder.Native("src/sub"));
    folder.Write("src/plain.txt", std::string(100000, 'a') + "end");
    // The length is passed because the data starts with a zero byte, which would otherwise end the
    // string at once.
    folder.Write("src/sub/caf\xC3\xA9.bin", std::string("\0\1\2\3", 4));
    folder.Write("src/empty", "");
    chmod(folder.Native("src/plain.txt").c_str(), 0640);
    symlink("plain.txt", folder.Native("src/link").c_str());
    // The fraction is a whole number of 100 ns units, and the round trip expects it back exactly;
    // whole seconds would not be enough.
    SetTimes(folder.Native("src/plain.txt"), 1234567890, 123456700);
    // The value is above 2147483647, so a signed 32-bit time would turn it into another date.
    SetTimes(folder.Native("src/sub/caf\xC3\xA9.bin"), 4102444800LL, 0);  // past 2038
  }

  // Lists five entries and stops at the first one refused. The name "/src/./empty" is untidy on
  // purpose: the round trip looks it up as "src/empty".
  int AddTree(CZipFile& zip) {
    return zip.AddFile(folder.Path("src/plain.txt"), _T("src/plain.txt")) &&
           zip.AddFile(folder.Path("src/sub"), _T("src/sub")) &&
           zip.AddFile(folder.Path("src/sub/caf\xC3\xA9.bin"), K("src/sub/caf\xC3\xA9.bin")) &&
           zip.AddFile(folder.Path("src/empty"), _T("/src/./empty")) &&
           zip.AddFile(folder.Path("src/link"), _T("src/link"));
  }

  // The variable belongs to the whole process, so a later test would otherwise inherit this
  // fixture's path.
  void TearDown() override { unsetenv("OVINDO_HOME"); }

  // Kept apart from `folder`, so that lock files do not appear in the folder.Names() list that the
  // cancel test compares as a whole.
  CScratchFolder home;
  CScratchFolder folder;
};

}  // namespace

TEST_F(ZipFileTest, RoundTripKeepsBytesTimesModesAndLinks) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("a.zip")));
  zip.SetComment(_T("set Documents"));
  ASSERT_NE(0, AddTree(zip));
  ASSERT_NE(0, zip.Close()) << KString(zip.GetLastErrorText()).GetLength();
  EXPECT_EQ(0, zip.GetProblems().GetSize());

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("a.zip")));
  CZipFileInfo info;
  ASSERT_NE(0, unz.GetFileInfo(info));
  EXPECT_EQ(5u, info.Entries);
  // plain.txt has 100000 + 3 bytes and the .bin file 4; the link counts the 9 characters of its
  // target "plain.txt". The folder and the empty file add nothing.
  EXPECT_EQ(100003u + 4u + 9u, info.Uncompressed);
  EXPECT_LT(info.Compressed, info.Uncompressed);
  EXPECT_EQ(KString(_T("set Documents")), info.Comment);
  EXPECT_EQ(0, unz.LocateFile(_T("src/empty"), 0)) << "names are made relative and clean";

  std::filesystem::create_directory(folder.Native("out"));
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i)
    ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path("out"), {})) << i;

  EXPECT_EQ(folder.Read("src/plain.txt"), folder.Read("out/src/plain.txt"));
  EXPECT_EQ(folder.Read("src/sub/caf\xC3\xA9.bin"), folder.Read("out/src/sub/caf\xC3\xA9.bin"));
  struct stat plain = StatOf(folder.Native("out/src/plain.txt"));
  EXPECT_EQ(1234567890, plain.st_mtim.tv_sec);
  EXPECT_EQ(123456700, plain.st_mtim.tv_nsec);
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(0640u, plain.st_mode & 07777);
  EXPECT_EQ(4102444800LL, StatOf(folder.Native("out/src/sub/caf\xC3\xA9.bin")).st_mtim.tv_sec);
  EXPECT_TRUE(S_ISREG(StatOf(folder.Native("out/src/empty")).st_mode));
  EXPECT_EQ(std::filesystem::path("plain.txt"), std::filesystem::read_symlink(folder.Native("out/src/link")));
}

TEST_F(ZipFileTest, UnzipToolReadsOurArchives) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("t.zip")));
  ASSERT_NE(0, AddTree(zip));
  ASSERT_NE(0, zip.Close());
  EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native("t.zip") + "' >/dev/null"));
  // Unpacked in a folder of its own, so the comparison below reads extracted files and not the
  // sources.
  ASSERT_EQ(0, Shell("cd '" + folder.Native("") + "' && mkdir u && cd u && unzip -q ../t.zip"));
  EXPECT_EQ(folder.Read("src/plain.txt"), folder.Read("u/src/plain.txt"));
  EXPECT_EQ(1234567890, StatOf(folder.Native("u/src/plain.txt")).st_mtim.tv_sec);
  EXPECT_EQ(0640u, StatOf(folder.Native("u/src/plain.txt")).st_mode & 07777);
}

TEST_F(ZipFileTest, PasswordEnciphersWithAes) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("p.zip")));
  zip.SetPassword(_T("s3cret"));
  zip.SetCompressionLevel(0);  // stored: plain text would show if not enciphered
  ASSERT_NE(0, zip.AddFile(folder.Path("src/plain.txt"), _T("plain.txt")));
  ASSERT_NE(0, zip.Close());
  // The source holds 100000 times 'a' in a row, so a stored entry left in plain text would contain
  // this run.
  EXPECT_EQ(std::string::npos, folder.Read("p.zip").find(std::string(1000, 'a')));

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("p.zip")));
  CZipEntryInfo entry;
  // The entry is read before a password is set: the encryption mark must be visible without one.
  ASSERT_NE(0, unz.GetEntryInfo(0, entry));
  EXPECT_TRUE(entry.Encrypted);
  std::filesystem::create_directory(folder.Native("out"));
  unz.SetPassword(_T("wrong"));
  EXPECT_NE(0, unz.ExtractEntry(0, folder.Path("out"), {}));
  EXPECT_EQ((std::vector<std::string>{}), [&] {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder.Native("out"))) names.push_back(e.path().string());
    return names;
  }()) << "a failed restore leaves no partial file";
  // The same open archive takes the second password, so a failed extraction must leave the reader
  // usable.
  unz.SetPassword(_T("s3cret"));
  EXPECT_EQ(0, unz.ExtractEntry(0, folder.Path("out"), {}));
  EXPECT_EQ(folder.Read("src/plain.txt"), folder.Read("out/plain.txt"));
}

TEST_F(ZipFileTest, CancelledWriteLeavesThePreviousArchive) {
  ASSERT_NE(0, CZipFile::CreateZIPArchive(folder.Path("c.zip"), 0, [&] {
    KStringArray files;
    files.Add(folder.Path("src/empty"));
    return files;
  }(), nullptr));
  std::string before = folder.Read("c.zip");

  CStopController stop;
  CProcessObject process;
  process.SetProcessLockName(folder.Path("cancel"));
  // The controller must be attached before Close, which is where the process is asked whether to
  // go on.
  ASSERT_EQ(1, process.LockProcess(&stop));
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("c.zip")));
  zip.SetProcess(&process);
  // Listing still succeeds with a stopping controller; the cancellation only shows in the result
  // of Close.
  ASSERT_NE(0, AddTree(zip));
  EXPECT_EQ(0, zip.Close());
  EXPECT_NE(0, zip.IsCanceled());
  // The target had the same name, so the old archive may only be replaced once the new one is
  // complete.
  EXPECT_EQ(before, folder.Read("c.zip"));
  EXPECT_EQ((std::vector<std::string>{"c.zip", "src"}), folder.Names()) << "no temporary file is left";
}

TEST_F(ZipFileTest, VanishedAndChangedFilesAreReported) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("v.zip")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/plain.txt"), _T("plain.txt")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/empty"), _T("empty")));
  // Both files change after AddFile has accepted them and before Close reads them, the gap this
  // test is about.
  std::filesystem::remove(folder.Native("src/plain.txt"));
  folder.Write("src/empty", "written after it was listed");
  ASSERT_NE(0, zip.Close());
  // Both files count as problems, but only the vanished one is a failed entry: the changed file is
  // still stored, as the entry count of 1 below shows.
  EXPECT_EQ(2, zip.GetProblems().GetSize());
  ASSERT_EQ(1, zip.GetFailedEntries().GetSize());
  EXPECT_EQ(KString(_T("plain.txt")), zip.GetFailedEntries()[0]);

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("v.zip")));
  EXPECT_EQ(1, unz.GetEntryCount()) << "a file that could not be read is not stored as empty";
  EXPECT_EQ(-1, unz.LocateFile(_T("plain.txt"), 0));
}

TEST_F(ZipFileTest, MissingFileAndBadTargetFail) {
  CZipFile zip;
  // Open may refuse the missing folder at once or leave that to Close; either is accepted, so the
  // checks inside run only in the second case.
  if (zip.Open(folder.Path("no/such/folder/x.zip"))) {
    ASSERT_NE(0, zip.AddFile(folder.Path("src/empty"), _T("empty")));
    EXPECT_EQ(0, zip.Close()) << "an archive in a missing folder cannot be written";
    EXPECT_FALSE(zip.GetLastErrorText().IsEmpty());
  }
  ASSERT_NE(0, zip.Open(folder.Path("m.zip")));
  // A source missing at this point is refused by AddFile itself, unlike one that vanishes later,
  // which becomes a reported problem.
  EXPECT_EQ(0, zip.AddFile(folder.Path("src/none"), _T("none")));
  EXPECT_FALSE(zip.GetLastErrorText().IsEmpty());
  // The source exists here, so it is the name that is refused: "../.." leaves nothing to store
  // inside the archive.
  EXPECT_EQ(0, zip.AddFile(folder.Path("src/empty"), _T("../..")));
}
