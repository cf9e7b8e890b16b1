// The HTML main window against a service of the test's own: its pages and
// queries come from a local HTTPS server, its storage is a local FTP server.
// Logging on, the figures put into the pages, the private page copies, the
// page commands (and the links that are refused), and the small rules the
// window reads the service by.
#include "shell/HtmlDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "engine/base/ReserveState.h"
#include "testing/ServerTestSupport.h"
#include "gui/InputDialog.h"
#include "gui/OEMInfo.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/HtmlView.h"
#include "shell/OVShellApp.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "testing/RequiredInCI.h"

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

// The service writes its pages and the limit in UTF-16.
std::string Wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

class HtmlDialogTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    ui::EnsureApplication();
    CReserveState::confInfo = CConfigurationInfo();
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    CHtmlDialog::SetTrustFile(nullptr);
    CReserveState::confInfo = CConfigurationInfo();
    ShellTestHome::TearDown();
  }

  // The service and its storage.
  bool StartService() {
    if (!servertest::HavePythonModule("pyftpdlib")) return false;
    std::string key, certificate;
    if (!servertest::MakeServerCertificate(m_work.Native(""), key, certificate)) return false;
    CHtmlDialog::SetTrustFile(FromUtf8(certificate));
    m_work.Write("service.py", servertest::kWebServiceScript);
    if (!m_service.Start({servertest::PYTHON, m_work.Native("service.py"), m_site.Native(""), certificate, key}))
      return false;
    if (!m_ftp.Start(m_work.Native(""), m_storage.Native(""))) return false;
    // Something of the account's is on the storage already.
    m_storage.Write("earlier/old.bin", std::string(1234, 'x'));

    m_site.Write("login.php", Wide("<html><head><title>Log in</title></head><body>"
                                   "<a href='login.htm?server=TestService&amp;username=backup#LOGIN'>Log in</a>"
                                   "</body></html>"));
    m_site.Write("main.php",
                 Wide("<html><head><title>Account</title></head><body><h2>Your online backup</h2>"
                      "<p>User $(USER)</p><table border=1 cellpadding=4>"
                      "<tr><td>Stored</td><td>$(STORAGE_USED)</td></tr><tr><td>Limit</td><td>$(STORAGE_LIMIT)</td></tr>"
                      "<tr><td>Free</td><td>$(STORAGE_REST)</td></tr></table>"
                      "<p>Used $(DATA_USED) of $(DATA_LIMIT) ($(DATA_PCT) per cent)</p><p>Key [$(KEY_PASSWORD)]</p>"
                      "<p><a href='#INCBACKUP'>Back up now</a> | <a href='#REFRESH'>Refresh</a> | "
                      "<a href='#SETTINGS'>Connection settings</a> | <a href='#QUIT'>Quit</a></p>"
                      "<p><a href=\"../help/index.htm\">Help</a> | <a href='#STATUS'>Status</a></p>"
                      "<script>p.add(\"DOC_TAG\", 1201);p.add(\"MUSIC_TAG\", 1202);</script></body></html>"));
    m_site.Write("info.php", Wide("<html><head><title>Storage</title></head><body><p>Storage page</p></body></html>"));
    m_site.Write("remind.php", Wide("<html><head><title>Remind</title></head><body><p>Remind page</p></body></html>"));
    m_site.Write("groups.php", "Documents=*.txt;*.doc\r\nBroken\r\n=*.x\r\n");
    m_site.Write("limit.php", Wide("1000000"));

    CBackupServiceProviderInfo provider;
    provider.m_strName = _T("TestService");
    provider.m_strServer = _T("127.0.0.1");
    provider.m_nPort = m_ftp.Port();
    m_oem.m_Providers.InsertAfter(new CBackupServiceProviderInfo(provider));

    const std::string base = "https://127.0.0.1:" + std::to_string(m_service.Port()) + "/svc/";
    m_config.nClientWidth = 640;
    m_config.nClientHeight = 420;
    m_config.strLoginPage = FromUtf8(base + "login.php?");
    m_config.strMainPage = FromUtf8(base + "main.php?");
    m_config.strFileGroupsUrl = FromUtf8(base + "groups.php?");
    m_config.strDataLimitUrl = FromUtf8(base + "limit.php?");
    m_config.strStorageInfoPage = FromUtf8(base + "info.php?");
    m_config.strRemindPage = FromUtf8(base + "remind.php?");
    return true;
  }

  std::string Requests() {
    std::ifstream in(m_site.Native("requests.log"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs the window; input dialogs get the account's user name and
  // password, message boxes `m_nAnswer`; `drive` acts on the window.
  void Run(const std::function<void(CHtmlDialog&)>& drive) {
    CHtmlDialog dialog;
    dialog.SetPageConfig(m_config);
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_Shown.push_back(text);
      return m_nAnswer;
    });
    bool driven = false;
    // The hook serves one window; each one it serves puts it back for the
    // windows that open inside.
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (auto* input = dynamic_cast<CInputDialog*>(window)) {
        const char* text = input->m_bPassword ? servertest::CFtpServer::PASSWORD : servertest::CFtpServer::USER;
        ui::test::TypeText(hwnd, IDC_INPUT_VALUE, std::u16string(FromUtf8(text)));
        ui::test::Click(hwnd, IDOK);
      } else if (window == &dialog && !driven) {
        driven = true;
        drive(dialog);
        if (::IsWindow(hwnd)) dialog.EndDialog(IDCANCEL);
      }
    };
    ui::SetModalHook(hook);
    dialog.DoModal();
  }

  static CString PageText(CHtmlDialog& dialog) { return dialog.GetBrowser()->GetPageText(); }
  static bool Shows(CHtmlDialog& dialog, const TCHAR* text) { return PageText(dialog).Find(text) >= 0; }

  CHtmlDialog::CPageConfig m_config;
  ov::test::TempFolder m_work, m_site, m_storage;
  servertest::CChildServer m_service;
  servertest::CFtpServer m_ftp;
  std::vector<std::u16string> m_Shown;
  int m_nAnswer = IDNO;
};

TEST_F(HtmlDialogTest, LogsOnFromTheServicePageAndFillsInTheAccount) {
  if (!StartService()) OV_SKIP_UNLESS_CI() << "needs python3 with pyftpdlib and openssl";
  Run([&](CHtmlDialog& dialog) {
    // The page's configured size is the window's client area, not a band
    // more the size of a caption this desktop draws outside it.
    CRect client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 640);
    EXPECT_EQ(client.Height(), 420);
    ASSERT_TRUE(Shows(dialog, _T("Log in")));
    EXPECT_FALSE(dialog.IsLoggedIn());
    dialog.GetBrowser()->Navigate2(KString(_T("file://")) + dialog.GetShownPageFile() +
                                   _T("?server=TestService&username=backup#LOGIN"));
    ASSERT_TRUE(dialog.IsLoggedIn());
    EXPECT_EQ(CReserveState::confInfo.m_strUserName, KString(_T("backup")));
    EXPECT_EQ(dialog.GetDataUsed(), 1234);
    EXPECT_EQ(dialog.GetDataLimit(), 1000000);
    EXPECT_TRUE(Shows(dialog, _T("User backup"))) << ToUtf8(static_cast<const TCHAR*>(PageText(dialog)));
    EXPECT_TRUE(Shows(dialog, _T("Used 1234 of 1000000 (0 per cent)")));
    // Not even a set password of its own goes into a page.
    EXPECT_TRUE(Shows(dialog, _T("Key []")));
    EXPECT_TRUE(dialog.GetSet().IsNeedSend());

    // The stored page: private, with its parent references made absolute.
    struct stat info {};
    const KString file = dialog.GetShownPageFile();
    ASSERT_EQ(stat(ToUtf8(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const KString folder = file.Left(file.ReverseFind('/'));
    ASSERT_EQ(stat(ToUtf8(folder).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ifstream in(ToUtf8(file));
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("\"https://127.0.0.1:" + std::to_string(m_service.Port()) + "/svc/help/index.htm\""),
              std::string::npos);
    EXPECT_EQ(stored.find("MUSIC_TAG"), std::string::npos);
  });
  EXPECT_NE(Requests().find("/svc/main.php?u=backup"), std::string::npos);
}

TEST_F(HtmlDialogTest, PageCommandsFromATableOfLinks) {
  if (!StartService()) OV_SKIP_UNLESS_CI() << "needs python3 with pyftpdlib and openssl";
  m_config.strReminderPage = m_config.strRemindPage;
  Run([&](CHtmlDialog& dialog) {
    dialog.GetBrowser()->Navigate2(KString(_T("file://")) + dialog.GetShownPageFile() + _T("?server=TestService#LOGIN"));
    ASSERT_TRUE(dialog.IsLoggedIn());
    // A link of the page shown: the page's own address and the anchor.
    auto link = [&dialog](const TCHAR* anchor) {
      return KString(_T("file://")) + dialog.GetShownPageFile() + anchor;
    };
    const struct {
      const char* name;
      const TCHAR* anchor;   // on the page shown
      const TCHAR* address;  // or an address of elsewhere
      const TCHAR* shows;    // text of the page shown afterwards
      bool refused;          // a message says the link was not carried out
    } rows[] = {
        {"storage information", _T("#STORAGE_INFORMATION"), nullptr, _T("Storage page"), false},
        {"back to the account", _T("#quickrefresh"), nullptr, _T("User backup"), false},
        {"reminder page", _T("#REMIND"), nullptr, _T("Remind page"), false},
        {"refresh", _T("#REFRESH"), nullptr, _T("User backup"), false},
        // A page of elsewhere cannot command the window.
        {"command from another address", nullptr, _T("https://elsewhere.example/page#QUIT"), _T("User backup"), true},
        {"command from another file", nullptr, _T("file:///tmp/other.htm#REFRESH"), _T("User backup"), true},
        // Not a command: the page stays as it is.
        {"unknown anchor", _T("#STATUS"), nullptr, _T("User backup"), false},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      m_Shown.clear();
      dialog.GetBrowser()->Navigate2(row.anchor ? link(row.anchor) : KString(row.address));
      EXPECT_TRUE(Shows(dialog, row.shows)) << ToUtf8(static_cast<const TCHAR*>(PageText(dialog)));
      EXPECT_EQ(m_Shown.size(), row.refused ? 1u : 0u);
      EXPECT_TRUE(::IsWindow(dialog.GetSafeHwnd()));
    }
    // "#BACKUP" starts the reminder with the page's period and waits in the
    // notification area; the icon brings the window back.
    dialog.GetBrowser()->Navigate2(link(_T("#BACKUP")));
    EXPECT_EQ(dialog.GetCountdown(), CHtmlDialog::kDefaultReminderPeriod);
    EXPECT_TRUE(dialog.IsIconAdded());
    dialog.SendMessage(CHtmlDialog::kIconCallback, CHtmlDialog::kIconId, WM_LBUTTONDOWN);
    EXPECT_FALSE(dialog.IsIconAdded());
    EXPECT_TRUE(Shows(dialog, _T("User backup")));
    // When the period has passed, the reminder page comes up.
    for (int minute = 0; minute < CHtmlDialog::kDefaultReminderPeriod; ++minute)
      ui::test::FireTimer(dialog.GetSafeHwnd(), CHtmlDialog::kReminderTimer);
    EXPECT_TRUE(Shows(dialog, _T("Remind page"))) << ToUtf8(static_cast<const TCHAR*>(PageText(dialog)));
    // Esc while logged on does not end the window: it waits as an icon.
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(::IsWindow(dialog.GetSafeHwnd()));
    EXPECT_TRUE(dialog.IsIconAdded());
    // Enter does not end the window; "#QUIT" does when the user says yes.
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(::IsWindow(dialog.GetSafeHwnd()));
    m_nAnswer = IDYES;
    dialog.GetBrowser()->Navigate2(link(_T("#QUIT")));
  });
}

TEST_F(HtmlDialogTest, TheUserNameTravelsEncodedInTheAddress) {
  if (!StartService()) OV_SKIP_UNLESS_CI() << "needs python3 with pyftpdlib and openssl";
  // Stored credentials, but no service chosen yet: the login page shows.
  CReserveState::confInfo.m_strUserName = _T("ann b&x=1/é");
  CReserveState::confInfo.m_strPassword = _T("pw");
  ASSERT_TRUE(CReserveState::confInfo.Save());
  Run([&](CHtmlDialog& dialog) { EXPECT_TRUE(Shows(dialog, _T("Log in"))); });
  EXPECT_NE(Requests().find("/svc/login.php?u=ann%20b%26x%3D1%2F%C3%A9\n"), std::string::npos) << Requests();
}

TEST_F(HtmlDialogTest, PagesComeOnlyFromSecureServiceAddresses) {
  const struct {
    const TCHAR* address;
    bool service;
  } rows[] = {{_T("https://svc.example/p/main.php?"), true},
              {_T("HTTPS://svc.example/p/main.php?"), true},
              {_T("http://svc.example/p/main.php?"), false},
              {_T("file:///tmp/main.htm"), false},
              {_T("https://"), false},
              {_T(""), false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.address));
    EXPECT_EQ(CHtmlDialog::IsServiceAddress(row.address) != FALSE, row.service);
  }
}

TEST_F(HtmlDialogTest, PageConfigurationNeedsNineFields) {
  CHtmlDialog::CPageConfig config;
  EXPECT_FALSE(CHtmlDialog::ReadPageConfig(_T("1,2,3,4,5,6,7,8"), config));
  EXPECT_FALSE(CHtmlDialog::ReadPageConfig(_T("1,2,3,4,5,6,7,8,9,10"), config));
  EXPECT_FALSE(CHtmlDialog::ReadPageConfig(_T(""), config));
  ASSERT_TRUE(CHtmlDialog::ReadPageConfig(_T("640,x,l,m,g,d,s,,r"), config));
  EXPECT_EQ(config.nClientWidth, 640);
  EXPECT_EQ(config.nClientHeight, 0);
  EXPECT_EQ(config.strLoginPage, KString(_T("l")));
  EXPECT_EQ(config.strStorageInfoPage, KString(_T("s")));
  EXPECT_TRUE(config.strReminderPage.IsEmpty());
  EXPECT_EQ(config.strRemindPage, KString(_T("r")));
}

TEST_F(HtmlDialogTest, LinkValuesAndCommandsAreReadFromTheAddress) {
  EXPECT_EQ(CHtmlDialog::GetCommand(_T("file:///a/b.htm#REFRESH")), KString(_T("#REFRESH")));
  EXPECT_EQ(CHtmlDialog::GetCommand(_T("file:///a/b.htm#x#LOGIN")), KString(_T("#LOGIN")));
  EXPECT_TRUE(CHtmlDialog::GetCommand(_T("file:///a/b.htm")).IsEmpty());
  const auto values = CHtmlDialog::ParseFormVariables(_T("login.htm?server=Two+Words&username=a%26b&tp=30&=x#LOGIN"));
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(values.at(u"server"), KString(_T("Two Words")));
  EXPECT_EQ(values.at(u"username"), KString(_T("a&b")));
  EXPECT_EQ(values.at(u"tp"), KString(_T("30")));
}

// A command link the user follows in a page runs only when the copy this
// window stored of exactly the page shown has it: a page of the service's
// sites that is not that page cannot borrow a stored page's commands by
// naming it in its link, nor by a name that reads like it.
TEST_F(HtmlDialogTest, ACommandRunsOnlyWhenTheStoredCopyOfThePageShownHasIt) {
  if (!StartService()) OV_SKIP_UNLESS_CI() << "needs python3 with pyftpdlib and openssl";
  m_site.Write("form.php", Wide("<html><body><form action='#LOGIN' method='post'><input name='username'>"
                                "<input type='password' name='password'></form>"
                                "<a href='login.htm?server=One&amp;tp=5#LOGIN'>1</a> "
                                "<a href='login.htm?server=Two#LOGIN'>2</a> <a href='#top'>top</a></body></html>"));
  const std::string svc = "https://127.0.0.1:" + std::to_string(m_service.Port()) + "/svc/";
  Run([&](CHtmlDialog& dialog) {
    ASSERT_TRUE(dialog.ShowPage(m_config.strMainPage));
    const KString mainCopy = dialog.GetShownPageFile();
    ASSERT_TRUE(dialog.ShowPage(FromUtf8(svc + "form.php?")));
    const KString formCopy = dialog.GetShownPageFile();
    using Values = CHtmlDialog::CFormVariables;
    const std::string main = svc + "main.php";
    const std::string form = svc + "form.php";
    const struct {
      const char* name;
      std::string page;  // the page shown
      std::string url;   // what the user followed there
      bool sent;         // a form the user sent
      BOOL found;
      const TCHAR* command;
      Values values;
    } rows[] = {
        {"the service's page as it stands", main + "?u=backup", main + "?u=backup#INCBACKUP", false, TRUE,
         _T("#INCBACKUP"), {}},
        {"its command in any case", main + "?view=2", main + "?view=2#refresh", false, TRUE, _T("#refresh"), {}},
        {"the stored copy itself", ToUtf8(mainCopy), "file://" + ToUtf8(mainCopy) + "#INCBACKUP", false, TRUE,
         _T("#INCBACKUP"), {}},
        {"the stored copy in the web view", "ovpage://stored/main.htm", "ovpage://stored/main.htm#REFRESH", false,
         TRUE, _T("#REFRESH"), {}},
        // Another page of the sites that names the stored page in its link,
        // or is named like it.
        {"another folder's page", svc + "other/main.php", main + "#INCBACKUP", false, FALSE, _T(""), {}},
        {"another folder's page, its own link", svc + "other/main.php", svc + "other/main.php#INCBACKUP", false,
         FALSE, _T(""), {}},
        {"a name that begins like it", svc + "main.login.htm", svc + "main.login.htm#INCBACKUP", false, FALSE,
         _T(""), {}},
        {"a stored name never stored", "ovpage://stored/other.htm", "ovpage://stored/other.htm#REFRESH", false, FALSE,
         _T(""), {}},
        {"another site", "https://elsewhere.example/svc/main.php", "https://elsewhere.example/svc/main.php#REFRESH",
         false, FALSE, _T(""), {}},
        // Commands the copy lacks, anchors that are no command.
        {"a command the copy lacks", main, main + "#STORAGE", false, FALSE, _T(""), {}},
        {"an anchor", main, main + "#STATUS", false, FALSE, _T(""), {}},
        // The copy's link with the values asked for, else its first.
        {"the link's values", form, svc + "login.htm?server=Two#LOGIN", false, TRUE, _T("#LOGIN"),
         {{u"server", _T("Two")}}},
        {"values the copy has not", form, svc + "login.htm?server=Evil#LOGIN", false, TRUE, _T("#LOGIN"),
         {{u"server", _T("One")}, {u"tp", _T("5")}}},
        // A form the user sent runs with what was filled in, when the copy
        // has a form for that command.
        {"the page's form", "ovpage://stored/form.htm", "ovpage://stored/form.htm?username=anna&password=p%26w#LOGIN",
         true, TRUE, _T("#LOGIN"), {{u"username", _T("anna")}, {u"password", _T("p&w")}}},
        {"a form the copy has not", "ovpage://stored/main.htm", "ovpage://stored/main.htm?username=anna#LOGIN", true,
         FALSE, _T(""), {}},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      KString command;
      Values values;
      EXPECT_EQ(dialog.FindStoredCommand(FromUtf8(row.page), FromUtf8(row.url), row.sent, command, values), row.found);
      if (!row.found) continue;
      EXPECT_EQ(command, KString(row.command));
      EXPECT_EQ(values, row.values);
    }
    EXPECT_EQ(dialog.GetStoredCopy(FromUtf8(form + "?u=backup")), formCopy);
    // A page of another address stored under the same name takes the name
    // over: the first address has no copy any more.
    ASSERT_TRUE(dialog.ShowPage(FromUtf8(svc + "other/main.php?")));
    EXPECT_EQ(dialog.GetStoredCopy(FromUtf8(main)), KString());
    EXPECT_EQ(dialog.GetStoredCopy(FromUtf8(svc + "other/main.php")), mainCopy);
  });
}

TEST_F(HtmlDialogTest, FiguresOfThePageAreSafe) {
  // A limit below 100 bytes has no hundredth to divide by.
  const struct {
    int64_t used, limit;
    uint64_t percent;
  } rows[] = {{0, 0, 100}, {5, -1, 100}, {10, 50, 20}, {60, 50, 120}, {250, 1000, 25}, {0, 99, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.used << "/" << row.limit);
    EXPECT_EQ(CHtmlDialog::GetUsedPercent(row.used, row.limit), row.percent);
  }
  EXPECT_EQ(CHtmlDialog::EscapeForPage(_T("<b>\"x\" & 'y'</b>")),
            KString(_T("&#60;b&#62;&#34;x&#34; &#38; &#39;y&#39;&#60;/b&#62;")));
  KString page = _T("<img src=\"../a.png\"><a href=\"x/../b\">");
  CHtmlDialog::RewriteParentReferences(page, _T("https://s/p/"));
  EXPECT_EQ(page, KString(_T("<img src=\"https://s/p/a.png\"><a href=\"x/../b\">")));
}

TEST_F(HtmlDialogTest, VariablesOfAPageAreFilledSafely) {
  struct Probe : CHtmlDialog {
    void SetFigures(int64_t used, int64_t limit, const TCHAR* status, const TCHAR* group) {
      m_nDataUsed = used;
      m_nDataLimit = limit;
      m_strBackupStatus = status;
      m_GroupLines.Add(group);
    }
  } dialog;
  CReserveState::confInfo.m_strUserName = _T("<b>eve</b>");
  // More used than the limit allows: nothing is left, not a negative rest.
  dialog.SetFigures(150, 100, _T("ok & done"), _T("Docs \"x\"|2048|1"));
  dialog.GetSet().m_strPassword = _T("secret");
  KString page = _T("$(USER)|$(KEY_PASSWORD)|$(DATA_REST)|$(STORAGE_REST)|$(DATA_PCT)|$(BACKUP_STATUS)|")
                 _T("p.add(\"DOC_TAG\", 1201);|p.add(\"OTHER_TAG\", 1205);");
  dialog.SubstituteVariables(page);
  EXPECT_EQ(page, KString(_T("&#60;b&#62;eve&#60;/b&#62;||0|0 KB|150|ok &#38; done|")
                          _T("p.add(\"Docs &#34;x&#34; \", 2);\r\n|")));
}

TEST_F(HtmlDialogTest, BackedUpFilesCountInTheirGroups) {
  const std::vector<CHtmlDialog::CStoredFile> files = {
      {_T("/d/a.DOC"), 700}, {_T("/d/b.txt"), 300}, {_T("/d/readme"), 5000}, {_T("/d.x/noext"), 10}};
  const std::vector<CHtmlDialog::CStoredFile> fewOthers = {{_T("/d/a.doc"), 700}, {_T("/d/readme"), 1024}};
  KStringArray lines;
  lines.Add(_T("Documents=*.doc;*.txt"));
  lines.Add(_T("Pictures=*.png"));
  lines.Add(_T("NoExtensions="));
  lines.Add(_T("Broken"));
  const struct {
    const char* name;
    const std::vector<CHtmlDialog::CStoredFile>* files;
    std::vector<const TCHAR*> groups;
  } rows[] = {
      // Extensions match without regard to case; no extension is no group
      // (a dot in a folder name does not make one).
      {"grouped and others", &files, {_T("Documents|1000|2"), _T("Other files|5010|0")}},
      // Ungrouped files of 1024 bytes or less make no line.
      {"few others", &fewOthers, {_T("Documents|700|1")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KStringArray groups;
    CHtmlDialog::CountGroups(lines, *row.files, groups);
    ASSERT_EQ(groups.GetSize(), static_cast<int>(row.groups.size()));
    for (size_t i = 0; i < row.groups.size(); ++i) EXPECT_EQ(groups[static_cast<int>(i)], KString(row.groups[i]));
  }
}

TEST_F(HtmlDialogTest, StartUpOpensTheServiceWindowOnlyWithItsPages) {
  ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
    m_Shown.push_back(text);
    return IDNO;
  });
  const struct {
    const TCHAR* pages;  // the branding's seventh adviser address
    bool opened;         // the window tried the login page
  } rows[] = {
      {_T(""), false},
      {_T("640,480,https://127.0.0.1:1/login.php?"), false},
      // Nothing listens there: the window asks whether to try again (no).
      {_T("640,480,https://127.0.0.1:1/login.php?,https://127.0.0.1:1/main.php?,g,d,s,,r"), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.pages));
    m_Shown.clear();
    m_oem.m_AdviserUrls.RemoveAll();
    for (int i = 0; i < 6; ++i) m_oem.m_AdviserUrls.Add(_T(""));
    m_oem.m_AdviserUrls.Add(row.pages);
    EXPECT_TRUE(COVShellApp::RunBrandedMainWindow(3, nullptr));
    EXPECT_EQ(m_Shown.size(), row.opened ? 1u : 0u);
    if (!m_Shown.empty()) EXPECT_EQ(m_Shown[0], u"The service's page could not be loaded. Try again?");
  }
}

}  // namespace
