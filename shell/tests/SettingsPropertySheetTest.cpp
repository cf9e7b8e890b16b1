// The settings sheet as the main window opens it: its pages by branding and
// provider, the page it starts on, what OK saves, and its tree leading to
// the keys page.
#include "shell/SettingsPropertySheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/BackupSettingNames.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "resources/sets.h"
#include "shell/LanguageChoice.h"
#include "testing/ui/TestHelper.h"
#include "util/FileUtil.h"

namespace {

using CSheet = CSettingsPropertySheet;

// Drives the program's settings sheet through ShowProgramSettings and checks its pages and what it
// stores. The sheet is modal, so the tests act on it from a modal hook while the call waits, and
// look at results after it returns. Show wraps this for tests that only look and cancels a sheet
// left open; the tests of OK set their own hook and click the button themselves. Message boxes are
// noted from SetUp on, so a test can require that none appeared.
class SettingsPropertySheetTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    NoteMessageBoxes();
  }
  // Runs the sheet; `act` sees it while it is up and closes it.
  INT_PTR Show(int startPage, const std::function<void(CSheet&)>& act) {
    ui::SetModalHook([&](HWND window) {
      auto* sheet = dynamic_cast<CSheet*>(CWnd::FromHandle(window));
      ASSERT_NE(sheet, nullptr);
      act(*sheet);
      // The action may have closed the sheet itself; a sheet still up is ended here, or
      // ShowProgramSettings would not return.
      if (::IsWindow(window)) sheet->EndDialog(IDCANCEL);
    });
    return ShowProgramSettings(startPage);
  }
  static std::vector<std::u16string> Titles(CSheet& sheet) {
    std::vector<std::u16string> titles;
    // Walks only the top level of the tree, in the order shown; child items would not be listed.
    for (HTREEITEM i = sheet.GetTree().GetRootItem(); i; i = sheet.GetTree().GetNextSiblingItem(i))
      titles.push_back(sheet.GetTree().GetItemText(i).str());
    return titles;
  }
};

TEST_F(SettingsPropertySheetTest, PagesFollowBrandingAndProvider) {
  const bool keys = IsKeysPageOffered();
  struct Case {
    int fixedLogEmail;
    bool mail;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixedLogEmail);
    // The branding is changed before the sheet opens, since the pages are looked at as soon as it
    // is up.
    m_oem.IS_USE_FIXED_LOG_EMAIL = c.fixedLogEmail;
    std::vector<std::u16string> titles;
    CString caption, help;
    // Texts are copied out inside the action, because the controls are gone once Show returns.
    Show(0, [&](CSheet& sheet) {
      titles = Titles(sheet);
      sheet.GetWindowText(caption);
      sheet.GetDlgItemText(IDC_TREESHEET_HELP, help);
    });
    std::vector<std::u16string> expected = {u"Options", u"Connection"};
    if (keys) expected.push_back(u"Encryption keys");
    if (c.mail) expected.push_back(u"E-mail");
    // With the keys and mail pages four titles are expected, so at least five must be there. The
    // check also keeps the resize below from padding a short list with empty titles.
    ASSERT_GE(titles.size(), expected.size() + 1);  // the adviser's page closes the list
    titles.resize(expected.size());
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(caption, CString(_T("Settings")));
    EXPECT_EQ(help, CString(_T("Help")));
  }
}

TEST_F(SettingsPropertySheetTest, OkSavesTheConfigurationAndTheOptions) {
  ui::SetModalHook(nullptr);
  const KString config = CReserveState::GetConfigFile();
  // With the old file gone, finding one afterwards proves that this OK wrote it.
  RemoveFile(config);
  ui::SetModalHook([&](HWND window) {
    auto* sheet = dynamic_cast<CSheet*>(CWnd::FromHandle(window));
    ASSERT_NE(sheet, nullptr);
    CWnd* page = sheet->GetCurrentPage();
    ASSERT_NE(page, nullptr);
    ui::test::TypeText(*page, IDC_OPTION_MAX_LOG_SIZE, u"4096");
    ui::test::Click(window, IDOK);
  });
  EXPECT_EQ(ShowProgramSettings(0), IDOK);
  EXPECT_TRUE(IsFileExist(config));
  EXPECT_TRUE(m_boxes.empty());
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  // The default of -1 differs from the typed value, so a missing entry fails the check.
  EXPECT_EQ(key.GetIntOrDefault(CBackupSettingNames::MAX_LOG_SIZE_KEY, -1), 4096);
}

// Where runs mail their notices is set on the options page; OK keeps it in
// the configuration the runs read, and the page shows it again.
TEST_F(SettingsPropertySheetTest, TheOptionsPageSetsWhereNoticesOfRunsGo) {
  // The rows build on each other: each pass must first show what the pass before stored. The
  // second expects the blanks around the address to be cut off, and the last clears the address.
  const struct {
    const char16_t* typed;
    const TCHAR* stored;
  } rows[] = {{u"owner@example.org", _T("owner@example.org")},
              {u"  second@example.org ", _T("second@example.org")},
              {u"", _T("")}};
  // A text no configuration holds here, so the first comparison fails if the hook never read the
  // field.
  KString shown = _T("none yet");
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.stored));
    ui::SetModalHook([&](HWND window) {
      auto* sheet = dynamic_cast<CSheet*>(CWnd::FromHandle(window));
      ASSERT_NE(sheet, nullptr);
      CWnd* page = sheet->GetCurrentPage();
      ASSERT_NE(page, nullptr);
      CString text;
      page->GetDlgItemText(IDC_OPTION_MAIL_ADDRESS, text);
      shown = text.GetString();
      ui::test::TypeText(*page, IDC_OPTION_MAIL_ADDRESS, row.typed);
      ui::test::Click(window, IDOK);
    });
    const KString before = CReserveState::confInfo.m_strMailAddress;
    EXPECT_EQ(ShowProgramSettings(0), IDOK);
    EXPECT_EQ(shown, before) << "the page shows the address kept";
    EXPECT_EQ(CReserveState::confInfo.m_strMailAddress, KString(row.stored));
    // A fresh object loaded from storage shows that the address was saved and not just changed in
    // memory.
    CConfigurationInfo saved;
    saved.Load();
    EXPECT_EQ(saved.m_strMailAddress, KString(row.stored));
  }
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SettingsPropertySheetTest, TheTreesThirdItemShowsTheKeysPage) {
  if (!IsKeysPageOffered()) GTEST_SKIP() << "OpenSSL is not available";
  Show(0, [&](CSheet& sheet) {
    // Root, next, next: after Options and Connection the third item is the keys page, which holds
    // only while that page is offered, hence the skip above.
    HTREEITEM keys = sheet.GetTree().GetNextSiblingItem(sheet.GetTree().GetNextSiblingItem(sheet.GetTree().GetRootItem()));
    sheet.GetTree().SelectItem(keys);
    ASSERT_NE(sheet.GetCurrentPage(), nullptr);
    // The list control identifies the page, so the check does not depend on a translated title.
    EXPECT_NE(sheet.GetCurrentPage()->GetDlgItem(IDC_KEYS_LIST), nullptr);
  });
}

}  // namespace
