// The registry database files a restore put back: all checked at first; OK
// repairs the checked ones and names each that cannot be repaired, Cancel
// repairs nothing.
#include "runs/SelectableListDlg.h"

#include <gtest/gtest.h>

#include "gui/LangManager.h"
#include "platform/ui/WinApi.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// A test sets the modal hook before it calls DoModal; the hook works on the open dialog and clicks
// a button to end it. Message boxes are collected in boxes instead of waiting for a person.
class SelectableListDlgTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    const std::string lang = HomeFolder().Write(
        "t.lng", "BLOCK MessageStrings\r\n3479=Repair these?\r\n3480=%s could not be repaired.\r\n");
    ASSERT_TRUE(m_lang.Load(ov::test::FromUtf8(lang)));
    // The global points into this fixture, so TearDown clears it before m_lang goes.
    g_pLangManager = &m_lang;
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      // The text is kept for the test to compare, and IDOK lets the dialog go on to the next file.
      boxes.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }
  CLangManager m_lang;
  std::vector<std::u16string> boxes;
};

TEST_F(SelectableListDlgTest, RepairsTheCheckedFilesAndReportsEachFailure) {
  // Neither file is a registry database: each checked one is reported.
  const KString first = ov::test::FromUtf8(HomeFolder().Write("HKEY_CURRENT_USER.db", "not a database"));
  const KString second = ov::test::FromUtf8(HomeFolder().Write("HKEY_LOCAL_MACHINE.db", "not one either"));
  KStringArray files;
  files.Add(first);
  files.Add(second);
  const struct {
    const char* name;
    bool uncheckSecond;
    int button;
    // An expected text is message 3480 with the file's full path in place of %s.
    std::vector<std::u16string> reported;
  } rows[] = {
      {"all checked", false, IDOK,
       {std::u16string(first) + u" could not be repaired.", std::u16string(second) + u" could not be repaired."}},
      {"one left out", true, IDOK, {std::u16string(first) + u" could not be repaired."}},
      {"cancel", false, IDCANCEL, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    boxes.clear();
    CSelectableListDlg dialog(3479, files);
    std::vector<int> checks;
    // The hook reads the checks before it changes one, so checks holds the state the dialog opened
    // with.
    ui::SetModalHook([&](HWND hwnd) {
      for (int i = 0; i < dialog.GetList().GetCount(); ++i) checks.push_back(dialog.GetList().GetCheck(i));
      // Row 1 is the second file, since rows count from 0 in the order the files were added.
      if (row.uncheckSecond) dialog.GetList().SetCheck(1, 0);
      ui::test::Click(hwnd, row.button);
    });
    EXPECT_EQ(row.button, dialog.DoModal());
    EXPECT_EQ((std::vector<int>{1, 1}), checks);
    EXPECT_EQ(row.reported, boxes);
  }
}

}  // namespace
