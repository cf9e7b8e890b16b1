// The file list box: files chosen several at a time, selected lines removed
// from lists of either selection style, the current line moved up and down.

#include "gui/VorListBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/FileDialog.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kListId = 720;

class VorListBoxTest : public testing::Test {
 protected:
  // Called by each test instead of SetUp, because the selection style is fixed when the list is
  // created. A style of 0 gives a list with single selection.
  void Make(DWORD selectionStyle) {
    ui::EnsureApplication();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
    ASSERT_TRUE(m_list.Create(u"ListBox", nullptr, WS_CHILD | WS_VISIBLE | selectionStyle, CRect(0, 0, 300, 200),
                              &m_parent, kListId));
    for (const char16_t* line : {u"/a/one", u"/a/two", u"/a/three", u"/a/four", u"/a/five"}) m_list.AddString(line);
  }
  // The hook refers to locals of the test, so it is removed here. The parent may already be gone,
  // since the table tests destroy it after every row.
  void TearDown() override {
    ui::SetFileDialogHook(nullptr);
    if (m_parent.m_hWnd) m_parent.DestroyWindow();
  }
  std::vector<std::u16string> Lines() {
    std::vector<std::u16string> lines;
    for (int i = 0; i < m_list.GetCount(); ++i) {
      CString text;
      m_list.GetText(i, text);
      lines.push_back(text.str());
    }
    return lines;
  }

  CWnd m_parent;
  CVorListBox m_list;
};

TEST_F(VorListBoxTest, ChosenFilesAreAppendedWithTheirFolders) {
  Make(LBS_EXTENDEDSEL);
  ui::FileDialogRequest seen;
  std::vector<std::u16string> answer = {u"/home/me/notes.txt", u"/srv/data/keys.bin"};
  // Takes the place of the real dialog: it keeps the request for the checks and returns whatever
  // answer holds at that moment. As answer is captured by reference, changing it later changes the
  // next reply.
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
    seen = request;
    return answer;
  });
  m_list.AddFiles(u"*.*");
  EXPECT_TRUE(seen.open);
  EXPECT_TRUE(seen.multiple);
  EXPECT_EQ(seen.fileName, u"*.*");
  // Five lines from Make plus two chosen files give seven, with the new ones at indexes 5 and 6 in
  // the order they were chosen.
  EXPECT_EQ(Lines().size(), 7u);
  EXPECT_EQ(Lines()[5], u"/home/me/notes.txt");
  EXPECT_EQ(Lines()[6], u"/srv/data/keys.bin");

  answer = {};  // cancelled
  m_list.AddFiles(u"*.*");
  EXPECT_EQ(Lines().size(), 7u);
}

TEST_F(VorListBoxTest, RemovingTakesTheSelectedLinesOfEitherStyle) {
  // Deleting a line moves the later ones up by one. With 1, 3 and 4 selected, removing 1 first
  // would turn the old 3 into 2, so an implementation that kept using the old indexes would leave
  // the wrong lines.
  struct Row {
    const char* name;
    DWORD style;
    std::vector<int> select;
    std::vector<std::u16string> left;
  } rows[] = {
      {"several selected", LBS_EXTENDEDSEL, {1, 3, 4}, {u"/a/one", u"/a/three"}},
      {"several of a multiple list", LBS_MULTIPLESEL, {0, 2}, {u"/a/two", u"/a/four", u"/a/five"}},
      {"none selected", LBS_EXTENDEDSEL, {}, {u"/a/one", u"/a/two", u"/a/three", u"/a/four", u"/a/five"}},
      {"the current line of a single list", 0, {2}, {u"/a/one", u"/a/two", u"/a/four", u"/a/five"}},
      {"a single list without a current line", 0, {}, {u"/a/one", u"/a/two", u"/a/three", u"/a/four", u"/a/five"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Make(row.style);
    for (int line : row.select) {
      // SetSel works only on lists with multiple selection and SetCurSel is for single ones, so
      // the style picks the call.
      if (row.style) m_list.SetSel(line, TRUE);
      else m_list.SetCurSel(line);
    }
    m_list.RemoveSelected();
    EXPECT_EQ(Lines(), row.left);
    // Destroying the parent destroys the list with it, and the next row can then create both again
    // from the same objects.
    m_parent.DestroyWindow();
  }
}

TEST_F(VorListBoxTest, MovingKeepsTheLineCurrentAndStopsAtTheEnds) {
  // The text moves and the selection follows it: from index 1 by -1, "/a/two" lands at 0 and stays
  // current. At either end nothing changes. A current value of -1 means no line is selected, which
  // moves nothing and leaves LB_ERR.
  struct Row {
    int current;
    int offset;
    int currentAfter;
    std::vector<std::u16string> lines;
  } rows[] = {
      {1, -1, 0, {u"/a/two", u"/a/one", u"/a/three", u"/a/four", u"/a/five"}},
      {1, +1, 2, {u"/a/one", u"/a/three", u"/a/two", u"/a/four", u"/a/five"}},
      {0, -1, 0, {u"/a/one", u"/a/two", u"/a/three", u"/a/four", u"/a/five"}},
      {4, +1, 4, {u"/a/one", u"/a/two", u"/a/three", u"/a/four", u"/a/five"}},
      {-1, +1, LB_ERR, {u"/a/one", u"/a/two", u"/a/three", u"/a/four", u"/a/five"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.current << " by " << row.offset);
    Make(0);
    // A fresh list has no current line, so the row with -1 only has to leave it alone.
    if (row.current >= 0) m_list.SetCurSel(row.current);
    m_list.MoveSelection(row.offset);
    EXPECT_EQ(Lines(), row.lines);
    EXPECT_EQ(m_list.GetCurSel(), row.currentAfter);
    m_parent.DestroyWindow();
  }
}

}  // namespace
