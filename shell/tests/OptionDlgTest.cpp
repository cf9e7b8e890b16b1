// The options page: what it shows of the stored options, what it writes
// back, the language list and its note, and the console's hidden controls.
#include "shell/OptionDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/BackupSettingNames.h"
#include "engine/base/ReserveState.h"
#include "engine/core/DirInfo.h"
#include "engine/schedule/TaskRunLog.h"
#include "sets/ScheduleManagerAPI.h"
#include "util/CharSet.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "shell/LanguageChoice.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// Drives the options page inside a property sheet and compares what its controls show with what is
// kept in the user's registry key. A test stores its values first, hands Run a lambda that checks
// or changes controls, and reads the result back through Stored and StoredInt once the page is
// applied. Message boxes are collected in m_boxes, so a test can also prove that the page stayed
// silent. The hook, the language folder and the network admin mode outlast a test object, so
// TearDown puts them back.
class OptionDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    // The two names differ in the case of stem and extension on purpose: both must be listed, as
    // ENGLISH and GERMAN.
    m_languages.Write("english.lng", "x");
    m_languages.Write("German.LNG", "x");
    SetLanguageFolder(m_languages.Path());
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    // Reset here and not in the one test that turns it on, so that a failed ASSERT there cannot
    // leave the mode on for later tests.
    CReserveState::SetNetworkAdminMode(FALSE);
    SetLanguageFolder(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  // Shows the page, lets `act` work on it, then applies it.
  void Run(const std::function<void(COptionDlg&)>& act) {
    // Declared before the sheet so that it is destroyed after it; the sheet is given only its
    // address.
    COptionDlg page(&m_config);
    CPropertySheet sheet(_T("Settings"));
    sheet.AddPage(&page);
    // A failed ASSERT leaves only Run, not the calling test: act is then skipped and the caller's
    // checks still follow.
    ASSERT_TRUE(sheet.Create());
    act(page);
    // Applied even when act changed nothing, which is how the tests see what merely opening and
    // confirming the page writes.
    EXPECT_TRUE(page.OnApply());
    sheet.DestroyWindow();
  }
  static CComboBox& Languages(COptionDlg& page) { return *static_cast<CComboBox*>(page.GetDlgItem(IDC_OPTION_LANGUAGE)); }
  static CString Text(CWnd& page, int id) {
    CString text;
    page.GetDlgItemText(id, text);
    return text;
  }
  KString Stored(const TCHAR* name) {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    return key.GetStringValue(name);
  }
  int StoredInt(const TCHAR* name) {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    // -1 stands for a value never stored, which keeps it apart from a stored 0.
    return key.GetIntOrDefault(name, -1);
  }

  ov::test::TempFolder m_languages;
  CConfigurationInfo m_config;
  std::vector<std::u16string> m_boxes;
};

TEST_F(OptionDlgTest, LanguageChoiceIsStoredAsFileNameAndAnnounced) {
  Run([&](COptionDlg& page) {
    CComboBox& combo = Languages(page);
    ASSERT_EQ(combo.GetCount(), 2);
    CString text;
    combo.GetLBText(0, text);
    EXPECT_EQ(text, CString(_T("ENGLISH")));
    combo.GetLBText(1, text);
    EXPECT_EQ(text, CString(_T("GERMAN")));
    EXPECT_EQ(combo.GetCurSel(), 0);  // nothing stored: English
    combo.SetCurSel(1);
  });
  // The stored name is built from the listed one, not copied from disk: German.LNG is stored as
  // GERMAN.lng.
  EXPECT_EQ(Stored(CBackupSettingNames::LANGUAGE_FILE), KString(_T("GERMAN.lng")));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"next start"), std::u16string::npos);

  // The stored choice, in any of its forms, selects its entry; keeping it
  // says nothing.
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CBackupSettingNames::LANGUAGE_FILE, _T("/opt/ovindo/german.lng"));
  m_boxes.clear();
  Run([&](COptionDlg& page) { EXPECT_EQ(Languages(page).GetCurSel(), 1); });
  EXPECT_TRUE(m_boxes.empty());
  // Applying rewrites the full lower-case path to the plain form, yet the language is the same, so
  // no box appears.
  EXPECT_EQ(Stored(CBackupSettingNames::LANGUAGE_FILE), KString(_T("GERMAN.lng")));
}

TEST_F(OptionDlgTest, StoresTheOptionsItShows) {
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetIntValue(CBackupSettingNames::SEPARATE_BACKUP_KEY, 1);
    // This option is kept as a string: this value ticks the box, and clearing the box stores an
    // empty string.
    key.SetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY, CBackupSettingNames::REPAIR_AUTO_BACKUP);
    key.SetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, 2048);
  }
  Run([&](COptionDlg& page) {
    EXPECT_TRUE(page.IsDlgButtonChecked(IDC_OPTION_SEPARATE_PROCESS));
    EXPECT_TRUE(page.IsDlgButtonChecked(IDC_OPTION_REPAIR_AUTO_SAVE));
    EXPECT_EQ(Text(page, IDC_OPTION_MAX_LOG_SIZE), CString(_T("2048")));
    ui::test::Click(page, IDC_OPTION_SEPARATE_PROCESS);
    ui::test::Click(page, IDC_OPTION_REPAIR_AUTO_SAVE);
    // The text replaces 2048 and is taken without a message; the old limit is not kept.
    ui::test::TypeText(page, IDC_OPTION_MAX_LOG_SIZE, u"abc");
  });
  EXPECT_EQ(StoredInt(CBackupSettingNames::SEPARATE_BACKUP_KEY), 0);
  EXPECT_EQ(Stored(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY), KString());
  EXPECT_EQ(StoredInt(CBackupSettingNames::MAX_LOG_SIZE_KEY), 0);  // not a number
  EXPECT_TRUE(m_boxes.empty());
}

// A limit never stored shows the engine's value, 0 for no limit, and
// applying the page keeps it so.
TEST_F(OptionDlgTest, ALogSizeNeverStoredShowsNoLimit) {
  // Makes sure that the 0 shown below is the page's default and not a stored value.
  ASSERT_EQ(StoredInt(CBackupSettingNames::MAX_LOG_SIZE_KEY), -1);
  Run([&](COptionDlg& page) { EXPECT_EQ(Text(page, IDC_OPTION_MAX_LOG_SIZE), CString(_T("0"))); });
  EXPECT_EQ(StoredInt(CBackupSettingNames::MAX_LOG_SIZE_KEY), 0);
}

TEST_F(OptionDlgTest, OpeningThePageChecksTheScheduler) {
  // Nothing failed: the page opens without a word. A scheduled run that
  // failed since the program started: opening the settings says so, as the
  // start did.
  Run([&](COptionDlg&) {});
  EXPECT_TRUE(m_boxes.empty());
  CDirInfo set;
  set.m_strDescription = _T("Nightly");
  CTaskRunLog::Record failed;
  failed.time = 1700000000;
  failed.exitCode = 2;
  // The record must carry the task name the scheduler derives from the set, in UTF-8. The set
  // itself is never saved.
  failed.task = static_cast<const char*>(CImmutableANSIString(CScheduleManagerAPI().GetTaskName(&set, nullptr), CP_UTF8));
  ASSERT_TRUE(CTaskRunLog().Append(failed));
  Run([&](COptionDlg&) {});
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"scheduled runs of your backup sets failed"), std::u16string::npos) << ov::test::ToUtf8(m_boxes[0].c_str());
}

TEST_F(OptionDlgTest, ConsoleHidesLocalOptionsAndKeepsThem) {
  // Comes before Run, because the page is created in there.
  CReserveState::SetNetworkAdminMode(TRUE);
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetIntValue(CBackupSettingNames::SEPARATE_BACKUP_KEY, 1);
    key.SetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, 300);
    // Only English and German are listed, so the list has no entry that could give this name back.
    key.SetStringValue(CBackupSettingNames::LANGUAGE_FILE, _T("French.lng"));  // not installed here
  }
  Run([&](COptionDlg& page) {
    for (int id : {IDC_OPTION_SEPARATE_PROCESS, IDC_OPTION_MAX_LOG_SIZE, IDC_OPTION_LANGUAGE, IDC_OPTION_LANGUAGE_LABEL})
      EXPECT_FALSE(page.GetDlgItem(id)->IsWindowVisible()) << id;
    EXPECT_TRUE(page.GetDlgItem(IDC_OPTION_REPAIR_AUTO_SAVE)->IsWindowVisible());
  });
  // The page has been applied by now, so the values of the hidden controls must have survived
  // OnApply.
  EXPECT_EQ(StoredInt(CBackupSettingNames::SEPARATE_BACKUP_KEY), 1);
  EXPECT_EQ(StoredInt(CBackupSettingNames::MAX_LOG_SIZE_KEY), 300);
  EXPECT_EQ(Stored(CBackupSettingNames::LANGUAGE_FILE), KString(_T("French.lng")));
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(OptionDlgTest, NoLanguageFilesStoresEnglish) {
  SetLanguageFolder(m_languages.Path("empty"));
  Run([&](COptionDlg& page) { EXPECT_EQ(Languages(page).GetCount(), 0); });
  // With nothing to select, applying falls back to English instead of storing an empty name.
  EXPECT_EQ(Stored(CBackupSettingNames::LANGUAGE_FILE), KString(_T("ENGLISH.lng")));
}

}  // namespace
