// The places the uninstaller refuses: the root, top-level folders, home
// folders, paths through "..", and paths whose folder is reached through a
// symbolic link that leads out of the installation's folders.

#include "tools/uninstall/RemovalGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/TempFolder.h"

namespace {

TEST(RemovalGuardTest, RefusesWhatNoInstallationOwns) {
  ov::test::TempFolder folder;
  const std::string install = folder.MakeFolder("opt/ovindo");
  folder.MakeFolder("opt/ovindo/share");
  folder.MakeFolder("elsewhere/secrets");
  folder.Write("elsewhere/secrets/key", "k");
  folder.MakeFolder("home/ann");
  folder.MakeFolder("opt/ovindo/data");
  folder.Write("opt/ovindo/data/real.txt", "r");
  std::filesystem::create_directory_symlink(folder.Native("elsewhere/secrets"), folder.Native("opt/ovindo/out"));
  std::filesystem::create_directory_symlink(folder.Native("opt/ovindo/data"), folder.Native("opt/ovindo/share/in"));
  CRemovalGuard guard(install, {folder.Native("home/ann")});
  guard.AddListedFolder(folder.Native("opt/ovindo/share"));
  struct Row {
    std::string path;
    const char* refusal;  // empty: may go
  } rows[] = {
      {install + "/bin/OVShell", ""},
      {"/", "it is the root folder"},
      {"/usr", "it is a top-level folder"},
      {"/usr/", "it is a top-level folder"},
      {"/tmp", "it is a top-level folder"},
      {folder.Native("home/ann"), "it is a home folder"},
      {folder.Native("home/ann") + "/", "it is a home folder"},
      {folder.Native("home/ann/notes.txt"), ""},
      {install + "/../../elsewhere/secrets/key", "it climbs out through \"..\""},
      {install + "/..", "it climbs out through \"..\""},
      {install + "/out/key", "it is reached through a symbolic link"},
      {install + "/out", ""},  // the link itself, which goes without what it points to
      {install + "/share/in/real.txt", ""},
      {"relative/path", "it is not an absolute path"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(guard.Refusal(row.path), row.refusal);
  }
}

TEST(RemovalGuardTest, ALinkInsideTheInstallationIsFollowed) {
  ov::test::TempFolder folder;
  // The prefix itself is reached through a link, as /opt may be.
  folder.MakeFolder("real/ovindo/bin");
  folder.Write("real/ovindo/bin/tool", "t");
  std::filesystem::create_directory_symlink(folder.Native("real"), folder.Native("opt"));
  CRemovalGuard guard(folder.Native("opt/ovindo/bin"), {});
  EXPECT_EQ(guard.Refusal(folder.Native("opt/ovindo/bin/tool")), "");
  EXPECT_EQ(guard.Refusal(folder.Native("opt/ovindo/bin")), "");
}

TEST(RemovalGuardTest, PathsWithinFolders) {
  struct Row {
    const char* path;
    const char* folder;
    bool within;
  } rows[] = {{"/a/b", "/a", true},   {"/a", "/a", true},    {"/ab", "/a", false},
              {"/a/b", "/", true},    {"/a", "/a/b", false}, {"/a/bc/d", "/a/b", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(IsPathWithin(row.path, row.folder), row.within);
  }
}

}  // namespace
