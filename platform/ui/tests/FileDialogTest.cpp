// File dialogs answered by the test hook: filters as parsed, the chosen
// paths and their parts, the default extension of a saved name, cancel.

#include <gtest/gtest.h>

#include "platform/ui/FileDialog.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

namespace {

// Runs CFileDialog against a hook that answers in place of the user: DoModal hands the hook a
// FileDialogRequest and takes the returned paths as the choice, with an empty list meaning cancel.
// The tests look at the request inside the hook and read the outcome back through the dialog's
// getters. The hook is state shared by all the tests, and its lambdas may refer to a test's
// locals, so TearDown removes it after each test, even when an ASSERT has left the body early.
struct HookReset : ::testing::Test {
  void TearDown() override { ui::SetFileDialogHook(nullptr); }
};
using FileDialogTest = HookReset;

TEST_F(FileDialogTest, OpenDialogShowsItsFiltersAndReturnsTheChoice) {
  ui::FileDialogRequest seen;
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& r, int* index) {
    seen = r;
    *index = 2;
    return std::vector<std::u16string>{u"/data/sets/home.lst"};
  });
  CFileDialog dlg(TRUE, u"lst", nullptr, OFN_FILEMUSTEXIST, u"Lists (*.lst)|*.lst|All files|*.*||");
  dlg.m_strInitialDir = u"C:\\sets";
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(seen.open);
  // Only the separators change on the way to the hook: the drive letter stays, so C:\sets arrives
  // as C:/sets.
  EXPECT_EQ(seen.initialDir, u"C:/sets");
  ASSERT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(seen.filters[0], (std::pair<std::u16string, std::u16string>{u"Lists (*.lst)", u"*.lst"}));
  EXPECT_EQ(seen.filters[1].second, u"*.*");
  EXPECT_EQ(dlg.GetPathName(), CString(u"/data/sets/home.lst"));
  EXPECT_EQ(dlg.GetFileName(), CString(u"home.lst"));
  EXPECT_EQ(dlg.GetFileExt(), CString(u"lst"));
  EXPECT_EQ(dlg.GetFolderPath(), CString(u"/data/sets"));
  // Filter indices count from one, so the 2 written by the hook means "All files", which is
  // filters[1] above.
  EXPECT_EQ(dlg.GetFilterIndex(), 2);
}

TEST_F(FileDialogTest, FiltersOfOddShapesDropIncompletePairs) {
  struct Case {
    const char16_t* filter;
    // Complete pairs of label and pattern. "Text|*.txt|Dangling" keeps 1 because Dangling has no
    // pattern, "|*.txt||" keeps 0 because its label is empty, and "A|*.a|B|*.b|" keeps 2 although
    // the closing double bar is missing.
    size_t pairs;
  } cases[] = {{nullptr, 0}, {u"", 0}, {u"Text|*.txt", 1}, {u"Text|*.txt|Dangling", 1}, {u"|*.txt||", 0},
               {u"A|*.a|B|*.b|", 2}};
  for (const Case& c : cases) {
    CFileDialog dlg(TRUE, nullptr, nullptr, 0, c.filter);
    EXPECT_EQ(dlg.GetFilters().size(), c.pairs) << (c.filter ? std::string(c.filter, c.filter + 3) : "null");
  }
}

TEST_F(FileDialogTest, SavedNameGetsTheDefaultExtensionOnlyWhenItHasNone) {
  struct Case {
    const char16_t* chosen;
    // Only a dot in the last part of the path makes an extension: in /tmp/v1.2/report the dot
    // belongs to the folder, so .txt is still added.
    const char16_t* expected;
  } cases[] = {{u"/tmp/report", u"/tmp/report.txt"},
               {u"/tmp/report.log", u"/tmp/report.log"},
               {u"/tmp/v1.2/report", u"/tmp/v1.2/report.txt"}};
  for (const Case& c : cases) {
    ui::SetFileDialogHook([&](const ui::FileDialogRequest& r, int*) {
      EXPECT_FALSE(r.open);
      return std::vector<std::u16string>{c.chosen};
    });
    CFileDialog dlg(FALSE, u"txt", u"report", OFN_OVERWRITEPROMPT, u"Text|*.txt||");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), CString(c.expected));
  }
}

TEST_F(FileDialogTest, CancelAndMultipleSelection) {
  ui::SetFileDialogHook([](const ui::FileDialogRequest&, int*) { return std::vector<std::u16string>{}; });
  CFileDialog cancelled(TRUE);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_TRUE(cancelled.GetPathName().IsEmpty());

  // One entry for each DoModal, in order. The same hook serves both dialogs below, so the list
  // ends as true for the one with OFN_ALLOWMULTISELECT and false for the one without.
  std::vector<bool> multiple;
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& r, int*) {
    multiple.push_back(r.multiple);
    return std::vector<std::u16string>{u"/a/1", u"/a/2"};
  });
  CFileDialog many(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT);
  ASSERT_EQ(many.DoModal(), IDOK);
  EXPECT_EQ(many.GetSelectedPaths().size(), 2u);
  // A single-choice dialog keeps only the first, whatever the hook says.
  CFileDialog single(TRUE);
  ASSERT_EQ(single.DoModal(), IDOK);
  EXPECT_EQ(single.GetSelectedPaths().size(), 1u);
  EXPECT_EQ(multiple, (std::vector<bool>{true, false}));
}

TEST_F(FileDialogTest, ADialogPlacedNowhereOpensInTheHomeNeverInTheProgramsFolder) {
  const std::u16string home = Utf8ToUtf16(UserHomeFolder());
  struct Case {
    BOOL open;
    const char16_t* initialDir;
    const char16_t* fileName;
    std::u16string expected;
  } cases[] = {
      {FALSE, nullptr, u"*.pem", home},                         // the console's key and certificate
      {FALSE, nullptr, nullptr, home},
      {TRUE, nullptr, u"*.*", home},
      {FALSE, nullptr, u"/srv/keys/console.pem", u"/srv/keys"},  // a name with its folder opens there
      {FALSE, u"/media/disk", u"*.log", u"/media/disk"},         // the caller's own folder stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fileName ? "with a name" : "without a name"));
    ui::FileDialogRequest seen;
    ui::SetFileDialogHook([&](const ui::FileDialogRequest& r, int*) {
      seen = r;
      return std::vector<std::u16string>{};
    });
    CFileDialog dialog(c.open, nullptr, c.fileName, OFN_NOCHANGEDIR);
    // Without a folder in the row the member is left alone, so the dialog has to find one itself:
    // from the file name if that has a folder, else the home.
    if (c.initialDir) dialog.m_strInitialDir = c.initialDir;
    // The empty list cancels the dialog, which does not matter here: the request is already in
    // seen.
    dialog.DoModal();
    EXPECT_EQ(seen.initialDir, c.expected);
  }
}

}  // namespace
