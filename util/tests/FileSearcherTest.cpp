/*
 * Checks CFileSearcher on real folders and on a plug-in file system that returns unsuitable names.
 * Open starts a search and already delivers the first entry, FindNextFileW delivers the following
 * ones, and both return 0 when there is none. Since that 0 covers both the end of a listing and a
 * failure, IsFinished has to be asked afterwards to tell them apart. The last test compares a
 * folders-only listing with the folders picked out of a full one.
 */
#include "util/FileSearcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "testing/TempFolder.h"
#include "testing/TestText.h"
#include "util/FileAPI.h"

TEST(FileSearcher, EntriesCarrySizesTimesAndAttributes) {
  ov::test::TempFolder folder;
  folder.Write("data.bin", std::string(1234, 'x'));
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  ASSERT_EQ(1, searcher.Open(folder.Path(""), _T("*.bin"), CFileSearcher::INCLUDE_FILES, info));
  // With INCLUDE_FILES alone the name is bare; the plug-in test below passes other flags and gets
  // full paths.
  EXPECT_TRUE(info.m_strName == _T("data.bin"));
  EXPECT_EQ(1234, info.m_stat.st_size);
  EXPECT_TRUE(S_ISREG(info.m_stat.st_mode));
  EXPECT_TRUE(info.m_nAttributes & FILE_ATTRIBUTE_ARCHIVE);
  _stat64 direct;
  ASSERT_EQ(0, CFileAPI::stat(folder.Path("data.bin"), &direct));
  EXPECT_EQ(direct.st_mtime, info.m_stat.st_mtime);
  // Equal inode numbers show that the searcher and CFileAPI::stat describe the same file, not
  // merely one with similar values.
  EXPECT_EQ(direct.st_ino, info.m_stat.st_ino);
  EXPECT_EQ(0, searcher.FindNextFileW(info));
  EXPECT_EQ(1, searcher.IsFinished());
}

TEST(FileSearcher, AFailedSearchIsNotAnEnd) {
  ov::test::TempFolder folder;
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  // Both searches return 0 from Open. Only the one whose folder exists but holds no match counts
  // as finished; the missing folder is a failure, and a caller that skips IsFinished would take it
  // for an empty folder.
  EXPECT_EQ(0, searcher.Open(folder.Path("missing"), _T("*.*"), 3, info));
  EXPECT_EQ(0, searcher.IsFinished());
  EXPECT_EQ(0, searcher.Open(folder.Path(""), _T("*.none"), 3, info));
  EXPECT_EQ(1, searcher.IsFinished());
}

TEST(FileSearcher, InitDescribesOnePath) {
  ov::test::TempFolder folder;
  folder.Write("one", "1");
  CFileSearcher::CFileInfo info;
  EXPECT_EQ(1, info.Init(folder.Path("one")));
  EXPECT_EQ(1, info.m_stat.st_size);
  // The same info object is used again on purpose: a failed Init must wipe the size of 1 left by
  // the first call and mark the attributes invalid.
  EXPECT_EQ(0, info.Init(folder.Path("none")));
  EXPECT_EQ(0xFFFFFFFFu, info.m_nAttributes);
  EXPECT_EQ(0, info.m_stat.st_size);
}

namespace {

// A remote listing that tries to name entries outside the searched folder.
class CHostileFileSystem : public CFileAPI::CFileSystem {
 public:
  int OwnsPath(const TCHAR* path) override { return KString(path).Left(9) == _T("//hostile"); }
  void AddDrives(CFileAPI::CDriveArray&) override {}
  int Open(const TCHAR*, int, int, unsigned long) override { return -1; }
  int Close(CHandleSlot*) override { return 0; }
  int Read(CHandleSlot*, void*, unsigned) override { return -1; }
  int Write(CHandleSlot*, const void*, unsigned) override { return -1; }
  int64_t Seek(CHandleSlot*, int64_t, int) override { return -1; }
  int ChangeSize(CHandleSlot*, int64_t) override { return 0; }
  int Truncate(CHandleSlot*, int64_t) override { return 0; }
  int SetEndOfFile(CHandleSlot*) override { return 0; }
  int Stat(const TCHAR*, _stat64*) override { return -1; }
  int Remove(const TCHAR*) override { return -1; }
  int Rename(const TCHAR*, CFileSystem*, const TCHAR*) override { return -1; }
  // Hands out one table entry per call, with state.nPluginState as the cursor, so the position
  // belongs to the search and not to the plug-in object. The names are passed on unchecked;
  // filtering them is the searcher's task.
  int FindNext(CFileSearchState& state, const TCHAR*, int, const KStringArray&, int&, CFileSearcher::CFileInfo& info,
               KString& name, int& isFolder, int& isFullPath, int& ended) override {
    // Four entries must be dropped and two kept. "a/b" fails because a bare name may not contain a
    // separator, even though it would stay inside the folder. The fourth begins with the searched
    // folder's text but climbs out through "..", so comparing prefixes is not enough.
    static const struct {
      const TCHAR* name;
      int full;
    } entries[] = {{_T("../escape"), 0}, {_T(".."), 0}, {_T("a/b"), 0}, {_T("//hostile/share/../../etc/x"), 1},
                   {_T("good"), 0}, {_T("//hostile/share/dir/deep"), 1}};
    // The limit must equal the number of table entries, as the index is used directly below.
    if (state.nPluginState >= 6) {
      ended = 1;
      return 0;
    }
    name = entries[state.nPluginState].name;
    isFullPath = entries[state.nPluginState].full;
    isFolder = 0;
    info.m_nAttributes = FILE_ATTRIBUTE_NORMAL;
    ++state.nPluginState;
    return 1;
  }
  // Resets the cursor, so a later search using the same state starts from the first entry.
  void FindClose(CFileSearchState& state) override { state.nPluginState = 0; }
  int SetAttributes(const TCHAR*, unsigned long) override { return 0; }
  unsigned long GetAttributes(const TCHAR*) override { return CFileAPI::BAD_FILE_ATTR; }
  int SetTimes(const TCHAR*, int64_t, int64_t) override { return 0; }
  int ReadSecurity(const TCHAR*, const _stat64&, CDynamicMemoryBlock&) override { return 0; }
  int WriteSecurity(const TCHAR*, const CDynamicMemoryBlock&) override { return 0; }
};

}  // namespace

TEST(FileSearcher, NamesFromAPlugInStayInsideTheFolder) {
  static CHostileFileSystem hostile;
  ASSERT_EQ(1, CFileAPI::add_file_system(&hostile));
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  KStringArray found;
  for (int ok = searcher.Open(_T("//hostile/share"), _T("*.*"), 9, info); ok; ok = searcher.FindNextFileW(info))
    found.Add(info.m_strName);
  // Unsuitable names are passed over without ending the search: "good" is reached only after four
  // of them, and IsFinished still reports a normal end. The bare name gets the folder put in
  // front, while the full path is kept as given.
  ASSERT_EQ(2, found.GetSize());
  EXPECT_TRUE(found[0] == _T("//hostile/share/good"));
  EXPECT_TRUE(found[1] == _T("//hostile/share/dir/deep"));
  EXPECT_EQ(1, searcher.IsFinished());
}

// Listing folders alone passes over plain entries before reading them; it
// must still bring every entry the full listing calls a folder, links to
// folders included, and nothing else.
TEST(FileSearcher, FoldersAloneAreTheFoldersOfTheFullListing) {
  ov::test::TempFolder folder;
  folder.Write("file.txt", "x");
  folder.Write("sub/inner.txt", "y");
  // A pipe is neither a regular file nor a folder, so it tests that "not a file" is not taken to
  // mean "folder".
  ASSERT_EQ(0, mkfifo(folder.Native("pipe").c_str(), 0600));
  // The link targets are relative to the folder that holds the links. One leads to a folder, one
  // to a file and one nowhere; only the first may be listed as a folder.
  ASSERT_EQ(0, symlink("sub", folder.Native("to-sub").c_str()));
  ASSERT_EQ(0, symlink("file.txt", folder.Native("to-file").c_str()));
  ASSERT_EQ(0, symlink("missing", folder.Native("dangling").c_str()));
  // With foldersOfAll set, entries are filtered here by their directory attribute; otherwise the
  // searcher's own selection is taken unchanged. Names go into a set because the order of a
  // listing is not fixed.
  auto list = [&](unsigned long flags, bool foldersOfAll) {
    std::set<std::string> names;
    CFileSearcher searcher;
    CFileSearcher::CFileInfo info;
    for (int ok = searcher.Open(folder.Path(""), _T("*"), flags, info); ok; ok = searcher.FindNextFileW(info))
      if (!foldersOfAll || (info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        names.insert(ov::test::ToUtf8(info.m_strName));
    EXPECT_EQ(1, searcher.IsFinished());
    return names;
  };
  const std::set<std::string> folders = list(CFileSearcher::INCLUDE_FOLDERS, false);
  // The literal set pins the result down, so two listings that were wrong in the same way could
  // not pass. It also shows that "." and ".." are not reported.
  EXPECT_EQ(folders, (std::set<std::string>{"sub", "to-sub"}));
  EXPECT_EQ(folders, list(CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS, true));
}
