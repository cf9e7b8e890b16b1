// The tree of backed-up files: lazy levels, the split of very long folders,
// the checked size, the search, and what goes into a restore request.
#include "runs/RestoreFilesTreeCtrl.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/catalog/BackupCatalog.h"
#include "engine/restore/RestoreInfo.h"
#include "gui/LangManager.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

using Records = std::vector<CBackupCatalog::CRecord>;

// A set's backups as the engine lists them: catalogs saved into a folder,
// loaded into a list, and the tree of that list.
class Backups {
 public:
  // Each pair is one backup, its time and its records. The catalogs are saved as separate files
  // and loaded together in one call, so a path that occurs in two pairs becomes one file with two
  // versions.
  explicit Backups(const std::vector<std::pair<int64_t, Records>>& catalogs) {
    KStringArray names;
    int n = 0;
    for (const auto& [time, records] : catalogs) {
      CBackupCatalog catalog;
      catalog.m_nBackupTime = time;
      catalog.m_strArchiveName = ov::test::FromUtf8("b" + std::to_string(n) + ".zip");
      for (const auto& r : records) catalog.Add(r);
      // The number moves on only here, after the archive name has used it, so the catalog c0
      // belongs to b0.zip and c1 to b1.zip.
      const KString path = m_folder.Path("c" + std::to_string(n++));
      EXPECT_TRUE(catalog.Save(path));
      names.Add(path);
    }
    EXPECT_TRUE(m_list.LoadCatalogs(names));
    m_tree = std::make_unique<CBackedFilesTree>(m_list, nullptr);
  }
  // The tree stays owned by this object: the pointer is good only as long as the Backups it came
  // from.
  CBackedFilesTree* Tree() { return m_tree.get(); }

 private:
  ov::test::TempFolder m_folder;
  CBackedFilesList m_list;
  // Declared after the list it was built on, so it is destroyed first and never outlives that
  // list.
  std::unique_ptr<CBackedFilesTree> m_tree;
};

// 0100644 is octal; read as a Unix mode it is a regular file with rw-r--r--. The registry records
// in the tests are written out by hand because they have 0 there.
CBackupCatalog::CRecord File(const std::string& path, uint64_t size, int64_t time = 1000) {
  return {path, size, time, 0100644, 0, 0};
}

// Keeps the order of the list, so a comparison with the result checks the order as well as the
// names.
std::vector<std::string> Names(const std::vector<KString>& list) {
  std::vector<std::string> names;
  for (const KString& k : list) names.push_back(ov::test::ToUtf8(k));
  return names;
}

class RestoreFilesTreeCtrlTest : public ::testing::Test {
 protected:
  // The order matters: the application comes before any window, the texts before the tree that
  // takes its root titles from them, and the parent before its child. An ASSERT that fails here
  // keeps the test body from running.
  void SetUp() override {
    ui::EnsureApplication();
    m_langFile = m_folder.Write("t.lng",
                                "BLOCK MessageStrings\r\n511=Select an item first.\r\n2520=Files\r\n2521=Registry\r\n"
                                "3154=Checked: %s bytes\r\n");
    ASSERT_TRUE(m_lang.Load(ov::test::FromUtf8(m_langFile)));
    // The global borrows a member of the fixture, so TearDown has to clear it before the fixture
    // goes.
    g_pLangManager = &m_lang;
    m_parent.CreateEx(0, AfxRegisterWndClass(0), _T("tree"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 500), nullptr, 0);
    ASSERT_TRUE(m_tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 400, 500), &m_parent, 1));
  }
  void TearDown() override {
    m_tree.SetTree(nullptr);
    m_tree.DestroyWindow();
    m_parent.DestroyWindow();
    g_pLangManager = nullptr;
  }
  // The item of that title among the children of `parent` (opened first).
  HTREEITEM Child(HTREEITEM parent, const char16_t* title) {
    // Levels are filled only when needed; without this call an unopened folder would seem to have
    // no children and the search below would return null.
    m_tree.EnsureChildren(parent);
    for (HTREEITEM c = m_tree.GetChildItem(parent); c; c = m_tree.GetNextSiblingItem(c))
      if (m_tree.GetItemText(c) == CString(title)) return c;
    return nullptr;
  }
  // Counts only the items already in the control and opens nothing: a folder whose level has not
  // been filled gives 0.
  int CountChildren(HTREEITEM item) {
    int n = 0;
    for (HTREEITEM c = m_tree.GetChildItem(item); c; c = m_tree.GetNextSiblingItem(c)) ++n;
    return n;
  }

  ov::test::TempFolder m_folder;
  std::string m_langFile;
  CLangManager m_lang;
  CWnd m_parent;
  CRestoreFilesTreeCtrl m_tree;
};

TEST_F(RestoreFilesTreeCtrlTest, FillsOneLevelAtATime) {
  Backups backups({{100, {File("/home/anna/docs/a.txt", 10), File("/home/anna/docs/deep/b.txt", 20),
                          {"HKEY_CURRENT_USER\\Software\\Ovindo", 0, 0, 0, 0, 0}}}});
  m_tree.SetTree(backups.Tree());
  EXPECT_TRUE(m_tree.HasContent());
  EXPECT_EQ(CString(u"Files"), m_tree.GetItemText(m_tree.GetFilesRoot()));
  EXPECT_EQ(CString(u"Registry"), m_tree.GetItemText(m_tree.GetRegistryRoot()));
  // SetTree leaves the files root selected. The search test depends on this, as it calls FindNext
  // without selecting anything itself.
  EXPECT_EQ(m_tree.GetFilesRoot(), m_tree.GetSelectedItem());
  HTREEITEM home = m_tree.GetChildItem(m_tree.GetFilesRoot());
  ASSERT_NE(nullptr, home);
  EXPECT_EQ(CString(u"home"), m_tree.GetItemText(home));
  // Only the first level is there; the next comes when the node opens.
  EXPECT_EQ(nullptr, m_tree.GetChildItem(home));
  // The node says it has children although none are inserted yet; that is what lets a user open
  // it.
  EXPECT_TRUE(m_tree.ItemHasChildren(home));
  // This level is opened through Expand, the later ones through EnsureChildren inside Child, so
  // both ways of filling a level are tried.
  m_tree.Expand(home, TVE_EXPAND);
  HTREEITEM anna = m_tree.GetChildItem(home);
  ASSERT_NE(nullptr, anna);
  EXPECT_EQ(CString(u"anna"), m_tree.GetItemText(anna));
  EXPECT_EQ(nullptr, m_tree.GetChildItem(anna));
  HTREEITEM a = Child(Child(anna, u"docs"), u"a.txt");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(KString(_T("/home/anna/docs/a.txt")), m_tree.GetItemFileName(a));
  // A folder gives an empty file name; only a file's item has a path.
  EXPECT_EQ(KString(), m_tree.GetItemFileName(anna));

  m_tree.SetTree(nullptr);
  EXPECT_FALSE(m_tree.HasContent());
  EXPECT_EQ(0u, m_tree.GetCount());
  EXPECT_EQ(KString(_T("Checked: 0 bytes")), m_tree.GetStatusText());
}

TEST_F(RestoreFilesTreeCtrlTest, AVeryLongFolderIsSplitIntoNodesOfItsName) {
  Records records;
  // Starting at 100000 gives all names six digits, f100000 to f144999, so their alphabetical order
  // is also their numeric order.
  for (int i = 0; i < 45000; ++i) records.push_back(File("/big/f" + std::to_string(100000 + i), 1));
  Backups backups({{100, records}});
  m_tree.SetTree(backups.Tree());
  HTREEITEM big = m_tree.GetChildItem(m_tree.GetFilesRoot());
  // Only the first node is opened. As CountChildren opens nothing, the counts below also show that
  // this one step filled the sibling nodes.
  m_tree.Expand(big, TVE_EXPAND);
  std::vector<int> counts;
  // The parts are siblings on one level, not nested. /big is the only top folder, so each sibling
  // met here must be a part of it.
  for (HTREEITEM node = big; node; node = m_tree.GetNextSiblingItem(node)) {
    EXPECT_EQ(CString(u"big"), m_tree.GetItemText(node));
    counts.push_back(CountChildren(node));
  }
  // Together the parts hold each file once: 20002 + 20001 + 4997 = 45000.
  EXPECT_EQ((std::vector<int>{20002, 20001, 4997}), counts);
}

TEST_F(RestoreFilesTreeCtrlTest, CheckedSizeFollowsTheChecks) {
  // a.txt is in both backups, with 10 bytes in the older and 15 in the newer. The whole folder is
  // therefore 15 + 200 + 3000 = 3215.
  Backups backups({{100, {File("/d/a.txt", 10), File("/d/b.txt", 200), File("/d/sub/c.txt", 3000)}},
                   {200, {File("/d/a.txt", 15)}}});
  m_tree.SetTree(backups.Tree());
  HTREEITEM d = m_tree.GetChildItem(m_tree.GetFilesRoot());
  // This opens /d but not /d/sub, so the 3000 bytes of c.txt have to be counted from a level that
  // has no items yet.
  HTREEITEM a = Child(d, u"a.txt");
  const struct {
    HTREEITEM item;
    int state;
    uint64_t size;
  } steps[] = {
      {a, 1, 15},     // the newest version counts
      {a, 3, 15},     // 1 to 3 counts once
      {a, 0, 0},
      {d, 1, 3215},   // a folder checks everything below it, unopened levels too
      {d, 0, 0},
      {m_tree.GetFilesRoot(), 1, 3215},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.size);
    // The steps build on one another, so the old state is read from the item at that moment. Going
    // from 1 to 3 must leave 15; adding the file again would give 30.
    m_tree.OnCheckClicked(step.item, m_tree.GetItemCheck(step.item), step.state);
    EXPECT_EQ(step.size, m_tree.GetCheckedSize());
  }
  KStringArray names;
  m_tree.GetCheckedFileNames(names);
  // The last step left the root checked. Three names, not four: the two versions of a.txt are one
  // file.
  EXPECT_EQ(3, names.GetSize());
}

// A folder shows what is chosen below it, so that a closed branch never
// hides a choice: grey (2) above a part chosen, grey with the red tick (3)
// for a folder chosen whole with a part taken out again.
TEST_F(RestoreFilesTreeCtrlTest, FoldersShowWhatIsChosenBelowThem) {
  Backups backups({{100, {File("/d/a.txt", 10), File("/d/b.txt", 200), File("/d/sub/c.txt", 3000), File("/e/x.txt", 1)}}});
  m_tree.SetTree(backups.Tree());
  HTREEITEM root = m_tree.GetFilesRoot();
  HTREEITEM d = Child(root, u"d");
  HTREEITEM e = Child(root, u"e");
  ASSERT_TRUE(d && e);
  HTREEITEM sub = Child(d, u"sub");
  HTREEITEM a = Child(d, u"a.txt");
  HTREEITEM c = Child(sub, u"c.txt");
  ASSERT_TRUE(sub && a && c);
  // The last four numbers are the states expected after the step. Taking a.txt out of the whole /d
  // turns /d from 1 to 3, while sub keeps its 1 and the root stays at 2, because /e was never
  // chosen.
  const struct {
    const char* step;
    HTREEITEM item;
    int state;
    int root, d, sub, a;
  } steps[] = {
      {"a file deep down", c, 1, 2, 2, 2, 0},
      {"its folder whole", d, 1, 2, 1, 1, 1},
      {"one file out again", a, 0, 2, 3, 1, 0},
      {"the folder out", d, 0, 0, 0, 0, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    m_tree.OnCheckClicked(step.item, m_tree.GetItemCheck(step.item), step.state);
    EXPECT_EQ(step.root, m_tree.GetItemCheck(root));
    EXPECT_EQ(step.d, m_tree.GetItemCheck(d));
    EXPECT_EQ(step.sub, m_tree.GetItemCheck(sub));
    EXPECT_EQ(step.a, m_tree.GetItemCheck(a));
    EXPECT_EQ(0, m_tree.GetItemCheck(e)) << "a branch with nothing chosen stays clear";
  }
  // The last step cleared everything, so 0 is the true old state of this file.
  m_tree.OnCheckClicked(c, 0, 1);
  KStringArray names;
  m_tree.GetCheckedFileNames(names);
  ASSERT_EQ(1, names.GetSize()) << "the grey folders are not chosen themselves";
  EXPECT_EQ("/d/sub/c.txt", ov::test::ToUtf8(names[0]));
}

TEST_F(RestoreFilesTreeCtrlTest, RestoreRequestsTakeTheCheckedOrAllFiles) {
  Backups backups({{100, {File("/d/a.txt", 1), File("/d/deep/er/still/b.txt", 2), File("/e/c.txt", 3),
                          {"HKEY_CURRENT_USER\\Software\\Ovindo", 0, 0, 0, 0, 0}}}});
  m_tree.SetTree(backups.Tree());
  CRestoreInfo info;
  m_tree.AddAllFilesToRestoreInfo(info);
  // Every file, levels never opened included.
  EXPECT_EQ((std::vector<std::string>{"/d/a.txt", "/d/deep/er/still/b.txt", "/e/c.txt",
                                      "HKEY_CURRENT_USER\\Software\\Ovindo"}),
            Names(info.GetRestoreList()));
  HTREEITEM e = Child(m_tree.GetFilesRoot(), u"e");
  m_tree.OnCheckClicked(e, 0, 1);
  // The same info is used again: the four entries of the first call must be replaced by this one,
  // not added to.
  m_tree.AddCheckedFilesToRestoreInfo(info);
  EXPECT_EQ(std::vector<std::string>{"/e/c.txt"}, Names(info.GetRestoreList()));
}

TEST_F(RestoreFilesTreeCtrlTest, SearchesByNameAndDate) {
  // Noon local time, so the day does not depend on the time zone.
  struct tm noon{};
  noon.tm_year = 2026 - 1900;
  // Months count from 0 in struct tm, so 11 is December; the search criteria below count from 1
  // and take 12.
  noon.tm_mon = 11;
  noon.tm_mday = 10;
  noon.tm_hour = 12;
  // A negative value lets mktime find out itself whether summer time applies.
  noon.tm_isdst = -1;
  const int64_t day = mktime(&noon);
  // The old report lies 30 days of 86400 seconds back, on 10 November. Counted from noon, a clock
  // change of an hour cannot move it to another day.
  Backups backups({{100, {File("/d/Report-2026.odt", 1, day), File("/d/report-old.odt", 1, day - 86400 * 30),
                          File("/d/report/inside.txt", 1, day), File("/d/notes.txt", 1, day)}}});
  m_tree.SetTree(backups.Tree());
  const struct {
    const char* name;
    const char16_t* pattern;
    int checkFound, filesOnly, condition;
    // What FindNext returns, which is no count: it is 1 even where three files get checked.
    int found;
    std::vector<std::string> checked;  // with checkFound
    const char16_t* selected;          // without it
  } rows[] = {
      {"first match after the start, any case (names in the saved files' order)", u"REPORT", 0, 0, 0, 1, {},
       u"Report-2026.odt"},
      {"check every match; a checked folder checks what it holds", u"report", 1, 0, 0, 1,
       {"/d/Report-2026.odt", "/d/report-old.odt", "/d/report/inside.txt"}, nullptr},
      {"files only: the folder is no match, nor is what it holds", u"report", 1, 1, 0, 1,
       {"/d/Report-2026.odt", "/d/report-old.odt"}, nullptr},
      {"on the day", u"", 1, 1, 3, 1, {"/d/Report-2026.odt", "/d/report/inside.txt", "/d/notes.txt"}, nullptr},
      {"before the day", u"", 1, 1, 2, 1, {"/d/report-old.odt"}, nullptr},
      {"nothing matches", u"zebra", 0, 0, 0, 0, {}, nullptr},
      {"a star is a character of the name, no pattern", u"*.odt", 0, 0, 0, 0, {}, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Setting the tree again gives each row a fresh start, without the checks and the selection of
    // the row before.
    m_tree.SetTree(backups.Tree());
    CFindCriteria& criteria = m_tree.GetCriteria();
    criteria.strPattern = CString(row.pattern);
    criteria.bOption1 = row.checkFound;
    criteria.bOption2 = row.filesOnly;
    criteria.nCondition = row.condition;
    // The date is filled in for every row, but condition 0 ignores it: the search by name still
    // finds the report of November.
    criteria.nDay = 10;
    criteria.nMonth = 12;
    criteria.nYear = 2026;
    EXPECT_EQ(row.found, m_tree.FindNext());
    if (row.selected) {
      EXPECT_EQ(CString(row.selected), m_tree.GetItemText(m_tree.GetSelectedItem()));
    }
    KStringArray names;
    // Read in the rows without checkFound too, where the list must be empty: such a search selects
    // its match and checks nothing.
    m_tree.GetCheckedFileNames(names);
    std::vector<std::string> checked;
    for (int i = 0; i < names.GetSize(); ++i) checked.push_back(ov::test::ToUtf8(names[i]));
    // Both lists are sorted, so only which files are checked matters, not their order.
    std::sort(checked.begin(), checked.end());
    std::vector<std::string> expected = row.checked;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, checked);
  }
}

TEST_F(RestoreFilesTreeCtrlTest, SearchingWithoutASelectionSaysSo) {
  // An empty tree has no items, hence no selection to start from.
  m_tree.SetTree(nullptr);
  int shown = 0;
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    ++shown;
    EXPECT_EQ(u"Select an item first.", text);
    return IDOK;
  });
  // The result is 0, just as when nothing matches; only the message tells the two cases apart.
  EXPECT_EQ(0, m_tree.FindNext());
  // The hook holds references to locals of this test, so it must be gone before they are.
  ui::SetMessageBoxHook(nullptr);
  EXPECT_EQ(1, shown);
}

}  // namespace
