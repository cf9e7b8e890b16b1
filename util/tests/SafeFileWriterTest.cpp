/*
 * Checks that a file is replaced as a whole: what is written stays out of sight until Commit, and
 * a writer that is discarded, destroyed or failed leaves the target as it was. The tests take a
 * writer through Open, Write or WriteText and Commit, or leave out the last step, then compare
 * contents, modes and the list of names in the folder. Devices are the exception, being written in
 * place. The clean-up of leftover temporary files runs in a forked child, so that it meets a
 * writer's hold on its file from outside the process.
 */
#include "util/SafeFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempFolder.h"
#include "util/TempFileName.h"

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture for each test, so each has a folder object of its own and the tests
// do not share files.
class SafeFileWriterTest : public ::testing::Test {
 protected:
  // Stops at the first step that fails, so true means that all three succeeded. The writer is
  // destroyed on return, before the caller looks at the file.
  BOOL WriteFile(const std::string& name, const std::string& text) {
    CSafeFileWriter file;
    return file.Open(folder.Path(name)) && file.Write(text.data(), text.size()) && file.Commit();
  }
  fs::perms Mode(const std::string& name) {
    // The mask keeps the permission bits only, so the result can be compared with plain
    // combinations of them.
    return fs::status(folder.Native(name)).permissions() & fs::perms::mask;
  }

  ov::test::TempFolder folder;
};

// The umask of the test, restored at the end.
class CUmask {
 public:
  // umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
  // whole process, so the object must live until the files it is meant for have been created.
  explicit CUmask(mode_t mask) : m_old(::umask(mask)) {}
  ~CUmask() { ::umask(m_old); }

 private:
  mode_t m_old;
};

}  // namespace

TEST_F(SafeFileWriterTest, NewAndReplacedFiles) {
  ASSERT_TRUE(WriteFile("new.txt", "first"));
  EXPECT_EQ("first", folder.Read("new.txt"));
  ASSERT_TRUE(WriteFile("new.txt", "second, longer"));
  EXPECT_EQ("second, longer", folder.Read("new.txt"));
  // Writing no bytes must still leave an empty file in place of the longer text.
  ASSERT_TRUE(WriteFile("new.txt", ""));
  EXPECT_EQ("", folder.Read("new.txt"));
  // Comparing the whole list also shows that three rounds of writing left no temporary file.
  EXPECT_EQ((std::vector<std::string>{"new.txt"}), folder.Names());
}

TEST_F(SafeFileWriterTest, UntilCommitTheTargetKeepsItsContents) {
  folder.Write("a.txt", "old");
  {
    // Each block ends the writer's life, so its destructor has run before the folder is examined
    // at the end.
    CSafeFileWriter file;
    ASSERT_TRUE(file.Open(folder.Path("a.txt")));
    ASSERT_TRUE(file.WriteText("new"));
    EXPECT_EQ("old", folder.Read("a.txt"));
    file.Discard();
  }
  {
    CSafeFileWriter file;
    ASSERT_TRUE(file.Open(folder.Path("a.txt")));
    ASSERT_TRUE(file.WriteText("dropped by the destructor"));
  }
  {
    CSafeFileWriter file;
    ASSERT_TRUE(file.Open(folder.Path("b.txt")));
    ASSERT_TRUE(file.WriteText("never committed"));
  }
  EXPECT_EQ("old", folder.Read("a.txt"));
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), folder.Names()) << "no temporary file and no b.txt";
}

TEST_F(SafeFileWriterTest, ReplacedFileKeepsItsModeNewFileFollowsTheUmask) {
  folder.Write("secret.txt", "old");
  fs::permissions(folder.Native("secret.txt"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WriteFile("secret.txt", "new"));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, Mode("secret.txt"));

  // With this mask the usual 0666 for new files becomes 0640: the owner reads and writes, the
  // group reads, others get nothing.
  CUmask mask(027);
  ASSERT_TRUE(WriteFile("fresh.txt", "x"));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, Mode("fresh.txt"));
}

// A private file is the owner's alone from the moment it has its name;
// a replaced one keeps the mode it had.
TEST_F(SafeFileWriterTest, APrivateNewFileIsTheOwnersAlone) {
  // Under this mask an ordinary new file gets 0644, which old.bin has and must keep. The private
  // new.bin must get 0600 instead, so the two rows tell the rules apart.
  CUmask mask(022);
  struct CCase {
    const char* Name;
    bool Existed;
    fs::perms Expected;
  } const cases[] = {{"new.bin", false, fs::perms::owner_read | fs::perms::owner_write},
                     {"old.bin", true, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                           fs::perms::others_read}};
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Name);
    if (row.Existed) folder.Write(row.Name, "before");
    CSafeFileWriter file;
    // Set ahead of Open, before the writer has created anything.
    file.SetPrivate(true);
    ASSERT_TRUE(file.Open(folder.Path(row.Name)));
    ASSERT_TRUE(file.WriteText("after"));
    // There is no file to read in the first row, so two empty strings are compared and the check
    // for existence below does the work.
    EXPECT_EQ(row.Existed ? "before" : "", row.Existed ? folder.Read(row.Name) : std::string())
        << "nothing new under the name before Commit";
    EXPECT_EQ(row.Existed, fs::exists(folder.Native(row.Name)));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ("after", folder.Read(row.Name));
    EXPECT_EQ(row.Expected, Mode(row.Name));
  }
}

TEST_F(SafeFileWriterTest, ALinkKeepsPointingAtTheReplacedFile) {
  folder.Write("real.txt", "old");
  fs::create_symlink(folder.Native("real.txt"), folder.Native("link.txt"));
  // Had the new file taken the link's own name, link.txt would now be a regular file and real.txt
  // would still hold the old text.
  ASSERT_TRUE(WriteFile("link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(folder.Native("link.txt")));
  EXPECT_EQ("new", folder.Read("real.txt"));
  EXPECT_EQ((std::vector<std::string>{"link.txt", "real.txt"}), folder.Names());
}

TEST_F(SafeFileWriterTest, MissingFoldersAreCreated) {
  // Neither a nor a/b exists beforehand, so more than one level has to be made.
  ASSERT_TRUE(WriteFile("a/b/c.txt", "deep"));
  EXPECT_EQ("deep", folder.Read("a/b/c.txt"));
}

TEST_F(SafeFileWriterTest, FailuresLeaveNothingBehind) {
  fs::create_directory(folder.Native("dir"));
  CSafeFileWriter file;
  // A folder cannot be replaced by a file. The same writer is then used on in its failed state,
  // where Write and Commit must refuse as well.
  EXPECT_FALSE(file.Open(folder.Path("dir")));
  EXPECT_NE(0, file.GetError());
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_FALSE(file.Commit());
  // An empty path and a null one are refused like the folder, and the list below shows that no
  // attempt left a file.
  EXPECT_FALSE(file.Open(_T("")));
  EXPECT_FALSE(file.Open(nullptr));
  EXPECT_EQ((std::vector<std::string>{"dir"}), folder.Names());
}

TEST_F(SafeFileWriterTest, ADeviceIsWrittenInPlaceAndItsFailureReported) {
  // With an error code the query answers false where the device is missing, instead of throwing.
  std::error_code error;
  if (!fs::is_character_file("/dev/full", error))
    GTEST_SKIP() << "no /dev/full here";
  CSafeFileWriter file;
  ASSERT_TRUE(file.Open(_T("/dev/full")));
  // Each write to /dev/full fails with ENOSPC. The single byte must be reported here already, so
  // it may not wait in a buffer until Commit.
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_EQ(ENOSPC, file.GetError());
  EXPECT_FALSE(file.Commit());
  // Replacing the name with a finished file would have turned the device into a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/full", error));

  CSafeFileWriter sink;
  ASSERT_TRUE(sink.Open(_T("/dev/null")));
  EXPECT_TRUE(sink.WriteText("gone"));
  EXPECT_TRUE(sink.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null", error));
}

TEST_F(SafeFileWriterTest, WritingBehindKeepsEveryByteAndTheOldFileUntilCommit) {
  // Dropping behind waits for and drops every stretch but the last two
  // (8 MiB each): several of them, cut across by the writes.
  const struct {
    bool dropBehind;
    // Pieces of 3 MiB + 7 bytes do not line up with the stretches, while those of 1 MiB meet their
    // borders exactly. 45 MiB + 123 bytes fill five stretches and part of a sixth; 17 MiB fill two
    // and leave 1 MiB.
    size_t size, piece;
  } cases[] = {
      {false, 20 * 1024 * 1024 + 123, 3 * 1024 * 1024 + 7},
      {true, 45 * 1024 * 1024 + 123, 3 * 1024 * 1024 + 7},
      {true, 17 * 1024 * 1024, 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drop behind " << c.dropBehind << ", " << c.size << " bytes");
    folder.Write("big.bin", "old");
    std::string data(c.size, '\0');
    // The product is formed before the shift, so the bytes run slightly ahead of the index: byte
    // 128 holds 131.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 >> 7);
    CSafeFileWriter file;
    file.SetWriteBehind(true);
    file.SetDropBehind(c.dropBehind);
    ASSERT_TRUE(file.Open(folder.Path("big.bin")));
    // The last piece is cut to what remains: in the first case six full pieces are followed by one
    // of 2 MiB + 81 bytes.
    for (size_t done = 0; done < data.size(); done += c.piece)
      ASSERT_TRUE(file.Write(data.data() + done, std::min<size_t>(c.piece, data.size() - done)));
    EXPECT_EQ("old", folder.Read("big.bin"));
    ASSERT_TRUE(file.Commit());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(folder.Read("big.bin") == data);
  }
}

namespace {

// The generated temporary files in a folder.
std::vector<std::string> TemporaryFiles(const ov::test::TempFolder& folder) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.Native()))
    if (IsGeneratedTempFileName(entry.path().filename().string())) found.push_back(entry.path().string());
  return found;
}

// How many of the files a clean-up in another process removes.
int RemovedByAnotherProcess(const std::vector<std::string>& files) {
  // The child leaves through _exit, so it runs no destructors or exit handlers of the test program
  // it was copied from. Its count travels back as the exit status, which holds at most 255; -1
  // means that the fork or the wait failed or that the child did not exit normally.
  const pid_t child = fork();
  if (child == 0) {
    int removed = 0;
    for (const std::string& file : files) removed += RemoveUnheldTempFile(file) ? 1 : 0;
    _exit(removed);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A writer holds its temporary file: the clean-up of what killed runs left,
// in another process, leaves it to the writer, whose file then arrives
// whole. One that nobody holds any more (its writer was killed) goes.
TEST_F(SafeFileWriterTest, ALiveWritersTemporaryFileIsLeftToIt) {
  CSafeFileWriter file;
  ASSERT_TRUE(file.Open(folder.Path("catalog.cat")));
  ASSERT_TRUE(file.WriteText("entries"));
  // Listed while the writer is still open, since the temporary name is gone after Commit.
  const std::vector<std::string> written = TemporaryFiles(folder);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(RemovedByAnotherProcess(written), 0);
  EXPECT_TRUE(fs::exists(written[0]));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(folder.Read("catalog.cat"), "entries");

  // What a killed writer leaves: the name, made, and held by nobody.
  const KString left = GenerateTempFileName(folder.Path("catalog.cat"));
  ASSERT_FALSE(left.IsEmpty());
  // The committed file no longer has a temporary name, so the one just generated is the only
  // candidate and the count is 1.
  EXPECT_EQ(RemovedByAnotherProcess(TemporaryFiles(folder)), 1);
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  EXPECT_EQ(folder.Read("catalog.cat"), "entries");
}

// A clean-up removes only regular files: a pipe or a link under a temporary
// name stays, and a pipe does not keep it waiting.
TEST_F(SafeFileWriterTest, TheCleanUpRemovesOnlyRegularFilesNobodyHolds) {
  const std::string pipe = folder.Native("vl_1_2_3.tmp"), link = folder.Native("vl_4_5_6.tmp");
  // Opening a pipe for reading normally waits for a writer. None exists here, so a clean-up that
  // opened it that way would never return.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Write returns the path of the file it made, which becomes the link's target.
  fs::create_symlink(folder.Write("victim", "kept"), link);
  EXPECT_FALSE(RemoveUnheldTempFile(pipe));
  EXPECT_FALSE(RemoveUnheldTempFile(link));
  // symlink_status looks at the entry itself and does not follow a link.
  EXPECT_TRUE(fs::exists(fs::symlink_status(pipe)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(folder.Read("victim"), "kept");
}
