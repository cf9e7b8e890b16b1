// Help pages and addresses: where the manual is (beside the program in the
// build tree and in an installation, or in the common folder), every page
// the program opens, the language suffix, what becomes a file address,
// anchors kept, and the message that says why something cannot be opened.
#include "gui/HelpPages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLCtrl.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/LinkCtrl.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Dialog.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/CaseTables.h"
#include "util/PathUtil.h"

namespace {

// Points the program's global language and OEM objects at members of the fixture and replaces the
// opener with one that records addresses, so nothing is launched while the tests run.
class HelpPagesTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    g_pLangManager = &m_lang;
    g_pOEMInfo = &m_oem;
    // The lambda captures this, so it must not outlive the fixture; TearDown takes it out again.
    SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address);
      return m_openResult;
    });
  }
  // Each global set here or by a test is cleared before the members it points to are destroyed.
  // That includes the message box hook and the handlers that InstallHelpHandlers sets.
  void TearDown() override {
    SetUrlOpener(nullptr);
    ui::SetMessageBoxHook(nullptr);
    CHTMLCtrl::SetHelpPageHandler(nullptr);
    g_pfnAdviceFolder = nullptr;
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
  static CString Text(const KString& text) { return CString(static_cast<const TCHAR*>(text)); }
  // Computed anew on each call from the current language and OEM settings, so the result depends
  // on when a test calls it.
  KString Manual() { return m_oem.GetManualFolder(&m_lang); }

  CLangManager m_lang;
  COEMInfo m_oem;
  std::vector<CString> m_opened;
  BOOL m_openResult = TRUE;
  ov::test::TempFolder m_folder;
};

TEST_F(HelpPagesTest, HelpPagesOfTheLocalAndTheOnlineManual) {
  // The expected addresses are built before the loop changes any setting, so Manual() is taken
  // here with the fixture's initial state. English in any case, or no language name, gives no
  // suffix. An empty page means the contents page locally but the bare manual address online.
  struct Row {
    int online;
    const TCHAR* language;
    const TCHAR* page;
    KString expected;
  } rows[] = {
      {0, _T("English"), _T("stdwin\\options.htm"), KString(_T("file://")) + Manual() + _T("stdwin/options.htm")},
      {0, _T(""), _T(""), KString(_T("file://")) + Manual() + _T("stdwin/contents.htm")},
      {0, _T("Deutsch"), _T("stdwin\\bs_props.htm"),
       KString(_T("file://")) + Manual() + _T("stdwin/bs_props.htm?language=deutsch")},
      {1, _T("Deutsch"), _T("stdwin\\bs_props.htm"), g_pOEMInfo->MANUAL + _T("stdwin/bs_props.htm?language=deutsch")},
      {1, _T("ENGLISH"), _T(""), g_pOEMInfo->MANUAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.expected));
    m_opened.clear();
    // Both settings are written for each row, so no row depends on the one before it.
    m_oem.IS_ONLINE_MANUAL = row.online;
    m_lang.SetLanguageName(row.language);
    OpenHelpPage(nullptr, row.page);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], Text(row.expected));
  }
}

TEST_F(HelpPagesTest, AddressesGetTheirSchemeAndKeepTheirAnchors) {
  struct Row {
    const TCHAR* address;
    KString expected;
  } rows[] = {
      {_T("https://example.org/a.htm#one#two"), _T("https://example.org/a.htm#one#two")},
      {_T("MAILTO:help@example.org"), _T("MAILTO:help@example.org")},
      {_T("file:///tmp/x.htm"), _T("file:///tmp/x.htm")},
      {_T("./readme.htm#top"), KString(_T("file://")) + GetProgramFolderFileName(_T("./readme.htm#top"))},
      {_T("/srv/page.htm"), _T("file:///srv/page.htm")},
      {_T("page.htm"), _T("file://page.htm")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.address)));
    m_opened.clear();
    OpenUrl(nullptr, row.address);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], Text(row.expected));
  }
}

TEST_F(HelpPagesTest, AnAddressThatCannotBeOpenedIsShownWithTheReason) {
  // The program's own texts, as a user reads the box.
  CLangManager english;
  // The unpacking hook has to be in place while Load reads the file, and is removed right after so
  // that other loads are not affected.
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  ASSERT_TRUE(english.Load(GetProgramFolderFileName(_T("ENGLISH.lng"))));
  g_pfnLangFilePreprocess = nullptr;
  english.SetLanguageName(_T("English"));
  g_pLangManager = &english;
  std::u16string shown;
  // Stands in for the message box: it keeps the text and answers IDOK, so the test does not wait
  // for a user.
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  m_folder.Write("page.htm", "<html></html>");
  m_folder.Write("tool", "#!/bin/sh\n");
  // The execute permission is set here, since a freshly written file is not expected to have it.
  // The row for a program relies on it.
  ASSERT_EQ(chmod(m_folder.Native("tool").c_str(), 0755), 0);
  struct Row {
    const char* name;
    KString address;
    bool realOpener;  // else an opener that cannot start
    std::u16string reason;
  } rows[] = {
      {"a page that is not there", m_folder.Path("no_such_page.htm#top"), true, u"cannot be opened: it is not there."},
      {"a program", m_folder.Path("tool"), true, u"is a program: a link never starts one."},
      {"no program opens it", m_folder.Path("page.htm"), false, u"no program to open it was found"},
      {"a web address", _T("https://example.org/manual/"), false, u"no program to open it was found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    shown.clear();
    // A null opener brings back the built-in one, which does its own checks on the target. The
    // other rows use an opener that just fails, to reach the message about no program being found.
    if (row.realOpener) SetUrlOpener(nullptr);
    else SetUrlOpener([](const CString&) { return FALSE; });
    OpenUrl(nullptr, row.address);
    const std::u16string address = static_cast<const TCHAR*>(IsExternalUrl(row.address) ? row.address : KString(_T("file://")) + row.address);
    EXPECT_EQ(shown.find(address), 0u) << ov::test::ToUtf8(shown.c_str());
    EXPECT_NE(shown.find(row.reason), std::u16string::npos) << ov::test::ToUtf8(shown.c_str());
  }
  // The local english object is about to go out of scope, so the global must stop pointing at it.
  g_pLangManager = &m_lang;
}

// The manual is where the program is: in the build tree, in an installed
// program folder (the layout make install writes, reached through a link
// too) and in a common folder where an administrator put one; a language's
// own manual beside either.
TEST_F(HelpPagesTest, TheManualIsFoundWhereverTheProgramLies) {
  namespace fs = std::filesystem;
  // Kept to be put back at the end, because the loop changes which file counts as the program. The
  // shipped folder is worked out next for the same reason, while the real program is still set.
  const KString program = GetCurrentModuleFileName();
  const std::string shipped = ov::test::ToUtf8(GetProgramFolderFileName(_T("resources/manual")));
  ASSERT_TRUE(fs::exists(shipped + "/stdwin/contents.htm")) << "the build puts the manual beside the program";
  // An installation elsewhere: the program folder as make install fills it.
  const std::string installed = m_folder.Native("opt/ovindo/bin");
  m_folder.Write("opt/ovindo/bin/OVShell", "");
  // Copying a directory creates the target folder but not its parents, so resources has to exist
  // first.
  fs::create_directories(installed + "/resources");
  fs::copy(shipped, installed + "/resources/manual", fs::copy_options::recursive);
  // This manual gets only a contents page, yet the licence check in the loop must still come up
  // with an existing file for Deutsch.
  fs::create_directories(installed + "/resources/manual.Deutsch/stdwin");
  m_folder.Write("opt/ovindo/bin/resources/manual.Deutsch/stdwin/contents.htm", "<html>Inhalt</html>");
  // The order matters: the last row installs a manual into the common folder, and that one is then
  // preferred to the manual beside the program. Any row placed after it would open from there.
  struct Row {
    const char* name;
    KString module;       // empty: this program, in the build tree
    const TCHAR* language;
    bool commonManual;
    std::string folder;   // where the pages open from
  } rows[] = {
      {"the build tree", KString(), _T("English"), false, shipped + "/"},
      {"an installation", m_folder.Path("opt/ovindo/bin/OVShell"), _T("English"), false,
       installed + "/resources/manual/"},
      {"an installation in another language", m_folder.Path("opt/ovindo/bin/OVShell"), _T("Deutsch"), false,
       installed + "/resources/manual.Deutsch/"},
      {"a language without a manual of its own", m_folder.Path("opt/ovindo/bin/OVShell"), _T("Français"), false,
       installed + "/resources/manual/"},
      {"a manual in the common folder", m_folder.Path("opt/ovindo/bin/OVShell"), _T("English"), true,
       ov::test::ToUtf8(GetCommonFolderFileName(_T("manual"))) + "/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(SetCurrentModuleFileName(row.module.IsEmpty() ? static_cast<const TCHAR*>(program)
                                                              : static_cast<const TCHAR*>(row.module)));
    // Runs after the module name is set, so the manual that gets copied is the one of the
    // simulated installation.
    if (row.commonManual) ASSERT_TRUE(InstallManual());
    m_lang.SetLanguageName(row.language);
    m_opened.clear();
    OpenHelpPage(nullptr, _T(""));
    ASSERT_EQ(m_opened.size(), 1u);
    // The suffix follows the chosen language, not the folder that was found. Français falls back
    // to the general manual and still gets its suffix, and so does Deutsch with a manual of its
    // own.
    const std::u16string suffix = CompareStringsNoCase(row.language, _T("english")) == 0
                                      ? u""
                                      : u"?language=" + std::u16string(static_cast<const TCHAR*>(KString(row.language).MakeLower()));
    const std::u16string page = static_cast<const TCHAR*>(ov::test::FromUtf8(row.folder + "stdwin/contents.htm"));
    EXPECT_EQ(std::u16string(m_opened[0].str()), u"file://" + page + suffix);
    EXPECT_TRUE(fs::exists(row.folder + "stdwin/contents.htm"));
    // An ends-with test: license.htm has 11 characters, so its last occurrence must start 11
    // before the end of the path.
    EXPECT_EQ(ov::test::ToUtf8(m_oem.GetLicenceFile(&m_lang)).rfind("license.htm"),
              ov::test::ToUtf8(m_oem.GetLicenceFile(&m_lang)).size() - 11);
    EXPECT_TRUE(fs::exists(ov::test::ToUtf8(m_oem.GetLicenceFile(&m_lang)))) << "the agreement ships with the manual";
  }
  // Puts the real program back, so that files are again looked up beside it.
  SetCurrentModuleFileName(program);
}

// Every page the program's commands, Help buttons and texts open is in the
// manual it ships.
TEST_F(HelpPagesTest, EveryPageTheProgramOpensShips) {
  // Both kinds of slash appear, and OpenHelpPage has to accept either. A page newly opened by the
  // program belongs in this list as well.
  const TCHAR* const pages[] = {
      _T(""),                            // Help contents, the about tours
      _T("index.htm"),                   // Manual
      _T("stdwin/quickstart.htm"),       // Quick start
      _T("stdwin/faq.htm"),              // Questions and answers
      _T("stdwin/commands.htm"),         // F1 in the main window
      _T("stdwin\\options.htm"),         // the settings sheet's Help
      _T("stdwin\\customize_toolbar.htm"),
      _T("stdwin\\bs_props.htm"),        // the set wizard's Help
      _T("stdwin\\overwrite_dlg.htm"),   // the overwrite question's Help
      _T("stdwin\\first_steps.htm"),     // tour links
      _T("stdwin\\restore.htm"),
  };
  for (const TCHAR* page : pages) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(page)));
    m_opened.clear();
    OpenHelpPage(nullptr, page);
    ASSERT_EQ(m_opened.size(), 1u);
    // The recorded address is checked, with its scheme and any suffix, so this covers the address
    // that was built as well as the file behind it.
    EXPECT_TRUE(KLinkCtrl::IsOpenableTarget(m_opened[0])) << ov::test::ToUtf8(KString(m_opened[0].str().c_str()));
  }
}

TEST_F(HelpPagesTest, ManualLinksOfHtmlTextsOpenHelpPages) {
  // Without this call the control has no help page handler, as TearDown clears it after each test.
  InstallHelpHandlers();
  CHTMLCtrl text(RGB(255, 255, 255), 0);
  // What follows #MANUAL_ is the page name, and its backslash becomes a slash in the address. The
  // handler is reached without the control ever having a window.
  text.OnLinkClicked(_T("#MANUAL_stdwin\\restore.htm"));
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(m_opened[0], Text(KString(_T("file://")) + Manual() + _T("stdwin/restore.htm")));
}

TEST_F(HelpPagesTest, TheShippedManualIsCopiedToTheCommonFolder) {
  ASSERT_TRUE(InstallManual());
  // Manual() is asked only after the copy, so it names the folder that the installation made
  // current.
  const std::string contents = ov::test::ToUtf8(Manual()) + "stdwin/contents.htm";
  EXPECT_TRUE(std::filesystem::exists(contents));
  // Help pages and the adviser then find it there.
  InstallHelpHandlers();
  EXPECT_EQ(g_pfnAdviceFolder(), Manual());
  CAdviseDatabase advice;
  ASSERT_TRUE(advice.Load(g_pfnAdviceFolder(), nullptr));
  // Reading one entry shows that the database was really filled from the copied manual.
  EXPECT_FALSE(advice.GetAdvice(5008).IsEmpty());
  // The installed function looks at the setting on each call, so switching to the online manual
  // changes its answer at once, to the program folder.
  m_oem.IS_ONLINE_MANUAL = 1;
  EXPECT_EQ(g_pfnAdviceFolder(), GetProgramFolder());
}

}  // namespace
