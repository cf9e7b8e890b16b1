// The two ways to support: the suggestion handed to the user's mail program
// (a recording stand-in, the mailto handler of the desktop's lists in the
// staged home, notes the exact address), or named in a message
// when there is none; and the support request, which opens the branding's
// own page (through a recording stand-in for the desktop's opener, first on
// PATH) or mails the package through a real SMTP server on loopback.
#include "storage/SupportPageDlg.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/base/ReserveState.h"
#include "engine/base/WindowsOSVersion.h"
#include "platform/win32/KnownFolders.h"
#include "testing/ServerTestSupport.h"
#include "gui/LogoPropertySheet.h"
#include "storage/tests/SupportTestSupport.h"
#include "util/FileUtil.h"

namespace {

namespace fs = std::filesystem;

class SupportPageDlgTest : public supporttest::SupportFixture {
 protected:
  void SetUp() override {
    supporttest::SupportFixture::SetUp();
    // The desktop's opener: notes its arguments, one a line, and takes its
    // file's name only when they are all written.
    const std::string opened = m_scratch.Native("opened");
    m_scratch.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + ".part' && mv '" + opened +
                                        ".part' '" + opened + "'\n");
    chmod(m_scratch.Native("bin/xdg-open").c_str(), 0700);
    const char* path = getenv("PATH");
    m_strPath = path ? path : "";
    setenv("PATH", (m_scratch.Native("bin") + ":" + m_strPath).c_str(), 1);
    // The user's mail program: its desktop entry in the staged home's
    // data, the default for mailto: links in its configuration.
    const std::string mailed = m_scratch.Native("mailed");
    m_scratch.Write("mailer/compose", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + mailed + ".part' && mv '" + mailed +
                                          ".part' '" + mailed + "'\n");
    chmod(m_scratch.Native("mailer/compose").c_str(), 0700);
    std::string data;
    ASSERT_EQ(S_OK, GetSpecialFolder(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_DONT_VERIFY, data));
    m_strMailerEntry = data + "/applications/test-mailer.desktop";
    m_strAssociations = UserConfigFolder() + "/mimeapps.list";
    WriteFile(m_strMailerEntry, "[Desktop Entry]\nType=Application\nName=Mailer\nExec=\"" +
                                    m_scratch.Native("mailer/compose") +
                                    "\" --compose %u\nMimeType=x-scheme-handler/mailto;\n");
    WriteFile(m_strAssociations, "[Default Applications]\nx-scheme-handler/mailto=test-mailer.desktop;\n");
    m_oem.SUPPORT = u"support@example.org";
    m_kept = CReserveState::confInfo;
  }
  void TearDown() override {
    setenv("PATH", m_strPath.c_str(), 1);
    CReserveState::confInfo = m_kept;
    m_oem.SetProgramName(m_oem.PROGNAME);
    supporttest::SupportFixture::TearDown();
  }
  // The address the opener was given (waited for), or "" when it was not
  // started within the deadline; "mailed": the mail program's arguments.
  std::string Opened(const char* file = "opened") {
    const std::string path = m_scratch.Native(file);
    if (!ui::PumpMessagesUntil([&] { return access(path.c_str(), F_OK) == 0; }, 20000)) return std::string();
    std::string text = storagetest::ReadAll(path);
    unlink(path.c_str());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Decoded by Python's own reader of addresses.
  static std::string Unquote(const std::string& text) {
    FILE* pipe = popen(("/usr/bin/python3 -c 'import sys, urllib.parse; "
                        "sys.stdout.write(urllib.parse.unquote(sys.argv[1]))' '" + text + "'").c_str(), "r");
    std::string out;
    char buffer[256];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pipe) pclose(pipe);
    return out;
  }
  bool StartMailServer() {
    if (!servertest::HavePythonModule("aiosmtpd")) return false;
    if (!m_smtp.Start(m_scratch.Native(""), m_scratch.Native("mail"))) return false;
    CSMTPMailInfo& account = CReserveState::confInfo.m_SMTPInfo;
    account.m_strSMTPServer = u"127.0.0.1";
    account.m_nSMTPPort = m_smtp.Port();
    account.m_strSender = u"backup@example.org";
    return true;
  }
  std::string Mail(const std::string& name) { return storagetest::ReadAll(m_scratch.Native("mail/") + name); }
  int MailCount() {
    int count = 0;
    while (m_scratch.Exists("mail/" + std::to_string(count + 1) + ".eml")) ++count;
    return count;
  }

  std::string m_strPath;
  static void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  std::string m_strMailerEntry, m_strAssociations;
  CConfigurationInfo m_kept;
  servertest::CSmtpServer m_smtp;
};

TEST_F(SupportPageDlgTest, TheSuggestionOpensAMailWithEveryTextEncoded) {
  ASSERT_EQ(KString(u"0.1.0"), m_lang.GetVersionText());
  const std::string rest = "?subject=Suggestions%20for%20Ovindo%200.1.0&body=Please%20write%20your%20suggestion%20here.";
  const struct {
    const char16_t* support;
    std::string address;
  } rows[] = {
      {u"support@example.org", "mailto:support@example.org" + rest},
      // What would add recipients or fields stays inside the one address.
      {u"help desk+ovindo@example.org?cc=boss@example.org&body=x",
       "mailto:help%20desk%2Bovindo@example.org%3Fcc%3Dboss@example.org%26body%3Dx" + rest},
      {u"h\u00e9lp@example.org", "mailto:h%C3%A9lp@example.org" + rest},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    m_oem.SUPPORT = row.support;
    CSupportPageDlg support;
    support.OnSendSuggestion();
    EXPECT_EQ("--compose\n" + row.address, Opened("mailed"));
  }
  EXPECT_EQ("Suggestions for Ovindo 0.1.0", Unquote("Suggestions%20for%20Ovindo%200.1.0"));
  // The desktop's opener is not what starts the mail program.
  EXPECT_FALSE(m_scratch.Exists("opened"));
}

// Without a mail program the suggestion names the address to write to and
// the subject, as they read.
TEST_F(SupportPageDlgTest, WithoutAMailProgramTheSuggestionNamesTheAddress) {
  WriteFile(m_strAssociations, "[Default Applications]\n");
  fs::remove(m_strMailerEntry);
  m_oem.SUPPORT = u"help desk+ovindo@example.org";
  Shown.clear();
  CSupportPageDlg support;
  support.OnSendSuggestion();
  const std::vector<std::u16string>& boxes = Shown;
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(u"No mail program is set up on this computer to write the suggestion. Write it in a mail of your own to "
            u"help desk+ovindo@example.org, with the subject \"Suggestions for Ovindo 0.1.0\".",
            boxes[0]);
  EXPECT_FALSE(m_scratch.Exists("opened"));
  EXPECT_FALSE(m_scratch.Exists("mailed"));
}

TEST_F(SupportPageDlgTest, TheBrandingsOwnSupportPageOpensInsteadOfTheWizard) {
  ASSERT_TRUE(StartMailServer());
  const struct {
    const char16_t* page;
    const char* opened;  // before the system's name
  } rows[] = {
      {u"https://help.example.org/ask", "https://help.example.org/ask?ver=0.1.0&os="},
      {u"https://help.example.org/ask?lang=en", "https://help.example.org/ask?lang=en&ver=0.1.0&os="},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.opened);
    m_oem.CUSTOM_SUPPORT_URL = row.page;
    bool wizard = false;
    ui::SetModalHook([&](HWND window) {
      wizard = true;
      dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window))->PressButton(PSBTN_CANCEL);
    });
    CSupportPageDlg support;
    support.OnSupportRequest();
    ui::SetModalHook(nullptr);
    const std::string opened = Opened();
    ASSERT_EQ(0u, opened.find(row.opened)) << opened;
    const std::string system = opened.substr(strlen(row.opened));
    EXPECT_EQ(std::string::npos, system.find_first_of(" &?#()/"));
    EXPECT_EQ(ov::test::ToUtf8(CWindowsOSVersion::GetString()), Unquote(system));
    EXPECT_FALSE(wizard);
  }
  EXPECT_EQ(0, MailCount());
}

TEST_F(SupportPageDlgTest, TheSupportRequestMailsThePackageAndDeletesIt) {
  ASSERT_TRUE(StartMailServer());
  const std::string system = ov::test::ToUtf8(CWindowsOSVersion::GetString());
  const KString package = GetFNFromSessionBackupHome(_T("support.sdt"), 0);
  const struct {
    const char* name;
    const char16_t* program;
    bool finish, partsOff, serverUp;
    bool attached;         // the mail carries the package
    const char16_t* logo;  // the wizard's
  } rows[] = {
      {"the package goes along", u"Ovindo", true, false, true, true, u"Ovindo"},
      {"nothing chosen: the mail goes alone", u"Ovindo", true, true, true, false, u"Ovindo"},
      {"cancelled: nothing is sent", u"Ovindo", false, false, true, false, u"Ovindo"},
      {"a name of 15 characters is the logo", u"Ovindo Business", true, true, true, false, u"Ovindo Business"},
      {"a longer name leaves no logo", u"Ovindo Business+", true, true, true, false, u""},
      {"the server is gone: a notice that names the package it kept", u"Ovindo", true, false, false, false, u"Ovindo"},
  };
  int mails = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_oem.SetProgramName(row.program);
    if (!row.serverUp) m_smtp.Stop();
    Shown.clear();
    std::u16string logo;
    ui::SetModalHook([&](HWND window) {
      ui::SetModalHook(nullptr);
      auto* sheet = dynamic_cast<CLogoPropertySheet*>(CWnd::FromHandle(window));
      ASSERT_NE(nullptr, sheet);
      logo = sheet->GetLogoText().str();
      if (row.partsOff) {
        ui::test::Click(sheet->GetActivePage()->m_hWnd, IDC_SUPPORT_INCLUDE_SETS);
        ui::test::Click(sheet->GetActivePage()->m_hWnd, IDC_SUPPORT_INCLUDE_REGISTRY);
      }
      sheet->PressButton(row.finish ? PSBTN_FINISH : PSBTN_CANCEL);
    });
    CSupportPageDlg support;
    support.OnSupportRequest();
    ui::SetModalHook(nullptr);
    EXPECT_EQ(std::u16string(row.logo), logo);
    const bool sent = row.finish && row.serverUp;
    const bool kept = row.finish && !row.serverUp && !row.partsOff;
    EXPECT_EQ(kept, IsFileExist(package) != FALSE);
    if (kept) {
      ASSERT_EQ(1u, Shown.size());
      EXPECT_NE(std::u16string::npos, Shown[0].find(u"The support package was kept as " +
                                                    std::u16string(static_cast<const TCHAR*>(package))))
          << ov::test::ToUtf8(Shown[0].c_str());
      RemoveFile(package);
    }
    if (sent) ++mails;
    ASSERT_EQ(mails, MailCount());
    EXPECT_EQ(row.serverUp || !row.finish ? 0u : 1u, Shown.size());
    if (!Shown.empty()) EXPECT_EQ(0u, Shown[0].find(Text(2961))) << ov::test::ToUtf8(Shown[0].c_str());
    if (!sent) continue;
    const std::string n = std::to_string(mails);
    EXPECT_EQ("support@example.org", Mail(n + ".rcpt"));
    const std::string subject = Mail(n + ".subject");
    const std::string expected = "Support request on " + ov::test::ToUtf8(KString(row.program)) + " 0.1.0 (" + system +
                                 "). Scheduler - ";
    EXPECT_TRUE(subject == expected || subject == expected + "W") << subject;
    EXPECT_EQ(0u, Mail(n + ".part1")
                      .find("Please indicate the nature of the problem; providing as much detail as possible."));
    EXPECT_EQ(row.attached ? "support.sdt" : "", Mail(n + ".part2.name"));
    if (!row.attached) continue;
    m_scratch.Write("received.sdt", Mail(n + ".part2"));
    const auto entries = supporttest::Unzip(m_scratch.Native("received.sdt"), m_scratch);
    EXPECT_EQ(7u, entries.size());
    EXPECT_EQ(1u, entries.count("HKEY_CURRENT_USER.ovreg"));
    EXPECT_EQ(std::vector<std::string>{}, SecretsIn(entries));
  }
}

// Where the page is shown, its buttons carry the main menu's words and do
// what the commands do.
TEST_F(SupportPageDlgTest, ThePageOffersBothWays) {
  CPropertySheet sheet(_T("Support"), nullptr);
  CSupportPageDlg page;
  sheet.AddPage(&page);
  std::u16string request, suggestion, label;
  ui::SetModalHook([&](HWND) {
    ui::SetModalHook(nullptr);
    request = ItemText(page.m_hWnd, IDC_SUPPORT_REQUEST);
    suggestion = ItemText(page.m_hWnd, IDC_SUPPORT_SUGGESTION);
    label = ItemText(page.m_hWnd, IDC_SUPPORT_LABEL);
    ui::test::Click(page.m_hWnd, IDC_SUPPORT_SUGGESTION);
    sheet.PressButton(PSBTN_CANCEL);
  });
  sheet.DoModal();
  EXPECT_EQ(u"Ask for &support...", request);
  EXPECT_EQ(u"Send a su&ggestion...", suggestion);
  EXPECT_FALSE(label.empty());
  EXPECT_EQ(0u, Opened("mailed").find("--compose\nmailto:support@example.org?subject=Suggestions"));
}

// The adviser's picture beside the text: neither the label nor a button
// reaches into its shape, and the shape stays on the page.
TEST_F(SupportPageDlgTest, ThePictureStaysClearOfTheTextAndTheButtons) {
  CPropertySheet sheet(_T("Support"), nullptr);
  CSupportPageDlg page;
  sheet.AddPage(&page);
  bool checked = false;
  ui::SetModalHook([&](HWND) {
    ui::SetModalHook(nullptr);
    CWnd* picture = page.GetDlgItem(IDC_SUPPORT_PICTURE);
    ASSERT_NE(picture, nullptr);
    CRgn shape;
    shape.CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(picture->GetWindowRgn(shape), ERROR_REGION);
    CRect box;
    shape.GetRgnBox(&box);
    ASSERT_FALSE(box.IsRectEmpty());
    CRect where;
    picture->GetWindowRect(&where);
    for (const int id : {IDC_SUPPORT_LABEL, IDC_SUPPORT_REQUEST, IDC_SUPPORT_SUGGESTION}) {
      SCOPED_TRACE(id);
      CRect control;
      page.GetDlgItem(id)->GetWindowRect(&control);
      control.OffsetRect(-where.left, -where.top);
      EXPECT_FALSE(shape.RectInRegion(&control));
    }
    CRect client;
    page.GetClientRect(&client);
    page.ClientToScreen(&client);
    box.OffsetRect(where.left, where.top);
    EXPECT_TRUE(client.PtInRect(box.TopLeft()) && client.PtInRect(box.BottomRight() - CSize(1, 1)));
    checked = true;
    sheet.PressButton(PSBTN_CANCEL);
  });
  sheet.DoModal();
  EXPECT_TRUE(checked);
}

}  // namespace
