// The set-up: the switches that run its tasks, the agreement page (its text
// and what declining does), the language page, and the sheet's Cancel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <string>
#include <vector>

#include "engine/schedule/AutostartTask.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveState.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "shell/AcceptAgreementPage.h"
#include "shell/LanguageChoice.h"
#include "shell/SelectLanguagePage.h"
#include "shell/SetupPropertySheet.h"
#include "shell/SetupSwitches.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"
#include "util/FileUtil.h"

namespace {

class SetupSheetTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    NoteMessageBoxes();
  }
  void TearDown() override {
    SetLanguageFolder(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  // Languages from `folder`, the running manager a loaded English one: a
  // switch deletes the manager it replaces, so the fixture's stays out of
  // its reach. The files here are plain, not packed as shipped ones.
  CLangManager* UseLanguagesOf(const ov::test::TempFolder& folder) {
    SetLanguageFolder(folder.Path());
    auto* start = new CLangManager;
    EXPECT_TRUE(start->Load(GetProgramFolderFileName(_T("ENGLISH.lng"))));
    g_pLangManager = start;
    g_pfnLangFilePreprocess = nullptr;
    return start;
  }
  void RestoreFixtureLanguage() {
    if (g_pLangManager != &m_lang) delete g_pLangManager;
    g_pLangManager = &m_lang;
    g_pfnLangFilePreprocess = UnpackLanguageFile;
  }
};

// The install and removal pages are https addresses with the version as a
// query value, and the desktop's opener is given them; an address that is
// not https is never opened.
TEST_F(SetupSheetTest, InstallPagesAreHttpsAndOpen) {
  SetInstallPageAddresses(m_oem, u"2.1 beta&x");
  EXPECT_EQ(m_oem.INSTALL_URL, KString(u"https://www.ovindo.example/ov/install.php?version=2.1%20beta%26x"));
  EXPECT_EQ(m_oem.DEINSTALL_URL, KString(u"https://www.ovindo.example/ov/deinstall.php?version=2.1%20beta%26x"));

  ov::test::TempFolder scratch;
  const std::string opened = scratch.Native("opened");
  scratch.Write("bin/xdg-open",
                "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + ".part' && mv '" + opened + ".part' '" + opened + "'\n");
  ASSERT_EQ(chmod(scratch.Native("bin/xdg-open").c_str(), 0700), 0);
  const char* path = getenv("PATH");
  const std::string oldPath = path ? path : "";
  setenv("PATH", (scratch.Native("bin") + ":" + oldPath).c_str(), 1);
  EXPECT_FALSE(OpenBrandedPage(KString(u"http://www.ovindo.example/ov/install.php")));
  EXPECT_TRUE(OpenBrandedPage(m_oem.INSTALL_URL));
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(ui::PumpMessagesUntil([&] { return access(opened.c_str(), F_OK) == 0; }, 20000));
  EXPECT_EQ(scratch.Read("opened"), "https://www.ovindo.example/ov/install.php?version=2.1%20beta%26x\n");
}

TEST_F(SetupSheetTest, SwitchesAreMatchedExactlyOrByPrefix) {
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(_T("SchedInfo"), _T("old blob"));
  struct Case {
    const TCHAR* line;
    bool handled;
  } cases[] = {
      {_T("/setup"), false},
      {_T("/FORGET_SCHED_PSWD "), false},
      {_T("/FORGET_SCHED_PSWD"), true},
      {_T("/SET_AUTO_STARTUP now"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.line));
    EXPECT_EQ(HandleSetupSwitches(c.line) != FALSE, c.handled);
  }
  EXPECT_TRUE(CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(_T("SchedInfo")).IsEmpty());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"password was removed"), std::u16string::npos);
  const std::vector<std::string> command = CAutostartTask::GetCommand(ov::test::ToUtf8(GetStartupTaskName()));
  ASSERT_EQ(command.size(), 1u);  // the program, no arguments
}

TEST_F(SetupSheetTest, AgreementTextOfPlainAndMarkedFiles) {
  auto lines = [](std::initializer_list<const TCHAR*> items) {
    KStringArray array;
    for (const TCHAR* item : items) array.Add(item);
    return array;
  };
  struct Case {
    const char* what;
    KStringArray lines;
    const TCHAR* text;
  } cases[] = {
      {"plain text, whole", lines({_T("Terms"), _T(""), _T("1. Use")}), _T("Terms\r\n\r\n1. Use\r\n")},
      {"HTML without markers", lines({_T("<HTML>"), _T("<p>Terms</p>")}), _T("")},
      {"HTML, marked blocks", lines({_T("<html>"), _T("head"), _T("<!--bl-->"), _T("Terms"), _T("<!--EL-->"), _T("skip"),
                                     _T("<!--BL-->"), _T("1. Use"), _T("<!--EL-->")}),
       _T("Terms\r\n\r\n1. Use\r\n\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CAcceptAgreementPage::ExtractAgreementText(c.lines), KString(c.text));
  }
}

TEST_F(SetupSheetTest, DecliningEndsTheSetUpAtOnce) {
  m_oem.EXCLUDE_SETUP_PAGES = _T("EMAIL");
  m_oem.GUI_LANGUAGE = _T("ENGLISH");
  RemoveFile(CReserveState::GetConfigFile());
  std::ofstream(ov::test::ToUtf8(GetCommonFolderFileName(_T("license.txt")))) << "Terms of use\n";
  std::vector<int> pages;
  ui::SetModalHook([&](HWND window) {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window));
    ASSERT_NE(sheet, nullptr);
    pages.push_back(sheet->GetActiveIndex());
    CPropertyPage* page = sheet->GetActivePage();
    CString text;
    page->GetDlgItemText(IDC_AGREEMENT_TEXT, text);
    EXPECT_EQ(text, CString(_T("Terms of use\r\n")));
    // The page's header shows the set-up picture drawn for the program.
    EXPECT_NE(page->GetDlgItem(IDC_SETUP_PICTURE)->SendMessage(STM_GETIMAGE, IMAGE_BITMAP), 0);
    // Next waits for a choice.
    EXPECT_EQ(page->OnWizardNext(), -1);
    EXPECT_TRUE(::IsWindow(window));
    page->CheckDlgButton(IDC_AGREEMENT_DECLINE, BST_CHECKED);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_AGREEMENT_DECLINE, BN_CLICKED), 0);
    sheet->PressButton(PSBTN_NEXT);
    // The sheet ends on the agreement page; it never moves on.
    pages.push_back(sheet->GetActiveIndex());
    sheet->EndDialog(IDCANCEL);
  });
  EXPECT_FALSE(RunSetupSheet());
  EXPECT_EQ(pages, (std::vector<int>{0, 0}));  // the connection page never showed
  EXPECT_FALSE(IsFileExist(CReserveState::GetConfigFile()));
  // The branding's language is stored in the one form.
  EXPECT_EQ(GetStoredLanguageFileName(), KString(_T("ENGLISH.lng")));
}

TEST_F(SetupSheetTest, CancelAsksAndNextOnTheLastPageFinishes) {
  m_oem.EXCLUDE_SETUP_PAGES = _T("LICENCE,EMAIL");
  m_oem.GUI_LANGUAGE = _T("ENGLISH");
  RemoveFile(CReserveState::GetConfigFile());
  int results = 0;
  ui::SetModalHook([&](HWND window) {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window));
    ASSERT_NE(sheet, nullptr);
    m_boxAnswer = IDNO;
    sheet->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(::IsWindow(window));  // No keeps the sheet
    ++results;
    m_boxAnswer = IDYES;
    sheet->SendMessage(WM_COMMAND, ID_WIZNEXT, 0);  // the one page is the last
  });
  EXPECT_TRUE(RunSetupSheet());
  EXPECT_EQ(results, 1);
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(IsFileExist(CReserveState::GetConfigFile()));
}

// As shipped, the set-up's other pages are left out and one language is
// installed: its page takes that language and skips itself, and the set-up
// ends without showing an empty sheet.
TEST_F(SetupSheetTest, OneLanguageAndNoOtherPageEndsWithoutAnEmptySheet) {
  ov::test::TempFolder folder;
  folder.Write("GERMAN.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n4=Optionen\r\n");
  CLangManager* start = UseLanguagesOf(folder);
  m_oem.GUI_LANGUAGE = _T("");
  m_oem.EXCLUDE_SETUP_PAGES = _T("LICENCE,CONNECTION,EMAIL");
  int shown = 0;
  ui::SetModalHook([&](HWND window) {
    ++shown;
    ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_TRUE(RunSetupSheet());
  ui::SetModalHook(nullptr);
  EXPECT_EQ(shown, 0) << "an empty sheet was shown";
  EXPECT_EQ(GetStoredLanguageFileName(), KString(_T("GERMAN.lng")));
  EXPECT_NE(g_pLangManager, start);
  RestoreFixtureLanguage();
}

TEST_F(SetupSheetTest, LanguageSwitchKeepsThePreviousOnFailure) {
  ov::test::TempFolder folder;
  folder.Write("GERMAN.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n4=Optionen\r\n");
  CLangManager* start = UseLanguagesOf(folder);
  EXPECT_FALSE(CSelectLanguagePage::SwitchLanguage(_T("FRENCH")));
  EXPECT_EQ(g_pLangManager, start);
  ASSERT_TRUE(CSelectLanguagePage::SwitchLanguage(_T("GERMAN")));
  EXPECT_NE(g_pLangManager, start);
  EXPECT_EQ(g_pLangManager->GetMessage(4), KString(_T("Optionen")));
  EXPECT_EQ(GetStoredLanguageFileName(), KString(_T("GERMAN.lng")));
  RestoreFixtureLanguage();
}

}  // namespace
