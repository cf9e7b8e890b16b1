// The mail programs' accounts offered for filling in the program's mail
// account: Thunderbird's identities from the prefs.js of its profiles and
// Evolution's mail identities from its account sources, in a home of the
// test's own.
#include "engine/base/MailProgramAccounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace {

// Lays out the settings of the mail programs in the test's home. The tests write one or both
// installations, ask List for the accounts and hand the Path of an entry to ReadAccount, so the
// two calls are checked as the pair they form.
class MailProgramAccountsTest : public ov::test::TestHome {
 protected:
  void Write(const std::string& path, const std::string& text) {
    const std::filesystem::path file = Home("home/" + path);
    // An ofstream creates no folders and would fail here without a message, so the parents have to
    // exist first.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  void WriteThunderbird() {
    // The entries refer to each other by key. Identity id1 names smtp1 itself and gets its
    // incoming server through account1, which lists id1 and names server1. Identity id2 names no
    // SMTP server, so it falls back to mail.smtp.defaultserver, which is smtp2, and account2 leads
    // it to an IMAP server.
    Write(".thunderbird/x1.default/prefs.js",
          "// Mozilla User Preferences\n"
          "user_pref(\"mail.account.account1.identities\", \"id1\");\n"
          "user_pref(\"mail.account.account1.server\", \"server1\");\n"
          "user_pref(\"mail.account.account2.identities\", \"id2,id3\");\n"
          "user_pref(\"mail.account.account2.server\", \"server2\");\n"
          "user_pref(\"mail.identity.id1.useremail\", \"anna@example.org\");\n"
          "user_pref(\"mail.identity.id1.smtpServer\", \"smtp1\");\n"
          "user_pref(\"mail.identity.id2.useremail\", \"work@example.com\");\n"
          "user_pref(\"mail.identity.id3.fullName\", \"no address\");\n"
          "user_pref(\"mail.server.server1.hostname\", \"pop.example.org\");\n"
          "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
          "user_pref(\"mail.server.server1.userName\", \"anna\");\n"
          "user_pref(\"mail.server.server1.port\", 995);\n"
          "user_pref(\"mail.server.server2.hostname\", \"imap.example.com\");\n"
          "user_pref(\"mail.server.server2.type\", \"imap\");\n"
          "user_pref(\"mail.smtp.defaultserver\", \"smtp2\");\n"
          "user_pref(\"mail.smtpserver.smtp1.hostname\", \"smtp.example.org\");\n"
          "user_pref(\"mail.smtpserver.smtp1.port\", 587);\n"
          "user_pref(\"mail.smtpserver.smtp2.hostname\", \"mail.example.com\");\n");
  }
  void WriteEvolution() {
    const std::string sources = ".config/evolution/sources/";
    // Sources are tied together by file name without the ending: IdentityUid=ident means
    // ident.source. The link points from the account to the identity, so a reader that starts at
    // the identity has to search for the account that names it.
    Write(sources + "acct.source",
          "[Data Source]\nDisplayName=Home\n\n[Mail Account]\nBackendName=pop\nIdentityUid=ident\n\n"
          "[Authentication]\nHost=pop.home.example\nPort=110\nUser=bob\n");
    // The identity in turn names its transport, trans.source, where the SMTP server stands.
    Write(sources + "ident.source",
          "[Data Source]\nDisplayName=bob@home.example\nParent=acct\n\n[Mail Identity]\nAddress=bob@home.example\n\n"
          "[Mail Submission]\nTransportUid=trans\n");
    // No Port is given, so the reader has to supply 25.
    Write(sources + "trans.source",
          "[Data Source]\nDisplayName=bob@home.example\n\n[Mail Transport]\nBackendName=smtp\n\n"
          "[Authentication]\nHost=smtp.home.example\nUser=bob\n");
    // A source that has nothing to do with mail must not turn up in the list.
    Write(sources + "calendar.source", "[Data Source]\nDisplayName=Birthdays\n\n[Calendar]\nBackendName=contacts\n");
  }
};

TEST_F(MailProgramAccountsTest, EachProgramsSendingAccountsAreListed) {
  // Asked before anything is written: missing settings folders give an empty list, not a failure.
  EXPECT_TRUE(CMailProgramAccounts::List(CMailProgramAccounts::THUNDERBIRD).empty()) << "no mail program yet";
  WriteThunderbird();
  WriteEvolution();
  const auto thunderbird = CMailProgramAccounts::List(CMailProgramAccounts::THUNDERBIRD);
  // Three identities are written, but id3 has no useremail and is left out.
  ASSERT_EQ(thunderbird.size(), 2u);
  EXPECT_EQ(thunderbird[0].Address, KString(_T("anna@example.org")));
  // The first account has a port both at its SMTP and at its incoming server, the second at
  // neither, so the flag must differ.
  EXPECT_TRUE(thunderbird[0].HasPort);
  EXPECT_EQ(thunderbird[1].Address, KString(_T("work@example.com")));
  EXPECT_FALSE(thunderbird[1].HasPort);
  const auto evolution = CMailProgramAccounts::List(CMailProgramAccounts::EVOLUTION);
  ASSERT_EQ(evolution.size(), 1u);
  EXPECT_EQ(evolution[0].Address, KString(_T("bob@home.example")));
  // A program name that List does not know gives an empty list.
  EXPECT_TRUE(CMailProgramAccounts::List(_T("outlook")).empty());
}

TEST_F(MailProgramAccountsTest, AnAccountReadsAsTheProgramsMailAccount) {
  WriteThunderbird();
  WriteEvolution();
  const auto thunderbird = CMailProgramAccounts::List(CMailProgramAccounts::THUNDERBIRD);
  const auto evolution = CMailProgramAccounts::List(CMailProgramAccounts::EVOLUTION);
  ASSERT_EQ(thunderbird.size(), 2u);
  ASSERT_EQ(evolution.size(), 1u);
  // Each row pairs a path from List with the values ReadAccount must deliver. Where the settings
  // name no port, the usual 25 and 110 are expected.
  const struct {
    const char* name;
    KString path;
    const TCHAR *sender, *smtp;
    int smtpPort;
    const TCHAR *pop3;
    int pop3Port;
    const TCHAR* user;
  } rows[] = {
      {"a POP account", thunderbird[0].Path, _T("anna@example.org"), _T("smtp.example.org"), 587, _T("pop.example.org"),
       995, _T("anna")},
      // The default SMTP server without a port; an IMAP account gives no
      // POP3 server.
      {"the default server", thunderbird[1].Path, _T("work@example.com"), _T("mail.example.com"), 25, _T(""), 110, _T("")},
      {"Evolution", evolution[0].Path, _T("bob@home.example"), _T("smtp.home.example"), 25, _T("pop.home.example"), 110,
       _T("bob")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new object for each row, so that a value left from the row before cannot pass for one just
    // read.
    CSMTPMailInfo info;
    ASSERT_TRUE(CMailProgramAccounts::ReadAccount(row.path, info));
    EXPECT_EQ(info.m_strSender, KString(row.sender));
    EXPECT_EQ(info.m_strSMTPServer, KString(row.smtp));
    EXPECT_EQ(info.m_nSMTPPort, row.smtpPort);
    EXPECT_EQ(info.m_strPOP3Server, KString(row.pop3));
    EXPECT_EQ(info.m_nPOP3Port, row.pop3Port);
    EXPECT_EQ(info.m_strPOP3User, KString(row.user));
  }
  // Paths that name no account.
  for (const TCHAR* path : {_T(""), _T("/nowhere/prefs.js#id1"), _T("/etc/passwd"), _T("/nowhere/x.source")}) {
    // The paths differ in kind: an empty one, a missing profile with an identity after '#', a file
    // that exists but belongs to no mail program, and a missing source.
    CSMTPMailInfo info;
    EXPECT_FALSE(CMailProgramAccounts::ReadAccount(path, info)) << ov::test::ToUtf8(path);
  }
}

// Files of the mail programs that are not what they should be: one whose
// reading fails, a pipe, a folder, one too large. None ends the program or
// keeps it waiting; each gives no account, and the readable profile beside
// them still gives its own.
TEST_F(MailProgramAccountsTest, HostileSettingsFilesGiveNoAccountAndEndTheReading) {
  // The bad profiles are placed beside x1.default, the good one, so a single List call meets them
  // all.
  const std::string profiles = Home("home/.thunderbird/");
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } rows[] = {
      // A regular file whose reading fails (EIO at its start).
      {"failing", [](const std::string& file) { std::filesystem::create_symlink("/proc/self/mem", file); }},
      {"pipe", [](const std::string& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"folder", [](const std::string& file) { std::filesystem::create_directories(file); }},
      {"oversized",
       [](const std::string& file) {
         std::ofstream out(file, std::ios::binary);
         const std::string line = "user_pref(\"mail.identity.big.useremail\", \"big@example.org\");\n";
         // The loop ends only after more than 4 << 20 = 4,194,304 bytes. Each line is a valid
         // identity, so it is the size alone that keeps "big" from being found.
         for (size_t written = 0; written <= (size_t(4) << 20); written += line.size()) out << line;
       }},
  };
  WriteThunderbird();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = profiles + row.name + ".default";
    // The profile folder has to exist before make runs, since a link, a pipe or a stream does not
    // create the folders above it.
    std::filesystem::create_directories(folder);
    row.make(folder + "/prefs.js");
    CSMTPMailInfo info;
    // The identity "big" stands in the oversized file and id1 only in the good profile. Both must
    // be refused, which also shows that ReadAccount does not turn to another profile for an
    // identity.
    EXPECT_FALSE(CMailProgramAccounts::ReadAccount(ov::test::FromUtf8(folder + "/prefs.js#big"), info));
    EXPECT_FALSE(CMailProgramAccounts::ReadAccount(ov::test::FromUtf8(folder + "/prefs.js#id1"), info));
  }
  const auto thunderbird = CMailProgramAccounts::List(CMailProgramAccounts::THUNDERBIRD);
  ASSERT_EQ(thunderbird.size(), 2u);
  EXPECT_EQ(thunderbird[0].Address, KString(_T("anna@example.org")));
  EXPECT_EQ(thunderbird[1].Address, KString(_T("work@example.com")));

  // An Evolution source that is a pipe, or fails to read, is passed over.
  const std::string sources = Home("home/.config/evolution/sources/");
  WriteEvolution();
  // Opening a pipe that has no writer normally waits for one, so a reader that simply opened each
  // source would hang here instead of failing.
  ASSERT_EQ(mkfifo((sources + "pipe.source").c_str(), 0600), 0);
  std::filesystem::create_symlink("/proc/self/mem", sources + "failing.source");
  const auto evolution = CMailProgramAccounts::List(CMailProgramAccounts::EVOLUTION);
  // The good identity is still listed, so the reading went on past the two bad sources.
  ASSERT_EQ(evolution.size(), 1u);
  EXPECT_EQ(evolution[0].Address, KString(_T("bob@home.example")));
  CSMTPMailInfo info;
  EXPECT_FALSE(CMailProgramAccounts::ReadAccount(ov::test::FromUtf8(sources + "pipe.source"), info));
}

// A profile of many identities and an Evolution of many sources are read
// whole, each file once: every identity comes with its own account.
TEST_F(MailProgramAccountsTest, ManyIdentitiesAndSourcesAreAllListedWithTheirAccounts) {
  constexpr int kIdentities = 20000;
  std::string prefs;
  // Each identity takes three lines of at most 166 bytes together, so 20,000 of them make about
  // 3.3 million bytes and stay below the size refused in the test above. Searching all accounts
  // anew for each identity would mean up to 20,000 * 20,000 = 400 million steps.
  for (int i = 0; i < kIdentities; ++i) {
    const std::string n = std::to_string(i);
    prefs += "user_pref(\"mail.identity.i" + n + ".useremail\", \"u" + n + "@x.example\");\n";
    prefs += "user_pref(\"mail.account.a" + n + ".identities\", \"i" + n + "\");\n";
    prefs += "user_pref(\"mail.account.a" + n + ".server\", \"s\");\n";
  }
  prefs += "user_pref(\"mail.server.s.type\", \"pop3\");\nuser_pref(\"mail.server.s.hostname\", \"pop.x.example\");\n";
  // Guards the test itself: a larger file would be refused for its size and the count below would
  // fail for the wrong reason.
  ASSERT_LT(prefs.size(), size_t(4) << 20);
  Write(".thunderbird/many.default/prefs.js", prefs);
  const auto thunderbird = CMailProgramAccounts::List(CMailProgramAccounts::THUNDERBIRD);
  ASSERT_EQ(thunderbird.size(), size_t(kIdentities));
  CSMTPMailInfo info;
  // The server name is reached only by way of the account that lists this identity and the server
  // "s" that all accounts share.
  ASSERT_TRUE(CMailProgramAccounts::ReadAccount(thunderbird.back().Path, info));
  EXPECT_EQ(info.m_strPOP3Server, KString(_T("pop.x.example")));

  constexpr int kSources = 3000;
  const std::string sources = ".config/evolution/sources/";
  for (int i = 0; i < kSources; ++i) {
    const std::string n = std::to_string(i);
    // Identity and account are separate files, so the folder gets 6,000 sources, of which only the
    // 3,000 identities may be listed.
    Write(sources + "id" + n + ".source", "[Mail Identity]\nAddress=e" + n + "@x.example\n");
    Write(sources + "ac" + n + ".source",
          "[Mail Account]\nBackendName=pop\nIdentityUid=id" + n + "\n[Authentication]\nHost=pop" + n + ".example\n");
  }
  const auto evolution = CMailProgramAccounts::List(CMailProgramAccounts::EVOLUTION);
  ASSERT_EQ(evolution.size(), size_t(kSources));
  for (const auto& account : {evolution.front(), evolution.back()}) {
    SCOPED_TRACE(ov::test::ToUtf8(account.Path));
    ASSERT_TRUE(CMailProgramAccounts::ReadAccount(account.Path, info));
    const std::string path = ov::test::ToUtf8(account.Path);
    // Cuts the number out of the path: 3 skips "/id" and 7 is the length of ".source", so a path
    // ending in /id42.source gives 42. Reading it from the path keeps the test free of any
    // assumption about the order of the list.
    const std::string n = path.substr(path.rfind("/id") + 3, path.size() - path.rfind("/id") - 3 - 7);
    // Address and server carry the same number, so an identity joined with the account of another
    // one would show.
    EXPECT_EQ(info.m_strSender, ov::test::FromUtf8("e" + n + "@x.example"));
    EXPECT_EQ(info.m_strPOP3Server, ov::test::FromUtf8("pop" + n + ".example"));
  }
}

}  // namespace
