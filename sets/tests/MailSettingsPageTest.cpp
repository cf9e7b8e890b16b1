// The mail page: what it stores, when it refuses to be left, the console's
// form, and a test message that cannot be delivered.
#include "sets/MailSettingsPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/ReserveState.h"
#include "gui/tests/ShellTestHome.h"
#include "sets/tests/PageHost.h"
#include "testing/ui/TestHelper.h"

namespace {

// Boxes shown by the page land in m_boxes and m_types instead of on screen. Pages get the address
// of m_config, a fixture member, so it outlives any page a test body makes.
class MailSettingsPageTest : public ov::test::ShellTestHome {
 protected:
  // The hook answers OK at once, so a refusing page cannot stall the test. Text and type are
  // pushed together, so the same index in both vectors means the same box.
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT type) {
      m_boxes.push_back(text);
      m_types.push_back(type);
      return IDOK;
    });
  }
  // The hook captures this fixture, so it is removed before the fixture goes. The console mode is
  // process-wide and is reset here because a failed ASSERT leaves a test body early.
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    CReserveState::SetNetworkAdminMode(FALSE);
    ov::test::ShellTestHome::TearDown();
  }
  // The sender is a combo box, so its text is set directly, while the server and port are typed as
  // a user would.
  static void Fill(CWnd& page, const std::u16string& smtp, const std::u16string& port, const std::u16string& sender) {
    ui::test::TypeText(page, IDC_MAIL_SMTP_SERVER, smtp);
    ui::test::TypeText(page, IDC_MAIL_SMTP_PORT, port);
    page.GetDlgItem(IDC_MAIL_SENDER)->SetWindowText(CString(sender.c_str()));
  }

  CConfigurationInfo m_config;
  std::vector<std::u16string> m_boxes;
  std::vector<UINT> m_types;
};

TEST_F(MailSettingsPageTest, LeavingNeedsCompleteSettingsOnlyWithAnAddress) {
  struct Case {
    const TCHAR* address;
    std::u16string smtp, port, sender;
    bool leaves;
  } cases[] = {
      {_T(""), u"", u"", u"", true},  // no notices: nothing is needed
      {_T("me@example.org"), u"", u"", u"", false},
      {_T("me@example.org"), u"smtp.example.org", u"587", u"", false},
      {_T("me@example.org"), u"smtp.example.org", u"587", u"backup@example.org", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.address) + " " + ov::test::ToUtf8(c.smtp.c_str()) + " " + ov::test::ToUtf8(c.sender.c_str()));
    // A fresh record for each row keeps what the previous row's page stored from satisfying this
    // one. Server and sender are then emptied, so the outcome does not rest on the record's
    // defaults.
    m_config = CConfigurationInfo();
    m_config.m_strMailAddress = c.address;
    m_config.m_SMTPInfo.m_strSMTPServer = _T("");
    m_config.m_SMTPInfo.m_strSender = _T("");
    // Starting from 0 proves that the 5 expected below was written by the page.
    m_config.m_nStorageKind = 0;
    m_boxes.clear();
    // The page is declared before its host, so it is destroyed after it: the host's destructor
    // takes the sheet window down while the page object still exists.
    CMailSettingsPage page(&m_config);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    Fill(page, c.smtp, c.port, c.sender);
    // OnWizardNext answers 0 to let the wizard go on and -1 to stay; OnApply says the same with
    // TRUE and FALSE.
    EXPECT_EQ(page.OnWizardNext(), c.leaves ? 0 : -1);
    EXPECT_EQ(page.OnApply(), c.leaves ? TRUE : FALSE);
    // Both calls above refuse separately, each with its own box, hence two for a row that may not
    // leave.
    EXPECT_EQ(m_boxes.size(), c.leaves ? 0u : 2u);
    // Leaving, or trying to, makes the configuration send by mail.
    EXPECT_EQ(m_config.m_nStorageKind, 5);
  }
}

TEST_F(MailSettingsPageTest, StoresWhatIsTypedAndShowsItAgain) {
  m_config.m_strMailAddress = _T("me@example.org");
  {
    // The inner block destroys the first page and sheet, so the second page below can only show
    // what reached m_config.
    CMailSettingsPage page(&m_config);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    Fill(page, u"smtp.example.org", u"465", u"backup@example.org");
    ui::test::TypeText(page, IDC_MAIL_POP3_SERVER, u"pop.example.org");
    ui::test::TypeText(page, IDC_MAIL_POP3_PORT, u"995");
    ui::test::TypeText(page, IDC_MAIL_POP3_USER, u"alice");
    // The equals sign inside the password checks that it is stored whole, not cut at the sign.
    ui::test::TypeText(page, IDC_MAIL_PASSWORD, u"s3cr=t");
    ui::test::Click(page, IDC_MAIL_OPTION);
    EXPECT_TRUE(page.OnApply());
  }
  const CSMTPMailInfo& mail = m_config.m_SMTPInfo;
  EXPECT_EQ(mail.m_strSMTPServer, KString(_T("smtp.example.org")));
  EXPECT_EQ(mail.m_nSMTPPort, 465);
  EXPECT_EQ(mail.m_strPOP3Server, KString(_T("pop.example.org")));
  EXPECT_EQ(mail.m_nPOP3Port, 995);
  EXPECT_EQ(mail.m_strSender, KString(_T("backup@example.org")));
  EXPECT_EQ(mail.m_strPOP3User, KString(_T("alice")));
  EXPECT_EQ(mail.m_strPassword, KString(_T("s3cr=t")));
  EXPECT_EQ(m_config.m_nMailOption, 1);

  CMailSettingsPage page(&m_config);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  CString text;
  page.GetDlgItemText(IDC_MAIL_SENDER, text);
  EXPECT_EQ(text, CString(_T("backup@example.org")));
  page.GetDlgItemText(IDC_MAIL_POP3_PORT, text);
  EXPECT_EQ(text, CString(_T("995")));
  EXPECT_TRUE(page.IsDlgButtonChecked(IDC_MAIL_OPTION));
}

TEST_F(MailSettingsPageTest, ConsoleOffersTheAddressVariableAndNoTest) {
  // The mode is switched before the page is built, so the page opens in its console form.
  CReserveState::SetNetworkAdminMode(TRUE);
  CMailSettingsPage page(&m_config);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  auto* sender = static_cast<CComboBox*>(page.GetDlgItem(IDC_MAIL_SENDER));
  ASSERT_EQ(sender->GetCount(), 1);
  CString first;
  sender->GetLBText(0, first);
  EXPECT_EQ(first, CString(_T("$(email)")));
  EXPECT_FALSE(page.GetDlgItem(IDC_MAIL_TEST)->IsWindowVisible());
  // SetCurSel sends no selection-change notification, so the page's handler is called by hand. The
  // placeholder has no account behind it, and its text must survive the choice.
  sender->SetCurSel(0);
  page.OnAccountSelected();
  CString text;
  sender->GetWindowText(text);
  EXPECT_EQ(text, CString(_T("$(email)")));
}

TEST_F(MailSettingsPageTest, FailedTestShowsTheEngineReasons) {
  m_config.m_strMailAddress = _T("me@example.org");
  CMailSettingsPage page(&m_config);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  EXPECT_TRUE(page.GetDlgItem(IDC_MAIL_TEST)->IsWindowVisible());
  // Nothing listens on port 1 of the loopback address.
  Fill(page, u"127.0.0.1", u"1", u"backup@example.org");
  ui::test::Click(page, IDC_MAIL_TEST);
  ASSERT_EQ(m_boxes.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix test. The prefix has 37
  // characters, so a size above 40 means at least four more follow it.
  EXPECT_EQ(m_boxes[0].rfind(u"The test message could not be sent:\n\n", 0), 0u) << ov::test::ToUtf8(m_boxes[0].c_str());
  EXPECT_GT(m_boxes[0].size(), 40u);  // the engine's reason follows
  EXPECT_EQ(m_types[0] & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));

  // Without a notice address the test sends nothing.
  m_config.m_strMailAddress = _T("");
  // The address was emptied while the page is open, so the click must go by the current record,
  // not by what was there at opening. The earlier failure box is cleared to let the empty check
  // count.
  m_boxes.clear();
  ui::test::Click(page, IDC_MAIL_TEST);
  EXPECT_TRUE(m_boxes.empty());
}

}  // namespace

namespace {

// The mail programs' accounts fill the page: an address both programs have
// is offered once, and choosing an account fills its servers, ports (25
// and 110 where it names none) and user, never the password.
TEST_F(MailSettingsPageTest, TheMailProgramsAccountsFillThePage) {
  // Paths are relative to the test home. The folders are made first because ofstream creates none,
  // and the temporary stream closes with the statement, so the file is complete before the page
  // reads it.
  auto write = [](const std::string& path, const std::string& text) {
    const std::filesystem::path file = std::string(getenv("OVINDO_HOME")) + "/home/" + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  };
  write(".thunderbird/p.default/prefs.js",
        "user_pref(\"mail.identity.id1.useremail\", \"anna@example.org\");\n"
        "user_pref(\"mail.identity.id1.smtpServer\", \"smtp1\");\n"
        "user_pref(\"mail.smtpserver.smtp1.hostname\", \"smtp.example.org\");\n");
  // TransportUid names the trans.source file below, which supplies the host and port. The capitals
  // in ANNA make this the same address as Thunderbird's only if case is ignored.
  write(".config/evolution/sources/ident.source",
        "[Mail Identity]\nAddress=ANNA@example.org\n\n[Mail Submission]\nTransportUid=trans\n");
  write(".config/evolution/sources/trans.source", "[Mail Transport]\nBackendName=smtp\n\n[Authentication]\nHost=smtp.evo.example\nPort=2525\n");
  // Bob's identity names no transport, so choosing him must give an empty server and the default
  // port.
  write(".config/evolution/sources/other.source", "[Mail Identity]\nAddress=bob@example.org\n");
  m_config.m_SMTPInfo.m_strPassword = _T("kept");
  CMailSettingsPage page(&m_config);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  auto* sender = static_cast<CComboBox*>(page.GetDlgItem(IDC_MAIL_SENDER));
  // Three identities give two entries, and the account paths run parallel to the list, index for
  // index.
  ASSERT_EQ(sender->GetCount(), 2);
  ASSERT_EQ(page.GetAccountPaths().GetSize(), 2);
  const int anna = sender->FindStringExact(-1, _T("anna@example.org"));
  ASSERT_GE(anna, 0);
  // Evolution's account names its port: it stands for the address.
  EXPECT_NE(page.GetAccountPaths()[anna].Find(_T("ident.source")), -1);
  sender->SetCurSel(anna);
  page.OnAccountSelected();
  auto text = [&page](int id) {
    CString value;
    page.GetDlgItemText(id, value);
    return std::u16string(value.GetString());
  };
  EXPECT_EQ(text(IDC_MAIL_SMTP_SERVER), u"smtp.evo.example");
  EXPECT_EQ(text(IDC_MAIL_SMTP_PORT), u"2525");
  EXPECT_EQ(text(IDC_MAIL_POP3_PORT), u"110");
  EXPECT_EQ(text(IDC_MAIL_PASSWORD), u"kept");
  sender->SetCurSel(sender->FindStringExact(-1, _T("bob@example.org")));
  page.OnAccountSelected();
  // Anna's server and port 2525 must not linger when an account without them is chosen after hers.
  EXPECT_EQ(text(IDC_MAIL_SMTP_SERVER), u"");
  EXPECT_EQ(text(IDC_MAIL_SMTP_PORT), u"25");
}

// Thousands of identities fill the list in one sorted pass: every address
// once whatever its case, in the list's order, each with the path of an
// account of that address at its own index (an account that names its
// port standing for the address, also one of the other program); the
// console's placeholder keeps its place without an account.
TEST_F(MailSettingsPageTest, ManyIdentitiesFillTheListOnceEachWithTheirPaths) {
  constexpr int IDENTITIES = 3000, ADDRESSES = 2900;
  const std::string home = std::string(getenv("OVINDO_HOME")) + "/home/";
  std::filesystem::create_directories(home + ".thunderbird/p.default");
  std::filesystem::create_directories(home + ".config/evolution/sources");
  // Identities past ADDRESSES repeat an address in capitals; the
  // addresses' numbers run backwards, so that their order is not the
  // file's.
  std::map<std::string, std::set<std::string>> idsOf;  // by address in lower case
  {
    // The enclosing block closes this stream, so the whole file is on disk before a page opens.
    std::ofstream prefs(home + ".thunderbird/p.default/prefs.js", std::ios::binary);
    for (int k = 0; k < IDENTITIES; ++k) {
      // Identity 0 gets user2899 and identity 2899 gets user0; identity 2900 wraps round to
      // user2899 again. So user2800 to user2899 have two identities each.
      const int number = ADDRESSES - 1 - k % ADDRESSES;
      std::string address = "user" + std::to_string(number) + "@example.org";
      // The id is filed before the address is capitalised, so both spellings share one key:
      // user2899 holds id0 and id2900.
      idsOf[address].insert("id" + std::to_string(k));
      if (k >= ADDRESSES)
        for (char& c : address) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      prefs << "user_pref(\"mail.identity.id" << k << ".useremail\", \"" << address << "\");\n";
    }
  }
  std::ofstream(home + ".config/evolution/sources/ident.source", std::ios::binary)
      << "[Mail Identity]\nAddress=User7@Example.org\n\n[Mail Submission]\nTransportUid=trans\n";
  std::ofstream(home + ".config/evolution/sources/trans.source", std::ios::binary)
      << "[Mail Transport]\nBackendName=smtp\n\n[Authentication]\nHost=smtp.evo.example\nPort=2525\n";
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console ? "the console" : "a computer");
    CReserveState::SetNetworkAdminMode(console);
    CMailSettingsPage page(&m_config);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    auto* sender = static_cast<CComboBox*>(page.GetDlgItem(IDC_MAIL_SENDER));
    const KStringArray& paths = page.GetAccountPaths();
    // The console's placeholder adds one entry to the 2900 addresses, 2901 in all.
    ASSERT_EQ(ADDRESSES + (console ? 1 : 0), sender->GetCount());
    ASSERT_EQ(sender->GetCount(), paths.GetSize());
    std::string previous;
    int placeholders = 0;
    for (int i = 0; i < sender->GetCount(); ++i) {
      SCOPED_TRACE(i);
      CString text;
      sender->GetLBText(i, text);
      std::string address = ov::test::ToUtf8(KString(text.GetString()));
      for (char& c : address) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // Strictly rising lower-case text proves order and uniqueness in one comparison; the empty
      // start value is below any entry. The order is by character, so user10@ comes before user1@,
      // and the placeholder's dollar sign comes before them all.
      EXPECT_LT(previous, address) << "in order, each once";
      previous = address;
      const std::string path = ov::test::ToUtf8(paths[i]);
      // An empty path marks an entry without an account, which only the console's placeholder may
      // be; the count is checked after the loop.
      if (path.empty()) {
        ++placeholders;
        continue;
      }
      // Evolution's account names port 2525 while the Thunderbird identity has no server, so its
      // path wins here and carries no identity id to look up.
      if (address == "user7@example.org") {
        EXPECT_NE(std::string::npos, path.find("ident.source")) << path;
        continue;
      }
      // A Thunderbird path ends in a hash sign and the identity's id. Where two identities share
      // an address, either id is accepted.
      const size_t hash = path.rfind('#');
      ASSERT_NE(std::string::npos, hash) << path;
      EXPECT_EQ(1u, idsOf[address].count(path.substr(hash + 1))) << path;
    }
    EXPECT_EQ(console ? 1 : 0, placeholders);
  }
}

}  // namespace
