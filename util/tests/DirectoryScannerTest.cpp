#include "util/DirectoryScanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/TempFolder.h"

namespace {

std::vector<std::string> Sorted(const KStringArray& names) {
  std::vector<std::string> out;
  for (int i = 0; i < names.GetSize(); ++i) {
    CImmutableANSIString narrow(static_cast<const TCHAR*>(names[i]));
    out.push_back(static_cast<const char*>(narrow));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class DirectoryScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Write("a.txt", "a");
    folder.Write("b.doc", "bb");
    ASSERT_EQ(0, ::mkdir(folder.Native("c.txt").c_str(), 0755));
    folder.Write("c.txt/inner.txt", "ccc");
  }
  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(DirectoryScannerTest, ListByMaskAndKind) {
  struct Row {
    const TCHAR* mask;
    unsigned long flags;
    std::vector<std::string> names;
  };
  std::string root = folder.Native("");
  if (!root.empty() && root.back() == '/') root.pop_back();
  const Row rows[] = {
      {_T("*.txt"), 1, {"a.txt"}},
      {_T("*.txt"), 3, {"a.txt", "c.txt"}},
      {_T("*.txt"), 9, {root + "/a.txt"}},
      {nullptr, 2, {"c.txt"}},
      {_T("*"), 1, {"a.txt", "b.doc"}},
      {_T("?.doc"), 1, {"b.doc"}},
      {_T("b.*"), 1, {"b.doc"}},
      {_T("*.xyz"), 3, {}},
      {_T("*.*"), 4, {".", ".."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    KStringArray out;
    EXPECT_EQ(1, CDirectoryScanner::List(folder.Path(""), row.mask, out, row.flags));
    EXPECT_EQ(row.names, Sorted(out));
  }
}

TEST_F(DirectoryScannerTest, MaskListsAndFolderSpellings) {
  KStringArray masks;
  masks.Add(_T("*.txt"));
  masks.Add(_T("*.txt"));
  KStringArray out;
  EXPECT_EQ(1, CDirectoryScanner::List(folder.Path("") + _T("/"), masks, out, 9));
  ASSERT_EQ(1, out.GetSize());  // the same mask twice is searched once
  EXPECT_EQ(-1, KString(out[0]).Find(_T("//")));
  masks.Add(_T("*.*"));
  EXPECT_EQ(1, CDirectoryScanner::List(folder.Path(""), masks, out, 1 | CDirectoryScanner::EMPTY_OUTPUT));
  EXPECT_EQ(2, out.GetSize());  // "*.*" among them searches everything once
}

TEST_F(DirectoryScannerTest, EmptyAndMissingFolders) {
  ASSERT_EQ(0, ::mkdir(folder.Native("empty").c_str(), 0755));
  KStringArray out;
  EXPECT_EQ(1, CDirectoryScanner::List(folder.Path("empty"), _T("*.*"), out, 3));
  EXPECT_EQ(0, out.GetSize());
  EXPECT_EQ(0, CDirectoryScanner::List(folder.Path("missing"), _T("*.*"), out, 3));
}

TEST_F(DirectoryScannerTest, EnumerateWalksTheTreeOnceThroughALoop) {
  ASSERT_EQ(0, ::symlink("..", folder.Native("c.txt/up").c_str()));  // a link back up the tree
  CDirectoryScanner::CFileListCollector files;
  EXPECT_EQ(1, CDirectoryScanner::Enumerate(folder.Path(""), _T("*.txt"), 1, files));
  std::vector<std::string> names = Sorted(files.m_files);
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ(folder.Native("a.txt"), names[0]);
  EXPECT_EQ(folder.Native("c.txt/inner.txt"), names[1]);

  CDirectoryScanner::CFileListCollector namesOnly(1);
  EXPECT_EQ(1, CDirectoryScanner::Enumerate(folder.Path(""), _T("*.txt"), 1, namesOnly));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "inner.txt"}), Sorted(namesOnly.m_files));

  struct CStopAtFirst : CDirectoryScanner::CVisitor {
    int Visit(CFileSearcher::CFileInfo&) override { return ++seen, 0; }
    int seen = 0;
  } stop;
  EXPECT_EQ(0, CDirectoryScanner::Enumerate(folder.Path(""), _T("*.*"), 1, stop));
  EXPECT_EQ(1, stop.seen);
}
