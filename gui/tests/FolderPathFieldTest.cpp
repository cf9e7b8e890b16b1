// The text field above a folder tree: a typed folder selects it in the
// tree as soon as it exists, "~" is the user's home, and the tree's
// selection shows in the field without overwriting what is being typed.

#include "gui/FolderPathField.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "gui/BrowseFolderTreeCtrl.h"
#include "platform/ui/MessageMap.h"
#include "testing/TempFolder.h"
#include "testing/TestText.h"
#include "testing/ui/TestHelper.h"

namespace {

// Types text into a real edit field above a folder tree and checks both directions: a typed folder
// gets selected in the tree, and the tree's TVN_SELCHANGED travels through the owner window back
// into the field. The fixture makes its folders in a temporary place and points OVINDO_HOME there
// until TearDown restores it, so the tests do not depend on the user's home. The last test calls
// the path expansion directly and needs no window.
constexpr int kTreeId = 711, kFieldId = 712;

// The owner shows the tree's selection in the field, as the pages do.
class OwnerWnd : public CWnd {
 public:
  CBrowseFolderTreeCtrl tree;
  CFolderPathField field;
  // Lets a test tell the mere display of a folder from a new selection.
  int selectionChanges = 0;
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<OwnerWnd>(CWnd::GetMessageMap()).Notify(TVN_SELCHANGED, kTreeId, &OwnerWnd::OnSelChanged);
    return &map;
  }
  void OnSelChanged(NMHDR*, LRESULT* result) {
    ++selectionChanges;
    // This runs for a selection that typing caused as well, so ShowFolder itself has to spare the
    // text being typed.
    field.ShowFolder(tree.GetSelectedPath());
    *result = 0;
  }
};

class FolderPathFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    // The home of this test is a folder of its own.
    const char* old = getenv("OVINDO_HOME");
    m_hadHome = old != nullptr;
    // Copied at once, because the setenv below may invalidate the string getenv returned.
    if (old) m_oldHome = old;
    // The variable names the temporary root; the rows below expect "~" to be its subfolder home.
    setenv("OVINDO_HOME", m_folder.Native().c_str(), 1);
    m_folder.MakeFolder("home/Documents/Letters");
    m_folder.MakeFolder("data/alpha");
    m_folder.MakeFolder("data/alps");
    ui::EnsureApplication();
    ASSERT_TRUE(m_owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_POPUP, CRect(0, 0, 360, 420), nullptr, 0));
    ASSERT_TRUE(m_owner.field.CreateEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                       CRect(0, 0, 360, 20), &m_owner, kFieldId));
    ASSERT_TRUE(m_owner.tree.Create(TVS_HASBUTTONS | TVS_LINESATROOT | WS_VISIBLE | WS_BORDER, CRect(0, 24, 360, 420),
                                    &m_owner, kTreeId));
    m_owner.field.Bind(&m_owner.tree);
    m_owner.tree.FillDrives();
    m_owner.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when the window may not exist.
    if (m_owner.m_hWnd) m_owner.DestroyWindow();
    if (m_hadHome) setenv("OVINDO_HOME", m_oldHome.c_str(), 1);
    else unsetenv("OVINDO_HOME");
  }
  // Gives the path without a closing slash, while the tree's paths end in one; hence the slash
  // added to the expected values.
  CString Native(const char* name) const {
    return CString(static_cast<const TCHAR*>(ov::test::FromUtf8(m_folder.Native(name))));
  }
  CString FieldText() {
    CString text;
    m_owner.field.GetWindowText(text);
    return text;
  }

  ov::test::TempFolder m_folder;
  OwnerWnd m_owner;
  bool m_hadHome = false;
  std::string m_oldHome;
};

// The rows build on each other in one window: a text that selects nothing leaves the selection of
// the row before, so "data/alp" still expects alpha. Moving a row can change what the next ones
// must expect.
TEST_F(FolderPathFieldTest, ATypedFolderIsSelectedOnceItExists) {
  const CString data = Native("data") + u"/";
  const CString home = Native("home") + u"/";
  struct Row {
    const char* what;
    CString typed;
    CString selected;  // the tree's selected folder afterwards
  } rows[] = {
      {"an existing folder", Native("data/alpha"), data + u"alpha/"},
      {"a part of a name selects nothing yet", Native("data/alp"), data + u"alpha/"},
      {"the next folder", Native("data/alps") + u"/", data + u"alps/"},
      {"blanks around it", u"  " + Native("data") + u"  ", data},
      {"no such folder", Native("data/gamma"), data},
      {"a relative text", u"data/alpha", data},
      {"a file is no folder", u"/etc/hostname", data},
      {"the home alone", u"~", home},
      {"a folder in the home", u"~/Documents/Letters", home + u"Documents/Letters/"},
      {"the home's own name is no shorthand", u"~x", home + u"Documents/Letters/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(ui::test::TypeText(m_owner.m_hWnd, kFieldId, row.typed.str()));
    EXPECT_EQ(m_owner.tree.GetSelectedPath(), row.selected);
    // In the first row the tree reported its path with a closing slash to ShowFolder, yet the
    // field must still hold the text without it.
    EXPECT_EQ(FieldText(), row.typed) << "what is typed stays as typed";
  }
  // A folder in the home is reached below the volume that holds it.
  HTREEITEM letters = m_owner.tree.GetSelectedItem();
  // The "~x" row changed nothing, so Letters is still selected; the walk up stops at the item
  // without a parent.
  HTREEITEM top = letters;
  while (m_owner.tree.GetParentItem(top)) top = m_owner.tree.GetParentItem(top);
  const CString volume = m_owner.tree.GetItemPath(top);
  EXPECT_EQ(home.Left(volume.GetLength()), volume);
  EXPECT_NE(m_owner.tree.GetItemName(top), Native("home"));
}

TEST_F(FolderPathFieldTest, TheTreesSelectionShowsInTheField) {
  ASSERT_NE(m_owner.tree.SelectPath(Native("data/alpha")), nullptr);
  EXPECT_EQ(FieldText(), Native("data/alpha") + u"/");
  const int changes = m_owner.selectionChanges;
  // Showing the selection does not select it again.
  m_owner.field.ShowFolder(Native("data"));
  EXPECT_EQ(m_owner.selectionChanges, changes);
  EXPECT_EQ(m_owner.tree.GetSelectedPath(), Native("data/alpha") + u"/");
}

// The home comes in as an argument, so no environment is involved. An empty result means that the
// text gives no absolute folder. Only a "~" that stands alone or before a slash is replaced, and a
// home given with or without its closing slash yields the same "/home/anna/".
TEST(FolderPathFieldExpandTest, TypedTextsBecomeAbsoluteFolders) {
  struct Row {
    const char16_t* typed;
    const char16_t* home;
    const char16_t* expanded;
  } rows[] = {
      {u"/srv/data", u"/home/anna", u"/srv/data"},   {u"~", u"/home/anna", u"/home/anna/"},
      {u"~/", u"/home/anna/", u"/home/anna/"},       {u"~/Backups", u"/home/anna", u"/home/anna/Backups"},
      {u" ~/Backups ", u"/home/anna", u"/home/anna/Backups"},
      {u"~anna/x", u"/home/anna", u""},  // another user's home is not looked up
      {u"Backups", u"/home/anna", u""},  {u"", u"/home/anna", u""},
      {u"   ", u"/home/anna", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.typed));
    EXPECT_EQ(CFolderPathField::ExpandTypedPath(row.typed, row.home), CString(row.expanded));
  }
}

}  // namespace
