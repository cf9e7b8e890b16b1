// Regular files opened for reading by descriptor, and entries looked at and
// removed without following links: real files, folders, links and a FIFO in
// a temporary folder.

#include "platform/win32/RegularFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/win32/PathEntry.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("file", "contents");
    fs::create_directory(folder_.Native("folder"));
    fs::create_symlink(folder_.Native("file"), folder_.Native("link-to-file"));
    fs::create_symlink(folder_.Native("folder"), folder_.Native("link-to-folder"));
    fs::create_symlink(folder_.Native("gone"), folder_.Native("dangling"));
    // Nobody writes to it: an open() that waited for a writer would hang.
    ASSERT_EQ(mkfifo(folder_.Native("fifo").c_str(), 0600), 0);
  }

  ov::test::TempFolder folder_;
};

TEST_F(RegularFileTest, OnlyARegularFileIsKeptOpenAndNothingWaitsForAWriter) {
  const struct {
    const char* name;
    CRegularFile::Outcome outcome;
    int error;  // errno when it cannot be opened
  } rows[] = {
      {"file", CRegularFile::kOpened, 0},
      {"link-to-file", CRegularFile::kOpened, 0},  // followed, as open() follows it
      {"folder", CRegularFile::kNotRegular, 0},
      {"link-to-folder", CRegularFile::kNotRegular, 0},
      {"fifo", CRegularFile::kNotRegular, 0},
      {"missing", CRegularFile::kCannotOpen, ENOENT},
      {"dangling", CRegularFile::kCannotOpen, ENOENT},
      {"file/below", CRegularFile::kCannotOpen, ENOTDIR},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int fd = -2;
    struct stat st {};
    errno = 0;
    EXPECT_EQ(CRegularFile::OpenForReading(folder_.Native(row.name), fd, st), row.outcome);
    if (row.outcome == CRegularFile::kCannotOpen) EXPECT_EQ(errno, row.error);
    if (row.outcome != CRegularFile::kOpened) {
      EXPECT_EQ(fd, -1);
      continue;
    }
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 8);
    // Reads of the caller block as any file's do, and the descriptor does not
    // reach programs the caller starts.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char buffer[16] = {};
    EXPECT_EQ(read(fd, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "contents");
    close(fd);
  }
  int fd = -2;
  struct stat st {};
  EXPECT_EQ(CRegularFile::OpenForReading("", fd, st), CRegularFile::kCannotOpen);
  EXPECT_EQ(fd, -1);
}

TEST_F(RegularFileTest, EntriesAreSeenAndRemovedThemselvesNeverThroughALink) {
  const struct {
    const char* name;
    CPathEntry::Kind kind;
  } kinds[] = {
      {"file", CPathEntry::kOther},          {"folder", CPathEntry::kFolder},
      {"link-to-folder", CPathEntry::kOther}, {"dangling", CPathEntry::kOther},
      {"fifo", CPathEntry::kOther},          {"missing", CPathEntry::kMissing},
  };
  for (const auto& row : kinds) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CPathEntry::KindOf(folder_.Native(row.name)), row.kind);
  }

  // A link goes, what it points to stays.
  EXPECT_EQ(CPathEntry::Remove(folder_.Native("link-to-file")), 0);
  EXPECT_EQ(CPathEntry::KindOf(folder_.Native("link-to-file")), CPathEntry::kMissing);
  EXPECT_EQ(CPathEntry::KindOf(folder_.Native("file")), CPathEntry::kOther);
  EXPECT_EQ(CPathEntry::Remove(folder_.Native("link-to-folder")), 0);
  EXPECT_EQ(CPathEntry::KindOf(folder_.Native("folder")), CPathEntry::kFolder);
  // A read-only file goes too: removal asks the folder, not the file.
  ASSERT_EQ(chmod(folder_.Native("file").c_str(), 0400), 0);
  EXPECT_EQ(CPathEntry::Remove(folder_.Native("file")), 0);
  EXPECT_EQ(CPathEntry::Remove(folder_.Native("file")), ENOENT);
  EXPECT_EQ(CPathEntry::Remove(folder_.Native("folder")), EISDIR);

  // Only an empty folder is removed.
  folder_.Write("folder/kept", "x");
  EXPECT_FALSE(CPathEntry::RemoveEmptyFolder(folder_.Native("folder")));
  EXPECT_EQ(CPathEntry::KindOf(folder_.Native("folder/kept")), CPathEntry::kOther);
  ASSERT_EQ(CPathEntry::Remove(folder_.Native("folder/kept")), 0);
  EXPECT_TRUE(CPathEntry::RemoveEmptyFolder(folder_.Native("folder")));
  EXPECT_EQ(CPathEntry::KindOf(folder_.Native("folder")), CPathEntry::kMissing);
}

TEST_F(RegularFileTest, ResolvedPathsFollowLinksAndDotsAndAreEmptyForWhatIsMissing) {
  const std::string real = fs::canonical(folder_.Native()).string();
  const struct {
    const char* name;
    std::string resolved;
  } rows[] = {
      {"link-to-folder", real + "/folder"},
      {"folder/../file", real + "/file"},
      {"./link-to-file", real + "/file"},
      {"dangling", ""},
      {"missing/x", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CPathEntry::Resolved(folder_.Native(row.name)), row.resolved);
  }
}

}  // namespace
