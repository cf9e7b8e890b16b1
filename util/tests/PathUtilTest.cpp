/*
 * Checks the path helpers, mostly with tables of inputs and expected texts. The splitting,
 * joining, normalising and containment checks work on made-up absolute paths, while the last test
 * asks the running system for its program, temporary and root folders. Folders come back from the
 * splitting helpers with their trailing slash, which is why a folder and a short name can simply
 * be added to give the path again.
 */
#include "util/PathUtil.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/TempFolder.h"
#include "testing/TestText.h"

TEST(PathUtil, NamesAndFolders) {
  struct Row {
    const TCHAR* path;
    const TCHAR* folder;
    const TCHAR* shortName;
    const TCHAR* title;
  };
  const Row rows[] = {
      {_T("a.txt"), _T(""), _T("a.txt"), _T("a")},
      {_T("/x/a.txt"), _T("/x/"), _T("a.txt"), _T("a")},
      {_T("/x/a.b.txt"), _T("/x/"), _T("a.b.txt"), _T("a.b")},
      {_T("/x/"), _T("/x/"), _T(""), _T("")},
      {_T("/x\\y/z"), _T("/x\\y/"), _T("z"), _T("z")},  // a backslash is a name character
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(GetFileFolder(row.path) == row.folder);
    EXPECT_TRUE(KString(GetShortFileName(row.path)) == row.shortName);
    EXPECT_TRUE(GetFileTitle(row.path) == row.title);
  }
  // One variable takes all three results: each call replaces the text left by the one before. A
  // slash is added only where the folder is not empty and lacks one.
  KString out;
  AppendPathComponent(_T("/a"), _T("b"), out);
  EXPECT_TRUE(out == _T("/a/b"));
  AppendPathComponent(_T("/a/"), _T("b"), out);
  EXPECT_TRUE(out == _T("/a/b"));
  AppendPathComponent(_T(""), _T("b"), out);
  EXPECT_TRUE(out == _T("b"));
}

TEST(PathUtil, FullPathsAndContainment) {
  struct Row {
    const TCHAR* in;
    const TCHAR* out;
  };
  // A ".." at the root stays at the root, doubled slashes shrink to one, and a trailing slash is
  // kept, but "/a/b/.." ends without one.
  const Row rows[] = {{_T("/a/../b/./c"), _T("/b/c")}, {_T("/../.."), _T("/")}, {_T("/a//b/"), _T("/a/b/")},
                      {_T("/a/b/.."), _T("/a")}};
  for (const Row& row : rows) EXPECT_TRUE(GetFullPath(row.in) == row.out);
  // A relative path is put behind the current folder. At the root that folder already ends in a
  // slash, so the expected text must not add a second.
  KString relative = GetFullPath(_T("x/y"));
  EXPECT_TRUE(relative == GetCurrentFolder() + (GetCurrentFolder() == _T("/") ? _T("") : _T("/")) + _T("x/y"));

  EXPECT_EQ(1, IsSubFolder(_T("/a"), _T("/ab")));  // no separator check, as callers expect
  EXPECT_EQ(0, IsSubFolder(_T("/A"), _T("/a/b")));  // paths are case-sensitive
  EXPECT_EQ(0, IsSubFolder(_T("/a"), _T("/a")));

  // Unlike IsSubFolder, this check resolves ".." first and respects name borders: "/srv/in/x/../y"
  // becomes "/srv/in/y" and is inside, while "/srv/inner" only shares its first letters.
  EXPECT_EQ(1, IsPathInsideFolder(_T("/srv/in"), _T("/srv/in/x/../y")));
  EXPECT_EQ(0, IsPathInsideFolder(_T("/srv/in"), _T("/srv/in/../out")));
  EXPECT_EQ(0, IsPathInsideFolder(_T("/srv/in"), _T("/srv/inner")));
  EXPECT_EQ(1, IsSafeFileName(_T("name.txt")));
  EXPECT_EQ(0, IsSafeFileName(_T("..")));
  EXPECT_EQ(0, IsSafeFileName(_T("a/b")));
  EXPECT_EQ(0, IsSafeFileName(_T("")));

  EXPECT_EQ(1, IsUNCShareRoot(_T("//server/share")));
  EXPECT_EQ(1, IsUNCShareRoot(_T("//server/share/")));
  EXPECT_EQ(0, IsUNCShareRoot(_T("//server/share/dir")));
  EXPECT_EQ(0, IsUNCShareRoot(_T("//server")));
  EXPECT_EQ(0, IsUNCShareRoot(_T("/server/share")));
}

// Whose home a path lies in: another user's (by the folder that holds the
// homes), not this user's, and no home at all.
TEST(PathUtil, TheOtherHomeAPathLiesIn) {
  // The folder above the own home holds the other homes, so "/srv/users/bob/" makes
  // "/srv/users/anna/" a home. For "/root" that folder would be "/", yet "/usr" must not count as
  // a home while "/home/anna/" still does. An entry directly in "/home" with nothing below it
  // gives no home, and neither does an empty own home.
  const struct {
    const TCHAR* path;
    const TCHAR* own;
    const TCHAR* home;
  } rows[] = {
      {_T("/home/anna/Pictures/a.jpg"), _T("/home/bob"), _T("/home/anna/")},
      {_T("/home/anna/Pictures/a.jpg"), _T("/home/anna/"), _T("")},
      {_T("/home/anna/"), _T("/home/anna"), _T("")},
      {_T("/home/anna"), _T("/home/anna"), _T("")},
      {_T("/home/annabel/x"), _T("/home/anna"), _T("/home/annabel/")},
      {_T("/srv/users/anna/x"), _T("/srv/users/bob/"), _T("/srv/users/anna/")},
      {_T("/home/anna/x"), _T("/root"), _T("/home/anna/")},
      {_T("/usr/share/doc/x"), _T("/root"), _T("")},
      {_T("/usr/share/doc/x"), _T("/home/bob"), _T("")},
      {_T("/home/file-in-home-root"), _T("/home/bob"), _T("")},
      {_T("/home/anna/x"), _T(""), _T("")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.path)) + " for " + ov::test::ToUtf8(KString(row.own)));
    EXPECT_EQ(KString(row.home), GetOtherHomeOfPath(row.path, row.own));
  }
}

TEST(PathUtil, ProgramAndStandardFolders) {
  KString program = GetCurrentModuleFileName();
  ASSERT_FALSE(program.IsEmpty());
  EXPECT_EQ(TCHAR('/'), program[0]);
  EXPECT_TRUE(GetProgramFolder() + GetShortFileName(program) == program);
  KString temp = GetTempDirectory();
  EXPECT_EQ(TCHAR('/'), temp[temp.GetLength() - 1]);
  // A name that does not exist is refused and leaves the earlier program name in place.
  EXPECT_EQ(0, SetCurrentModuleFileName(_T("/no/such/program")));
  EXPECT_TRUE(GetCurrentModuleFileName() == program);
  KString root = GetDriveRootName(0);
  EXPECT_FALSE(root.IsEmpty());
  // An index past the last root gives an empty text, which lets a caller count up until nothing
  // comes back.
  EXPECT_TRUE(GetDriveRootName(100000).IsEmpty());
}
