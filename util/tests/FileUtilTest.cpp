/*
 * Tests the file helpers built above CFileAPI: existence checks, making and deleting folders,
 * moving, copying, comparing, sizes, moves put off until restart and disk space. Most helpers
 * return 1 for success and 0 for failure, some with the reason in GetLastError, so the tests check
 * both the answer and what is left on disk. Copy progress goes through callbacks whose return
 * value decides whether the copy continues; CountBlocks also keeps its last report in a global
 * that must be reset before each copy.
 */
#include "util/FileUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "testing/TempFolder.h"
#include "platform/win32/PendingMoves.h"
#include "util/FileAPI.h"

namespace {

class FileUtilTest : public ::testing::Test {
 protected:
  ov::test::TempFolder folder;
};

// Returning 0 asks the copy to stop. The count lets the test see that no further call follows.
int CancelAfterFirstBlock(void* context, const TCHAR*, const TCHAR*, uint64_t, uint64_t) {
  ++*static_cast<int*>(context);
  return 0;
}

// Kept outside the callback's context, which already carries the block counter.
uint64_t g_lastDone = 0;
// Progress must grow strictly and never pass the total, so a repeated report of the same position
// fails too. Returning 1 lets the copy go on.
int CountBlocks(void* context, const TCHAR*, const TCHAR*, uint64_t total, uint64_t done) {
  EXPECT_LE(done, total);
  EXPECT_GT(done, g_lastDone);
  g_lastDone = done;
  ++*static_cast<int*>(context);
  return 1;
}

}  // namespace

TEST_F(FileUtilTest, ExistenceAndLength) {
  folder.Write("f", "abc");
  ASSERT_EQ(0, ::mkdir(folder.Native("d").c_str(), 0755));
  EXPECT_EQ(1, IsFileExist(folder.Path("f")));
  EXPECT_EQ(3u, GetFileLength(folder.Path("f")));
  EXPECT_EQ(0, IsFileExist(folder.Path("d")));
  // A folder has no file length; the largest uint64_t value marks the failure, since 0 is a valid
  // length for an empty file.
  EXPECT_EQ(static_cast<uint64_t>(-1), GetFileLength(folder.Path("d")));
  EXPECT_EQ(0, IsFileExist(_T("")));
  EXPECT_EQ(1, RemoveFile(folder.Path("f")));
  EXPECT_EQ(0, RemoveFile(folder.Path("f")));
}

TEST_F(FileUtilTest, MakeDirectoryKeepsTheCurrentFolder) {
  char before[PATH_MAX];
  ASSERT_TRUE(getcwd(before, sizeof before));
  EXPECT_EQ(1, MakeDirectory(folder.Path("a/b/c/")));
  EXPECT_TRUE(folder.Exists("a/b/c"));
  // A folder that is already there counts as success, so callers need not check first.
  EXPECT_EQ(1, MakeDirectory(folder.Path("a/b")));
  char after[PATH_MAX];
  ASSERT_TRUE(getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
  folder.Write("file", "x");
  EXPECT_EQ(0, MakeDirectory(folder.Path("file")));  // a file is no folder
  EXPECT_EQ(0, MakeDirectory(folder.Path("file/sub")));
  // Only the folders above the last name are created. The bare name below has no folder part, and
  // that is reported as 0.
  EXPECT_EQ(1, MakeFileFolder(folder.Path("x/y/name.txt")));
  EXPECT_TRUE(folder.Exists("x/y"));
  EXPECT_EQ(0, MakeFileFolder(_T("name.txt")));
}

TEST_F(FileUtilTest, MovingAFileOntoItselfLosesNothing) {
  folder.Write("data", "precious");
  ASSERT_EQ(0, ::mkdir(folder.Native("sub").c_str(), 0755));
  // A hard link is a second name for the same file. No comparison of paths can detect it, only the
  // identity of the file itself.
  ASSERT_EQ(0, ::link(folder.Native("data").c_str(), folder.Native("hard").c_str()));
  const char* spellings[] = {"data", "sub/../data", "./data", "hard"};
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    // The path is joined by hand so that "./" and "../" reach the functions exactly as spelled.
    KString target = folder.Path("") + _T("/") + KString::GetStringFromANSI(spelling);
    // A move that first cleared its target would destroy the source here, and a copy that
    // truncated its target would empty it. Both must notice the shared identity before changing
    // anything.
    EXPECT_EQ(0, DoMoveFile(folder.Path("data"), target));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_EQ("precious", folder.Read("data"));
    EXPECT_EQ(0, CopyFileWithProgress(folder.Path("data"), target, 0, nullptr, nullptr, 0));
    EXPECT_EQ("precious", folder.Read("data"));
  }
}

TEST_F(FileUtilTest, DoMoveFileReplacesTheTarget) {
  folder.Write("from", "new");
  folder.Write("to", "old");
  EXPECT_EQ(1, DoMoveFile(folder.Path("from"), folder.Path("to")));
  EXPECT_EQ("new", folder.Read("to"));
  EXPECT_FALSE(folder.Exists("from"));
  // The source is gone by now. The call must find that out before it removes the target, or the
  // content moved a moment ago would be lost.
  EXPECT_EQ(0, DoMoveFile(folder.Path("from"), folder.Path("to")));
  EXPECT_EQ("new", folder.Read("to"));
}

TEST_F(FileUtilTest, CopyFileWithProgress) {
  std::string big(100000, 'q');
  folder.Write("src", big);
  int blocks = 0;
  g_lastDone = 0;  // a copy's reports grow from its start
  EXPECT_EQ(1, CopyFileWithProgress(folder.Path("src"), folder.Path("dst"), 0, CountBlocks, &blocks, 0));
  EXPECT_EQ(big, folder.Read("dst"));
  EXPECT_GE(blocks, 1);
  EXPECT_EQ(100000u, g_lastDone);  // the last report is the whole file
  // With the third argument set to 1 an existing target is refused; the same argument was 0 above,
  // when "dst" was new.
  EXPECT_EQ(0, CopyFileWithProgress(folder.Path("src"), folder.Path("dst"), 1, nullptr, nullptr, 0));
  EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
  // The missing source must be noticed before the target is created, so that no empty "other"
  // remains.
  EXPECT_EQ(0, CopyFileWithProgress(folder.Path("missing"), folder.Path("other"), 0, nullptr, nullptr, 0));
  EXPECT_FALSE(folder.Exists("other"));
}

// A copy is no more open than its original: a private archive's copy stays
// private, a new copy and one that replaces an older file alike, and the
// umask takes from a copy what it takes from any new file.
TEST_F(FileUtilTest, ACopyKeepsItsOriginalsModeLessTheUmask) {
  // The expected mode is the original with the umask bits removed: 0666 under 027 gives 0640, and
  // 0644 under 077 gives 0600.
  const struct {
    mode_t original;
    mode_t umask;
    mode_t copy;
  } rows[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0644, 022, 0644}, {0755, 022, 0755},
      {0644, 077, 0600}, {0666, 027, 0640}, {0400, 022, 0400},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::oct << row.original << " with umask " << row.umask);
    folder.Write("archive", "backup");
    ASSERT_EQ(0, ::chmod(folder.Native("archive").c_str(), row.original));
    // The older file starts as 0644, wider than some originals, so a copy that kept the replaced
    // file's mode would show up.
    folder.Write("older", "an older copy");
    ASSERT_EQ(0, ::chmod(folder.Native("older").c_str(), 0644));
    // The umask belongs to the whole process, so it is changed only around the two copies. These
    // use EXPECT, not ASSERT, because an early return would leave the changed mask for the tests
    // that follow.
    const mode_t saved = ::umask(row.umask);
    EXPECT_EQ(1, CopyFileWithProgress(folder.Path("archive"), folder.Path("copy"), 0, nullptr, nullptr, 1));
    EXPECT_EQ(1, CopyFileWithProgress(folder.Path("archive"), folder.Path("older"), 0, nullptr, nullptr, 1));
    ::umask(saved);
    for (const char* name : {"copy", "older"}) {
      SCOPED_TRACE(name);
      struct stat copy {};
      ASSERT_EQ(0, ::stat(folder.Native(name).c_str(), &copy));
      EXPECT_EQ(row.copy, copy.st_mode & 0777);
      EXPECT_EQ("backup", folder.Read(name));
      ::chmod(folder.Native(name).c_str(), 0600);
      ::unlink(folder.Native(name).c_str());
    }
  }
  // POSIX offers no call that only reads the umask, so the lambda sets it to 0 and puts the old
  // value straight back.
  EXPECT_EQ(GetFileCreationMask(), static_cast<unsigned>([] {
              const mode_t mask = ::umask(0);
              ::umask(mask);
              return mask;
            }()));
}

TEST_F(FileUtilTest, ACancelledCopyRemovesOnlyWhatItCreated) {
  folder.Write("src", std::string(100000, 'n'));
  int calls = 0;
  EXPECT_EQ(0, CopyFileWithProgress(folder.Path("src"), folder.Path("fresh"), 0, CancelAfterFirstBlock, &calls, 0));
  EXPECT_EQ(ERROR_CANCELLED, GetLastError());
  EXPECT_EQ(1, calls);
  EXPECT_FALSE(folder.Exists("fresh"));

  folder.Write("existing", "keep me");
  // The target existed before the copy, so cancelling must leave its old content whole. That rules
  // out writing into it directly before the copy is complete.
  EXPECT_EQ(0, CopyFileWithProgress(folder.Path("src"), folder.Path("existing"), 0, CancelAfterFirstBlock, &calls, 1));
  EXPECT_EQ("keep me", folder.Read("existing"));
  EXPECT_EQ((std::vector<std::string>{"existing", "src"}), folder.Names());  // no half copy left beside it
}

TEST_F(FileUtilTest, DeleteDirectoryNeverFollowsLinksAndReportsFailure) {
  ov::test::TempFolder outside;
  outside.Write("keep", "outside");
  ASSERT_EQ(1, MakeDirectory(folder.Path("tree/a")));
  folder.Write("tree/a/ro", "x");
  ASSERT_EQ(0, ::chmod(folder.Native("tree/a/ro").c_str(), 0444));
  // The link inside the tree points to a separate folder. Deletion must remove the link itself;
  // following it would delete "keep".
  ASSERT_EQ(0, ::symlink(outside.Native("").c_str(), folder.Native("tree/link").c_str()));
  int cancel = 1;
  // The flag is already set when the call starts, so nothing is deleted, yet the result is 1. A
  // return of 1 therefore does not prove that the tree is gone when a cancel flag is passed.
  EXPECT_EQ(1, DeleteDirectory(folder.Path("tree"), &cancel));
  EXPECT_TRUE(folder.Exists("tree/a/ro"));
  // The read-only file in "tree/a" must not stop the deletion.
  EXPECT_EQ(1, DeleteDirectory(folder.Path("tree/")));
  EXPECT_FALSE(folder.Exists("tree"));
  EXPECT_EQ("outside", outside.Read("keep"));
  EXPECT_EQ(0, DeleteDirectory(folder.Path("tree")));  // nothing there to delete
}

TEST_F(FileUtilTest, CopyDirectoryCopiesTheTreeAndReportsFailure) {
  ASSERT_EQ(1, MakeDirectory(folder.Path("src")));
  folder.Write("src/one", "1");
  ASSERT_EQ(0, ::mkdir(folder.Native("src/sub").c_str(), 0755));
  folder.Write("src/sub/two", "22");
  ASSERT_EQ(0, ::chmod(folder.Native("src/one").c_str(), 0444));
  // An old, fixed time makes sure that the copy's time was carried over and is not simply the
  // moment of copying.
  CFileAPI::SetFileTime(folder.Path("src/sub/two"), 1000000000, 1100000000);
  EXPECT_EQ(1, CopyDirectory(folder.Path("src"), folder.Path("dst")));
  EXPECT_EQ("1", folder.Read("dst/one"));
  EXPECT_EQ("22", folder.Read("dst/sub/two"));
  EXPECT_TRUE(CFileAPI::RetrieveFileAttributes(folder.Path("dst/one")) & FILE_ATTRIBUTE_READONLY);
  _stat64 st;
  ASSERT_EQ(0, CFileAPI::stat(folder.Path("dst/sub/two"), &st));
  EXPECT_EQ(1100000000, st.st_mtime);
  EXPECT_EQ(1, CopyDirectory(folder.Path("src"), folder.Path("dst")));  // over a read-only copy

  EXPECT_EQ(0, CopyDirectory(folder.Path("missing"), folder.Path("dst2")));
  // Copying into its own tree would keep finding the folders it had just created. The refusal must
  // come before the target is made, which the next check confirms.
  EXPECT_EQ(0, CopyDirectory(folder.Path("src"), folder.Path("src/sub/inner")));  // its own tree
  EXPECT_FALSE(folder.Exists("src/sub/inner"));
}

TEST_F(FileUtilTest, CompareFilesFullAndQuick) {
  std::string a(1 << 20, 'z');
  std::string b = a;
  b[500000] = 'y';
  folder.Write("a", a);
  folder.Write("b", b);
  folder.Write("c", a);
  folder.Write("short", "zz");
  EXPECT_EQ(0, CompareFiles(folder.Path("a"), folder.Path("b"), 0));
  // The quick mode compares samples only, so a result of 1 means "no difference found", not proven
  // equality. Different lengths are still detected, as the "short" case shows.
  EXPECT_EQ(1, CompareFiles(folder.Path("a"), folder.Path("b"), 1));  // byte 500000 is not sampled
  EXPECT_EQ(1, CompareFiles(folder.Path("a"), folder.Path("c"), 0));
  EXPECT_EQ(0, CompareFiles(folder.Path("a"), folder.Path("short"), 1));
  EXPECT_EQ(0, CompareFiles(folder.Path("a"), folder.Path("missing"), 0));
  folder.Write("e1", "");
  folder.Write("e2", "");
  EXPECT_EQ(1, CompareFiles(folder.Path("e1"), folder.Path("e2"), 0));
}

TEST_F(FileUtilTest, DirectorySizeAndDatedNames) {
  ASSERT_EQ(1, MakeDirectory(folder.Path("s/d")));
  folder.Write("s/a", "12");
  folder.Write("s/d/b", "345");
  EXPECT_EQ(2u, GetDirectorySize(folder.Path("s"), 0));
  // With 1 as the second argument subfolders count too: two bytes in "s/a" plus three in "s/d/b"
  // make 5.
  EXPECT_EQ(5u, GetDirectorySize(folder.Path("s"), 1));

  KString dated = folder.Path("log.txt");
  // The name is changed in place. The 23 characters are 3 + 1 + 8 + 1 + 6 + 1 + 3, counting the
  // dots between the parts.
  MakeDatedFileName(dated);
  KString tail = GetShortFileName(dated);
  EXPECT_EQ(23, tail.GetLength());  // log.YYYYMMDD.hhmmss.txt
  EXPECT_TRUE(tail.Left(4) == _T("log."));
  EXPECT_TRUE(tail.Right(4) == _T(".txt"));
}

TEST_F(FileUtilTest, MovesAtRestartWaitForTheNextStart) {
  std::string home = folder.Native("home");
  // The variable points into this test's temporary folder and is unset at the end, so later tests
  // do not inherit it.
  setenv("OVINDO_HOME", home.c_str(), 1);
  folder.Write("pending", "later");
  folder.Write("doomed", "x");
  EXPECT_EQ(1, MoveFileAtRestart(folder.Path("pending"), folder.Path("moved")));
  // A null target asks for the file to be deleted at the next start.
  EXPECT_EQ(1, MoveFileAtRestart(folder.Path("doomed"), nullptr));
  EXPECT_TRUE(folder.Exists("pending"));
  EXPECT_TRUE(folder.Exists("doomed"));
  // At least two operations are expected, one per call above. The second run returning 0 shows
  // that finished entries are taken off the list and not repeated.
  EXPECT_GE(ExecutePendingFileOperations(), 2);
  EXPECT_EQ("later", folder.Read("moved"));
  EXPECT_FALSE(folder.Exists("pending"));
  EXPECT_FALSE(folder.Exists("doomed"));
  EXPECT_EQ(0, ExecutePendingFileOperations());
  unsetenv("OVINDO_HOME");
}

TEST_F(FileUtilTest, DiskSpaceOfAPathThatIsNotThereYet) {
  uint64_t free = 0, total = 0;
  // Nothing below the temporary folder exists on this path, so the figures must come from a folder
  // further up that does.
  EXPECT_EQ(1, GetDiscFreeSpace(folder.Path("not/yet/file.bin"), &free, &total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // The total is optional and may be null.
  EXPECT_EQ(1, GetDiscFreeSpace(folder.Path(""), &free, nullptr));
  EXPECT_FALSE(GetDosDeviceName(folder.Path(""), 0).IsEmpty());
}
