// The branding record: its defaults, the catalog mode from "localrepo.dat",
// where the manual and the agreement are found and the rebranding of texts.
#include "gui/OEMInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/base/BackupFileNames.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

namespace {

// Builds branding records against the files of a test home and checks what they take from them.
// Constructing a COEMInfo is what reads oem.ini from the common folder and localrepo.dat from the
// program's folder, so the tests write those files first and create the record afterwards. The
// manual and licence lookups, by contrast, look at the folders at the time of the call. The
// remaining tests change fields of a record and let it rebrand single texts or a whole language
// manager, in the last one while another thread reads from it.
class OEMInfoTest : public ov::test::TestHome {
 protected:
  void TearDown() override {
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
  // The common data folder, with its final separator.
  static std::string Common() {
    // An empty file name yields the folder itself. The separator is added just when it is missing,
    // so callers can append a name directly.
    std::string folder = ov::test::ToUtf8(GetCommonFolderFileName(_T("")));
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  static void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }
  static void Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the next call looks for it.
    std::ofstream(path) << "x";
  }
};

TEST_F(OEMInfoTest, DefaultsHoldTheProductsOwnValues) {
  COEMInfo oem;
  EXPECT_EQ(oem.HOME, g_strHomeUrl);
  EXPECT_EQ(oem.MANUAL, g_strManualUrl);
  EXPECT_EQ(oem.PURCHASE, g_strPurchaseUrl);
  EXPECT_EQ(oem.SUPPORT, g_strSupportEmail);
  EXPECT_EQ(oem.COMPANY, KString(_T("Vorlish")));
  EXPECT_EQ(oem.PROGNAME, KString(_T("Ovindo")));
  EXPECT_EQ(GetProgramName(), KString(_T("Ovindo")));
  EXPECT_EQ(oem.SEND_LOGS_TO, KString(_T("SEND_COMPRESSED")));
  EXPECT_EQ(oem.AGENTLESS_SERVICE_NAME, KString(_T("AgentlessBackupService")));
  EXPECT_EQ(oem.EXCLUDE_SETUP_PAGES, KString(_T("LICENCE,CONNECTION,EMAIL")));
  EXPECT_EQ(oem.IS_ONLINE_MANUAL, 0);  // the manual is the local one
  EXPECT_EQ(oem.REPAIR_WIZARD_V2, 1);
  EXPECT_EQ(oem.DELETE_FTP_ARCHIVES_WITH_BACKUP_SET, 1);
  EXPECT_EQ(oem.SHOW_BACKUP_SET_CDP_FIELDS, 1);
  EXPECT_EQ(oem.AUTO_CREATE_STORAGE_BUCKET, 1);
  EXPECT_EQ(oem.IS_SILENT_RUN, 0);
  EXPECT_EQ(oem.QD_MAIN_WINDOW, 0);
  // Without a localrepo.dat beside the program the mode is 0, which differs from the 2 that an
  // empty file gives.
  EXPECT_EQ(oem.IS_USB_STICK_MODE, 0);
  EXPECT_TRUE(oem.SPLASH.IsEmpty());
  EXPECT_TRUE(oem.GetMainIconFile().IsEmpty());
  EXPECT_EQ(oem.m_Providers.GetSize(), 0);
}

// The common folder's branding file changes the values it names, on top of
// the defaults; what it does not name, or cannot be read as a number, stays
// as the defaults and the file have it.
TEST_F(OEMInfoTest, TheBrandingFileOfTheCommonFolderBrandsTheRecord) {
  // Creates the common folder too, which opening a stream would not do. The next statement then
  // overwrites the file.
  Touch(Common() + "oem.ini");
  // The byte order mark is skipped, blanks around "=" are dropped and a key may be in lower case,
  // as "support" is. Unknown keys and comment lines are passed over.
  std::ofstream(Common() + "oem.ini") << "\xEF\xBB\xBF# Brand\n"
                                         "COMPANY = Brand Ltd\n"
                                         "support=help@brand.example\n"
                                         "HIDE_NETWORK_ADMIN=1\n"
                                         "QD_MAIN_WINDOW=not a number\n"
                                         "REMOTE_SUPPORT_APPLICATION_URL=https://brand.example/rs\n"
                                         "QD_LOG_URL=https://brand.example/log.htm\n"
                                         "UNKNOWN_KEY=whatever\n"
                                         "; a comment\n";
  COEMInfo oem;
  EXPECT_EQ(oem.COMPANY, KString(_T("Brand Ltd")));
  EXPECT_EQ(oem.SUPPORT, KString(_T("help@brand.example")));
  EXPECT_EQ(oem.HIDE_NETWORK_ADMIN, 1);
  EXPECT_EQ(oem.QD_MAIN_WINDOW, 0);
  EXPECT_EQ(oem.REMOTE_SUPPORT_APPLICATION_URL, KString(_T("https://brand.example/rs")));
  // QD_LOG_URL fills the adviser address with index 2. Index 0 stays without one, although a later
  // place in the list is now taken.
  EXPECT_EQ(oem.GetAdviserUrl(2), KString(_T("https://brand.example/log.htm")));
  EXPECT_FALSE(oem.HasAdviserUrl(0));
  EXPECT_EQ(oem.HOME, g_strHomeUrl);
  EXPECT_FALSE(oem.LoadBrandingFile(_T("/no/such/oem.ini")));
}

TEST_F(OEMInfoTest, CatalogModeFromTheWordsOfLocalrepo) {
  // USER_CATALOGS beats FIXED_STORAGE, and LOCAL_CATALOGS beats USER_CATALOGS whichever comes
  // first. AUTO_CATALOGS goes by the program's path: 0 under /usr or /opt, 2 on the stick, unless
  // FIXED_STORAGE makes it 1. No lines, or no known word, give 2. Case does not matter, but in the
  // row with the leading blank LOCAL_CATALOGS is not recognised, so USER_CATALOGS decides and the
  // mode is 0.
  struct Row {
    std::vector<const TCHAR*> lines;
    const TCHAR* program;
    int mode;
  } rows[] = {
      {{_T("FIXED_STORAGE")}, _T("/home/u/ov/OVShell"), 1},
      {{}, _T("/home/u/ov/OVShell"), 2},
      {{_T("FIXED_STORAGE"), _T("USER_CATALOGS")}, _T("/home/u/ov/OVShell"), 0},
      {{_T("USER_CATALOGS"), _T("LOCAL_CATALOGS")}, _T("/home/u/ov/OVShell"), 2},
      {{_T("LOCAL_CATALOGS"), _T("USER_CATALOGS")}, _T("/home/u/ov/OVShell"), 2},
      {{_T("AUTO_CATALOGS")}, _T("/usr/lib/ovindo/OVShell"), 0},
      {{_T("AUTO_CATALOGS")}, _T("/opt/ovindo/OVShell"), 0},
      {{_T("AUTO_CATALOGS")}, _T("/media/stick/ovindo/OVShell"), 2},
      {{_T("auto_catalogs"), _T("fixed_storage")}, _T("/media/stick/OVShell"), 1},
      {{_T(" LOCAL_CATALOGS"), _T("USER_CATALOGS")}, _T("/x/OVShell"), 0},  // a blank spoils the word
      {{_T("something else")}, _T("/x/OVShell"), 2},
  };
  for (const Row& row : rows) {
    KStringArray lines;
    KString trace;
    for (const TCHAR* line : row.lines) {
      lines.Add(line);
      trace += KString(line) + _T("|");
    }
    // Names the row by its words and path, for example "AUTO_CATALOGS|/opt/ovindo/OVShell", as the
    // rows have no title of their own.
    SCOPED_TRACE(ov::test::ToUtf8(trace + row.program));
    EXPECT_EQ(COEMInfo::CatalogModeFromLines(lines, row.program), row.mode);
  }
}

TEST_F(OEMInfoTest, CatalogModeIsReadFromTheProgramFolder) {
  // The module file name outlasts this test, so the real one is kept and put back at the end. The
  // checks in between use EXPECT, which does not return early and skip that.
  const KString realProgram = GetCurrentModuleFileName();
  ov::test::TempFolder folder;
  folder.Write("OVShell", "");
  ASSERT_TRUE(SetCurrentModuleFileName(folder.Path("OVShell")));
  {
    COEMInfo none;
    EXPECT_EQ(none.IS_USB_STICK_MODE, 0);
  }
  // The literal is split after the byte order mark because the F of FIXED_STORAGE is a hex digit
  // and would be read as part of the last escape. FIXED_STORAGE also wins over LOCAL_CATALOGS
  // here, giving 1.
  folder.Write("localrepo.dat", "\xEF\xBB\xBF" "FIXED_STORAGE\r\nLOCAL_CATALOGS\r\n");
  {
    COEMInfo fixed;
    EXPECT_EQ(fixed.IS_USB_STICK_MODE, 1);
  }
  folder.Write("localrepo.dat", "");
  {
    COEMInfo empty;
    EXPECT_EQ(empty.IS_USB_STICK_MODE, 2);
  }
  SetCurrentModuleFileName(realProgram);
}

TEST_F(OEMInfoTest, ManualFolderFollowsTheLanguageWhenItsFolderExists) {
  CLangManager lang;
  COEMInfo oem;
  // A manual put into the common folder comes before the one beside the
  // program.
  const std::string manual = Common() + "manual";
  MakeFolder(manual);
  // The folder of a language stands beside the plain one, as "manual.German", not inside it.
  // English, in either case, and an empty language name take the plain folder even while the
  // German one exists.
  struct Row {
    const TCHAR* language;
    bool germanFolder;
    std::string expected;
  } rows[] = {
      {_T("English"), true, manual + "/"},
      {_T("ENGLISH"), true, manual + "/"},
      {_T("German"), false, manual + "/"},
      {_T("German"), true, manual + ".German/"},
      {_T(""), true, manual + "/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.language)) + (row.germanFolder ? " with folder" : ""));
    // Clears what an earlier row made, or the German row without a folder would find one.
    std::filesystem::remove_all(manual + ".German");
    if (row.germanFolder) MakeFolder(manual + ".German");
    lang.SetLanguageName(row.language);
    EXPECT_EQ(ov::test::ToUtf8(oem.GetManualFolder(&lang)), row.expected);
    // IS_ONLINE_MANUAL is 0 by default, so the location is the local folder.
    EXPECT_EQ(ov::test::ToUtf8(oem.GetManualLocation(&lang)), row.expected);
  }
}

TEST_F(OEMInfoTest, OnlineManualLocationIsTheAddressUpToItsLastSlash) {
  COEMInfo oem;
  oem.IS_ONLINE_MANUAL = 1;
  // With the online manual no language manager is needed, so null is accepted.
  EXPECT_EQ(oem.GetManualLocation(nullptr), g_strManualUrl);
  oem.MANUAL = _T("https://example.org/help/index.htm");
  // The file name after the last slash is cut off, leaving a base to which a page name can be
  // added.
  EXPECT_EQ(oem.GetManualLocation(nullptr), KString(_T("https://example.org/help/")));
}

TEST_F(OEMInfoTest, LicenceFileFolderOrderBeforeNameOrder) {
  CLangManager lang;
  COEMInfo oem;
  // Makes GetManualFolder settle on the common folder's manual, where this test may create files.
  MakeFolder(Common() + "manual");
  const std::string manual = ov::test::ToUtf8(oem.GetManualFolder(&lang));
  // Files are only added from here on, and each new one must win over those already there. With
  // none present the result is still a path, the first choice, so a caller cannot take it as proof
  // that the file exists.
  EXPECT_EQ(ov::test::ToUtf8(oem.GetLicenceFile(&lang)), manual + "license.htm");  // none exists
  Touch(Common() + "license.htm");
  EXPECT_EQ(ov::test::ToUtf8(oem.GetLicenceFile(&lang)), Common() + "license.htm");
  Touch(manual + "license.txt");
  // license.txt in the manual folder beats license.htm in the common folder: the folder is decided
  // first and the name second.
  EXPECT_EQ(ov::test::ToUtf8(oem.GetLicenceFile(&lang)), manual + "license.txt");
  Touch(manual + "license.htm");
  EXPECT_EQ(ov::test::ToUtf8(oem.GetLicenceFile(&lang)), manual + "license.htm");
}

TEST_F(OEMInfoTest, AdviserUrlsByIndex) {
  COEMInfo oem;
  EXPECT_FALSE(oem.HasAdviserUrl(3));
  EXPECT_TRUE(oem.GetAdviserUrl(3).IsEmpty());
  oem.m_AdviserUrls.Add(_T("https://a.example/1"));
  oem.m_AdviserUrls.Add(_T(""));
  EXPECT_TRUE(oem.HasAdviserUrl(0));
  EXPECT_EQ(oem.GetAdviserUrl(0), KString(_T("https://a.example/1")));
  // An empty address holds its place in the list but counts as none.
  EXPECT_FALSE(oem.HasAdviserUrl(1));
  EXPECT_FALSE(oem.HasAdviserUrl(2));
  // The largest unsigned value would be -1 as a signed index and pass a plain "less than size"
  // test, so it has to be turned down as well.
  EXPECT_FALSE(oem.HasAdviserUrl(0xFFFFFFFFu));
}

TEST_F(OEMInfoTest, RebrandTextReplacesDefaultsInOrderAndServerTitles) {
  COEMInfo oem;
  // While the record still holds the defaults, rebranding must change nothing.
  KString unchanged = KString(_T("Buy at ")) + g_strPurchaseUrl + _T(" from Vorlish");
  KString text = unchanged;
  oem.RebrandText(text);
  EXPECT_EQ(text, unchanged);

  oem.HOME = _T("https://brand.example");
  oem.PURCHASE = _T("https://brand.example/buy");
  oem.MANUAL = _T("https://brand.example/help/");
  oem.COMPANY = _T("Brand Ltd");
  oem.SUPPORT = _T("help@brand.example");
  // If one default address is the start of another, the longer one has to be replaced first, or
  // its tail would be left behind the new value. The text therefore holds the purchase, manual and
  // home addresses together.
  text = KString(_T("Vorlish: ")) + g_strPurchaseUrl + _T(" ") + g_strManualUrl + _T(" ") + g_strHomeUrl + _T(" ") +
         g_strSupportEmail;
  oem.RebrandText(text);
  EXPECT_EQ(text, KString(_T("Brand Ltd: https://brand.example/buy https://brand.example/help/ "
                             "https://brand.example help@brand.example")));

  oem.m_strServerTitle = _T("Online Server");
  oem.m_strFtpServerTitle = _T("FTP Server");
  // The server title is found whatever its case: "online server" matches "Online Server" and
  // becomes the FTP title exactly as that is written.
  text = _T("Send to the online server.");
  oem.RebrandText(text);
  EXPECT_EQ(text, KString(_T("Send to the FTP Server.")));
  // Once set, FTP_SERVER_TITLE is used in place of m_strFtpServerTitle.
  oem.FTP_SERVER_TITLE = _T("Brand Cloud");
  text = _T("Send to the ONLINE SERVER.");
  oem.RebrandText(text);
  EXPECT_EQ(text, KString(_T("Send to the Brand Cloud.")));
}

TEST_F(OEMInfoTest, RebrandLanguageKeepsTitlesAndRebrandsEveryText) {
  ov::test::TempFolder folder;
  folder.Write("t.lng",
               "UTF8=TRUE\r\nBLOCK MessageStrings\r\n1455=Online Server\r\n3500=FTP server\r\n"
               "7=Choose the online server of Vorlish\r\nBLOCK AboutDlg\r\n1198=Version 2.5\r\n");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  COEMInfo oem;
  oem.COMPANY = _T("Brand");
  oem.RebrandLanguage(&lang);
  // Texts 1455 and 3500 supply the two server titles. The record must keep 1455 as it was loaded,
  // because it is the phrase searched for in the other texts.
  EXPECT_EQ(oem.m_strServerTitle, KString(_T("Online Server")));
  // Both replacements meet in text 7: "online server" becomes the title from 3500, "FTP server",
  // and "Vorlish" becomes "Brand".
  EXPECT_EQ(lang.GetMessage(7), KString(_T("Choose the FTP server of Brand")));
}

// A worker reads messages while the window thread loads the language again
// and rebrands its texts: every text it gets is whole, one the manager held,
// and it never reads a text that the reload or the rebranding freed.
TEST_F(OEMInfoTest, AWorkerReadsMessagesWhileTheLanguageIsLoadedAgainAndRebranded) {
  ov::test::TempFolder folder;
  folder.Write("t.lng", "BLOCK MessageStrings\r\n7=Ask Vorlish for help with " + std::string(40, 'x') + "\r\n");
  const KString original = KString(_T("Ask Vorlish for help with ")) + KString(_T('x'), 40);
  const KString rebranded = KString(_T("Ask Brand for help with ")) + KString(_T('x'), 40);
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  COEMInfo oem;
  oem.COMPANY = _T("Brand");
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, wrong{0};
  std::thread worker([&] {
    // Goes on until at least one read is done, so a worker that starts after the window thread has
    // finished still tests something.
    while (!done.load() || reads.load() == 0) {
      const KString text = lang.GetMessage(7);
      // An empty text is allowed because between Clear and Load the manager holds no text 7.
      // Anything else but the two whole texts, such as a mixture of them, counts as wrong.
      if (!text.IsEmpty() && text != original && text != rebranded) ++wrong;
      ++reads;
    }
  });
  for (int i = 0; i < 600; ++i) {
    lang.Clear();
    // EXPECT and not ASSERT: returning from here would destroy a thread that was not joined, which
    // ends the whole program.
    EXPECT_TRUE(lang.Load(folder.Path("t.lng")));
    oem.RebrandLanguage(&lang);
  }
  // Has to come before join, since the worker loops until it sees the flag.
  done = true;
  worker.join();
  EXPECT_EQ(0, wrong.load());
  // The last round ended with a rebranding, so the final text is the rebranded one.
  EXPECT_EQ(lang.GetMessage(7), rebranded);
}

}  // namespace
