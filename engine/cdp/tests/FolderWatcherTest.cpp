/*
 * Runs the watcher against real folders and the kernel's real notices. A test adds the tree,
 * changes something and then reads; nothing waits, because the notices are already queued when the
 * changing call returns. Paths are compared as whole sets, so an unexpected extra notice fails a
 * test just as a missing one does. One test overflows the kernel's queue to reach the path where
 * notices are lost.
 */
#include "engine/cdp/FolderWatcher.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// More than `count` notices: each write of a file gives two (modified,
// closed), and the files take turns, since a notice equal to the one just
// before it is merged with it.
void FloodNotices(const std::string& first, const std::string& second, int count) {
  // For a count of 16384 this makes 8193 writes and so 16386 notices, just over the count.
  for (int i = 0; i <= count / 2; ++i) {
    const int fd = open((i & 1) ? first.c_str() : second.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing one byte at offset 0 keeps the files from growing, however long the flood is.
    ASSERT_EQ(1, pwrite(fd, "x", 1, 0));
    close(fd);
  }
}

class FolderWatcherTest : public ::testing::Test {
 protected:
  // Also called by hand for each case of the table test, to build the tree again after the
  // clean-up.
  void SetUp() override {
    fs::create_directories(tree.Native("src/sub"));
    tree.Write("src/a.txt", "a");
    tree.Write("src/sub/b.txt", "b");
    fs::create_directories(tree.Native("src/skipped"));
    fs::create_directories(tree.Native("outside"));
  }
  // Reading empties the queue, so a second call returns what happened after the first.
  std::set<std::string> Read(int expected = CFolderWatcher::EVENTS_READ) {
    std::set<std::string> changed;
    EXPECT_EQ(expected, watcher.ReadEvents(changed));
    return changed;
  }
  ov::test::TempFolder tree;
  CFolderWatcher watcher;
};

}  // namespace

TEST_F(FolderWatcherTest, ReportsWhatChangedInTheTree) {
  struct Case {
    const char* what;
    std::function<void(const ov::test::TempFolder&)> change;
    std::set<std::string> expected;  // relative to the tree
  };
  // A rename inside the tree names both paths, a move from outside the new one alone. A mode
  // change gives nothing, as attribute notices are not asked for. Removing a folder reports the
  // folder and also the file that was deleted in it.
  const Case cases[] = {
      {"file written", [](auto& t) { t.Write("src/a.txt", "changed"); }, {"src/a.txt"}},
      {"file in a sub-folder made", [](auto& t) { t.Write("src/sub/new.txt", "n"); }, {"src/sub/new.txt"}},
      {"file removed", [](auto& t) { fs::remove(t.Native("src/sub/b.txt")); }, {"src/sub/b.txt"}},
      {"file renamed", [](auto& t) { fs::rename(t.Native("src/a.txt"), t.Native("src/c.txt")); },
       {"src/a.txt", "src/c.txt"}},
      {"file moved in from outside", [](auto& t) {
         t.Write("outside/in.txt", "i");
         fs::rename(t.Native("outside/in.txt"), t.Native("src/in.txt"));
       }, {"src/in.txt"}},
      {"only the mode changed", [](auto& t) { chmod(t.Native("src/sub/b.txt").c_str(), 0600); }, {}},
      {"folder removed", [](auto& t) { fs::remove_all(t.Native("src/sub")); }, {"src/sub", "src/sub/b.txt"}},
      {"change outside the tree", [](auto& t) { t.Write("outside/x.txt", "x"); }, {}},
      {"change in a folder the filter leaves out", [](auto& t) { t.Write("src/skipped/x.txt", "x"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Closing the old descriptor discards the notices of the last case and its clean-up. The tree
    // is built before AddFolder, so its making is not reported either.
    watcher.Stop();
    watcher.SetFilter([](const std::string& folder) { return folder.find("skipped") == std::string::npos; });
    ASSERT_TRUE(watcher.AddFolder(tree.Native("src"), true));
    c.change(tree);
    std::set<std::string> expected;
    for (const std::string& path : c.expected) expected.insert(tree.Native(path));
    EXPECT_EQ(expected, Read());
    fs::remove_all(tree.Native("src"));
    fs::remove_all(tree.Native("outside"));
  }
}

TEST_F(FolderWatcherTest, NewFoldersAreWatchedAsTheyAppear) {
  ASSERT_TRUE(watcher.AddFolder(tree.Native("src"), true));
  const int before = watcher.GetWatchCount();
  // Made before its notice is read: the folder stands for what is inside.
  fs::create_directories(tree.Native("src/new/deeper"));
  tree.Write("src/new/deeper/early.txt", "e");
  EXPECT_EQ(std::set<std::string>{tree.Native("src/new")}, Read());
  // The two new watches are for src/new and src/new/deeper: watching a folder that appeared goes
  // down into what it already holds.
  EXPECT_EQ(before + 2, watcher.GetWatchCount());
  // Once watched, its files are reported one by one.
  tree.Write("src/new/deeper/late.txt", "l");
  EXPECT_EQ(std::set<std::string>{tree.Native("src/new/deeper/late.txt")}, Read());
}

TEST_F(FolderWatcherTest, ANonRecursiveFolderLeavesItsSubFoldersAlone) {
  // The trailing '/' is cut when the folder is added; otherwise the path expected below would come
  // back with a double slash.
  ASSERT_TRUE(watcher.AddFolder(tree.Native("src/"), false));
  tree.Write("src/sub/b.txt", "changed");
  fs::create_directories(tree.Native("src/newsub"));
  tree.Write("src/newsub/x.txt", "x");
  // Neither the new folder nor the files in the sub-folders are reported: without recursion, a
  // notice of a new folder is dropped.
  EXPECT_TRUE(Read().empty());
  tree.Write("src/top.txt", "t");
  EXPECT_EQ(std::set<std::string>{tree.Native("src/top.txt")}, Read());
}

TEST_F(FolderWatcherTest, AMissingFolderCannotBeWatched) {
  EXPECT_FALSE(watcher.AddFolder(tree.Native("missing"), true));
  // A file is refused as well, since the watch is asked for folders only.
  EXPECT_FALSE(watcher.AddFolder(tree.Native("src/a.txt"), true));
  EXPECT_EQ(0, watcher.GetWatchCount());
}

TEST_F(FolderWatcherTest, LostNoticesAreReportedAndTheTreeIsWatchedAnew) {
  ASSERT_TRUE(watcher.AddFolder(tree.Native("src"), true));
  const int watches = watcher.GetWatchCount();
  // More notices than the kernel queues for one watcher.
  tree.Write("src/a2.txt", "a2");
  // The queue length is a system setting; the usual 16384 stands in when it cannot be read.
  int limit = 16384;
  if (FILE* f = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (fscanf(f, "%d", &limit) != 1) limit = 16384;
    fclose(f);
  }
  FloodNotices(tree.Native("src/a.txt"), tree.Native("src/a2.txt"), limit);
  Read(CFolderWatcher::EVENTS_LOST);
  // Three folders, src, sub and skipped, had a watch before and have one again.
  EXPECT_EQ(watches, watcher.GetWatchCount());
  tree.Write("src/sub/after.txt", "a");
  // Removing the old watches queued closing notices for descriptors that are no longer in the map.
  // ReadEvents passes over them, so the new file is the one path left.
  EXPECT_EQ(std::set<std::string>{tree.Native("src/sub/after.txt")}, Read());
}
