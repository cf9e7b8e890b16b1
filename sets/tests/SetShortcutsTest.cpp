// The shortcut wizard, driven as a user would: the set, the place and the
// run kind chosen on its pages, the entry it writes checked by the desktop's
// validator, and its command line read back as the desktop runs it and
// looked up by the program's own switches. Refusals keep their page.
#include "sets/SetShortcuts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "gui/RegistryKey.h"
#include "gui/ShortcutInfo.h"
#include "platform/win32/Registry.h"
#include "sets/ShortcutTargetPage.h"
#include "sets/ShortcutWizardPage1.h"
#include "sets/ShortcutWizardPage2.h"
#include "sets/tests/WizardTestHome.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"
#include "util/ShellFolders.h"

namespace {

class SetShortcutsTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    AddSet(u"Photos", CBackupStorageInfo::STORAGE_FOLDER, "storage/photos.ovz");
    AddSet(u"Offsite", CBackupStorageInfo::STORAGE_FTP, nullptr);
  }
  void AddSet(const char16_t* name, int storage, const char* archive) {
    CDirInfo set;
    set.m_strName = name;
    set.m_strDescription = name;
    set.m_nStorageType = storage;
    set.m_strStoragePath = Folder("storage");
    if (archive) set.m_strArchiveFile = m_files.Path(archive);
    set.m_IncludeList.Add(TRUE, Folder("docs"), _T(""), _T(""));
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  }
  // Runs the wizard with `drive` acting on the open sheet; what the drive
  // leaves open (it stopped early, or never pressed Finish) is cancelled.
  void RunWizard(CDirInfo* set, const TCHAR* folder, const std::function<void(CPropertySheet&)>& drive) {
    ui::SetModalHook([&](HWND h) {
      CPropertySheet* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(h));
      ASSERT_NE(sheet, nullptr);
      m_bFinished = false;
      drive(*sheet);
      if (!m_bFinished) sheet->PressButton(PSBTN_CANCEL);
    });
    RunShortcutWizard(set, folder);
    ui::SetModalHook(nullptr);
  }
  void Finish(CPropertySheet& sheet) {
    sheet.PressButton(PSBTN_FINISH);
    m_bFinished = true;
  }
  bool m_bFinished = false;
  static HWND Page(CPropertySheet& sheet) { return sheet.GetActivePage()->m_hWnd; }
  static std::string Desktop() {
    std::string path;
    EXPECT_TRUE(SUCCEEDED(GetSpecialFolder(CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, path)));
    return path;
  }

  // The words of the entry's Exec key as a desktop splits them.
  static std::vector<std::string> ExecOf(const std::string& path) {
    std::ifstream in(path);
    std::string value;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Exec=", 0) == 0) value = line.substr(5);
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '\\' && i + 1 < value.size()) {
        // The value's own escape, then (inside quotes) the quoting's.
        char next = value[++i];
        if (next == 's') next = ' ';
        if (next == '\\' && quoted && i + 2 < value.size() && value[i + 1] == '\\') i += 2, next = value[i];
        word += next;
      } else if (c == '"') {
        quoted = !quoted, any = true;
      } else if (c == ' ' && !quoted) {
        if (any || !word.empty()) words.push_back(word);
        word.clear(), any = false;
      } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
        word += '%', ++i;
      } else {
        word += c;
      }
    }
    if (any || !word.empty()) words.push_back(word);
    return words;
  }
  static bool Valid(const std::string& path) {
    if (!IsFileExist(u"/usr/bin/desktop-file-validate")) return true;
    KStringArray output, errors;
    const KString command = KString(u"/usr/bin/desktop-file-validate \"") + ov::test::FromUtf8(path) + u"\"";
    const BOOL ran = CProcessStarter::ExecuteWithOutput(command, output, errors, 1, 0, 1);
    for (int i = 0; i < output.GetSize(); ++i) ADD_FAILURE() << ov::test::ToUtf8(output[i]);
    return ran && output.GetSize() == 0;
  }
  // The saved set that the program started from the entry would run: its
  // switch's argument looked up as the per-set switches do.
  static KString RunsSet(const std::vector<std::string>& exec, const TCHAR* sw) {
    const std::string prefix = ov::test::ToUtf8(sw);
    KString argument;
    bool found_switch = false;
    for (size_t i = 1; i < exec.size() && !found_switch; ++i)
      if (exec[i].rfind(prefix, 0) == 0) {
        argument = ov::test::FromUtf8(exec[i].substr(prefix.size()));
        found_switch = true;
      }
    if (!found_switch) return KString(_T("<no switch>"));
    CDirInfoDatabase database(0);
    KString found;
    while (CDirInfo* set = database.GetNext()) {
      if (found.IsEmpty() && set->IsThisBackupSet(argument)) found = set->m_strName;
      CDirInfoDatabase::Delete(set);
    }
    return found;
  }
};

TEST_F(SetShortcutsTest, EachRunKindWritesAnEntryThatRunsTheSet) {
  const std::string desktop = Desktop();
  struct Row {
    int radio;
    const char* name;  // the entry's file name
    const TCHAR* sw;
  } rows[] = {
      {IDC_SHORTCUT_KIND_FILE_LIST, "File list of Photos.desktop", _T("/FL:")},
      {0, "Run Photos.desktop", _T("/G:")},  // the page's own choice
      {IDC_SHORTCUT_KIND_FULL, "Full run of Photos.desktop", _T("/FG:")},
      {IDC_SHORTCUT_KIND_SILENT, "Silent run of Photos.desktop", _T("/GS:")},
      {IDC_SHORTCUT_KIND_COPY, "Copy of Photos.desktop", _T("/C:")},
  };
  CDirInfo* photos = FindSaved(_T("Photos"));
  ASSERT_NE(photos, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunWizard(photos, nullptr, [&](CPropertySheet& sheet) {
      ASSERT_TRUE(dynamic_cast<CShortcutTargetPage*>(sheet.GetActivePage()));
      sheet.PressButton(PSBTN_NEXT);  // the desktop is the first place
      ASSERT_TRUE(dynamic_cast<CShortcutWizardPage2*>(sheet.GetActivePage()));
      if (row.radio) ASSERT_TRUE(ui::test::Click(Page(sheet), row.radio));
      Finish(sheet);
    });
    const std::string path = desktop + "/" + row.name;
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(Valid(path));
    const std::vector<std::string> exec = ExecOf(path);
    ASSERT_EQ(exec.size(), 2u);
    EXPECT_EQ(exec[0], ov::test::ToUtf8(GetCurrentModuleFileName()));
    EXPECT_EQ(exec[1], ov::test::ToUtf8(KString(row.sw) + m_files.Path("storage/photos.ovz")));
    EXPECT_EQ(RunsSet(exec, row.sw), KString(_T("Photos")));
  }
  EXPECT_TRUE(m_messages.empty());
  CDirInfoDatabase::Delete(photos);
}

TEST_F(SetShortcutsTest, TheSetIsChosenFromTheListAndARemoteSetGoesByName) {
  m_files.MakeFolder("links");
  RunWizard(nullptr, Folder("links"), [&](CPropertySheet& sheet) {
    auto* choice = dynamic_cast<CShortcutWizardPage1*>(sheet.GetActivePage());
    ASSERT_NE(choice, nullptr);
    // Without a chosen set the page stays.
    sheet.PressButton(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActivePage(), choice);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(CString(m_messages[0].c_str()), CString(m_lang.GetMessage(2003)));
    TListCtrl& list = choice->GetList();
    ASSERT_EQ(list.GetItemCount(), 2);
    int offsite = list.GetItemText(0, 0) == CString(u"Offsite") ? 0 : 1;
    EXPECT_EQ(list.GetItemText(offsite, 1), CString(u"Offsite"));
    // Going back rebuilds the list from the database, with nothing doubled.
    list.SetItemState(offsite, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(dynamic_cast<CShortcutWizardPage2*>(sheet.GetActivePage()));
    sheet.PressButton(PSBTN_BACK);
    ASSERT_EQ(sheet.GetActivePage(), choice);
    ASSERT_EQ(list.GetItemCount(), 2);
    offsite = list.GetItemText(0, 0) == CString(u"Offsite") ? 0 : 1;
    // A double click goes on as Next does.
    list.SetItemState(offsite, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    RECT cell{};
    list.GetItemRect(offsite, &cell, LVIR_LABEL);
    ASSERT_TRUE(ui::test::ClickAt(list.m_hWnd, POINT{cell.left + 5, (cell.top + cell.bottom) / 2}, false, true));
    ASSERT_TRUE(dynamic_cast<CShortcutWizardPage2*>(sheet.GetActivePage()));
    // A set on a remote storage offers no copy of its archive.
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(Page(sheet), IDC_SHORTCUT_KIND_COPY)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(Page(sheet), IDC_SHORTCUT_KIND_SILENT)));
    Finish(sheet);
  });
  const std::string path = ov::test::ToUtf8(m_files.Path("links/Run Offsite.desktop"));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(Valid(path));
  EXPECT_EQ(RunsSet(ExecOf(path), _T("/G:")), KString(_T("Offsite")));
}

TEST_F(SetShortcutsTest, ThePlaceMustHaveAFolder) {
  CDirInfo* photos = FindSaved(_T("Photos"));
  ASSERT_NE(photos, nullptr);
  m_files.MakeFolder("typed");
  struct Row {
    const char* what;
    int radio;
    KString typed;
    bool goesOn;
    KString folder;  // the target page's folder when it goes on
    int csidl;       // else the folder of the system it goes to
  } rows[] = {
      {"nothing typed", IDC_SHORTCUT_OTHER_FOLDER, KString(), false, KString(), -1},
      {"no favorites here", IDC_SHORTCUT_FAVORITES, KString(), false, KString(), -1},
      {"a typed folder", IDC_SHORTCUT_OTHER_FOLDER, m_files.Path("typed"), true, m_files.Path("typed") + _T("/"), -1},
      {"a typed folder with its separator", IDC_SHORTCUT_OTHER_FOLDER, Folder("typed"), true, Folder("typed") + _T("/"),
       -1},
      // Folders of the menu and of log-in programs are made for the entry.
      {"the programs started at log-in", IDC_SHORTCUT_STARTUP, KString(), true, KString(), CSIDL_STARTUP},
      {"the applications menu", IDC_SHORTCUT_START_MENU, KString(), true, KString(), CSIDL_STARTMENU},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_messages.clear();
    KString chosen;
    RunWizard(photos, nullptr, [&](CPropertySheet& sheet) {
      auto* target = dynamic_cast<CShortcutTargetPage*>(sheet.GetActivePage());
      ASSERT_NE(target, nullptr);
      HWND page = Page(sheet);
      // No quick-launch folder is named in this home.
      EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_SHORTCUT_QUICK_LAUNCH)));
      ASSERT_TRUE(ui::test::Click(page, row.radio));
      const bool typed = row.radio == IDC_SHORTCUT_OTHER_FOLDER;
      EXPECT_EQ(!!::IsWindowEnabled(::GetDlgItem(page, IDC_SHORTCUT_FOLDER)), typed);
      EXPECT_EQ(!!::IsWindowEnabled(::GetDlgItem(page, IDC_SHORTCUT_BROWSE)), typed);
      if (typed) ASSERT_TRUE(ui::test::TypeText(page, IDC_SHORTCUT_FOLDER, static_cast<const TCHAR*>(row.typed)));
      sheet.PressButton(PSBTN_NEXT);
      EXPECT_EQ(sheet.GetActivePage() != target, row.goesOn);
      chosen = target->m_strFolder;
    });
    if (row.goesOn) {
      EXPECT_TRUE(m_messages.empty());
      EXPECT_EQ(chosen, row.csidl >= 0 ? GetPathOfSpecialFolder(nullptr, row.csidl) : row.folder);
      if (row.csidl >= 0) EXPECT_NE(chosen, KString(_T("/")));
    } else {
      ASSERT_EQ(m_messages.size(), 1u);
      EXPECT_EQ(CString(m_messages[0].c_str()), CString(m_lang.GetMessage(2020)));
    }
  }
  CDirInfoDatabase::Delete(photos);
}

TEST_F(SetShortcutsTest, AQuickLaunchFolderIsOfferedWhenItExists) {
  m_files.MakeFolder("quick");
  CRegistryKey key;
  ASSERT_TRUE(key.OpenPath(_T("Software\\Microsoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups"), TRUE, KEY_ALL_ACCESS));
  ASSERT_TRUE(key.SetStringValue(_T("Quick Launch"), m_files.Path("quick")) == ERROR_SUCCESS ||
              key.GetStringValue(_T("Quick Launch")) == m_files.Path("quick"));
  key.Close();
  CDirInfo* photos = FindSaved(_T("Photos"));
  ASSERT_NE(photos, nullptr);
  RunWizard(photos, nullptr, [&](CPropertySheet& sheet) {
    HWND page = Page(sheet);
    ASSERT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_SHORTCUT_QUICK_LAUNCH)));
    ASSERT_TRUE(ui::test::Click(page, IDC_SHORTCUT_QUICK_LAUNCH));
    sheet.PressButton(PSBTN_NEXT);
    Finish(sheet);
  });
  EXPECT_TRUE(std::filesystem::exists(ov::test::ToUtf8(m_files.Path("quick/Run Photos.desktop"))));
  CDirInfoDatabase::Delete(photos);
}

// A name is the user's text: a separator in it never carries the entry
// out of its folder.
TEST_F(SetShortcutsTest, TheEntryStaysInItsFolder) {
  m_files.MakeFolder("links");
  CDirInfo set;
  set.m_strName = _T("../../etc/x");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  EXPECT_EQ(GetSetShortcutPath(Folder("links"), &set, 2011), Folder("links") + _T("Run ..-..-etc-x.lnk"));
  ASSERT_EQ(CreateSetShortcut(&set, Folder("links"), SHORTCUT_RUN), S_OK);
  EXPECT_TRUE(std::filesystem::exists(ov::test::ToUtf8(m_files.Path("links/Run ..-..-etc-x.desktop"))));
  EXPECT_EQ(CreateSetShortcut(&set, Folder("links"), SHORTCUT_RUN_KINDS), E_INVALIDARG);
}

}  // namespace
