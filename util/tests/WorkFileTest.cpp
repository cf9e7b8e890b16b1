#include "util/WorkFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Whatever has the work name before is replaced by a new regular file of
// our own; a link there goes without its target being touched, and a folder
// there stops the write.
TEST(WorkFileTest, AWorkFileIsAlwaysMadeAfresh) {
  const struct {
    const char* before;  // what has the work name: "none", "file", "link", "dangling", "folder"
    bool made;
  } rows[] = {{"none", true}, {"file", true}, {"link", true}, {"dangling", true}, {"folder", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.before);
    ov::test::TempFolder folder;
    const std::string victim = folder.Write("victim", "precious");
    const std::string work = folder.Native("target.ovpart");
    const std::string before = row.before;
    if (before == "file") folder.Write("target.ovpart", "left by an earlier attempt");
    if (before == "link") fs::create_symlink(victim, work);
    if (before == "dangling") fs::create_symlink(folder.Native("elsewhere"), work);
    if (before == "folder") fs::create_directory(work);
    const int fd = CreateWorkFile(work, O_WRONLY);
    EXPECT_EQ(fd >= 0, row.made);
    if (fd >= 0) {
      ASSERT_EQ(write(fd, "new", 3), 3);
      EXPECT_TRUE(NamesWorkFile(fd, work));
      close(fd);
      EXPECT_EQ(folder.Read("target.ovpart"), "new");
      EXPECT_FALSE(fs::is_symlink(work));
      struct stat made {};
      ASSERT_EQ(stat(work.c_str(), &made), 0);
      EXPECT_EQ(made.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(folder.Read("victim"), "precious");
    EXPECT_FALSE(fs::exists(folder.Native("elsewhere")));
  }
}

// Something put under the work name after it was made is not the file
// written, and is never renamed into the target's place.
TEST(WorkFileTest, AWorkFileReplacedMeanwhileIsNotOurs) {
  ov::test::TempFolder folder;
  const std::string work = folder.Native("target.ovpart");
  const int fd = CreateWorkFile(work, O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(work.c_str()), 0);
  fs::create_symlink(folder.Write("victim", "precious"), work);
  EXPECT_FALSE(NamesWorkFile(fd, work));
  fs::remove(work);
  folder.Write("target.ovpart", "another file");
  EXPECT_FALSE(NamesWorkFile(fd, work));
  close(fd);
}

}  // namespace
