// Mail to one recipient through the configuration's account, against a
// real SMTP server on loopback: what arrives (with and without an
// attachment), and what is refused before anything is sent.
#include "gui/SendMailMessage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/ReserveState.h"
#include "testing/ServerTestSupport.h"
#include "testing/StorageTestSupport.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/RequiredInCI.h"

namespace {

// Sends mail through SendMailMessage to a real SMTP server on loopback and checks what the server
// wrote to disk. SetUp starts the server with the scratch folder's "mail" as its store and points
// the account in the global CReserveState::confInfo at it. The server numbers messages from 1, and
// the tests read the parts back by file name, such as "1.subject" or "2.part1". Tests change the
// account in the global configuration itself, and TearDown puts the kept copy back.
class SendMailMessageTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    if (!servertest::HavePythonModule("aiosmtpd")) OV_SKIP_UNLESS_CI() << "aiosmtpd is not installed";
    ASSERT_TRUE(m_server.Start(m_scratch.Native(""), m_scratch.Native("mail")));
    // Copied before the first change: `account` below is a reference into the global
    // configuration, so writing to it changes what SendMailMessage reads.
    m_kept = CReserveState::confInfo;
    CSMTPMailInfo& account = CReserveState::confInfo.m_SMTPInfo;
    account = CSMTPMailInfo();
    account.m_strSMTPServer = _T("127.0.0.1");
    account.m_nSMTPPort = m_server.Port();
    account.m_strSender = _T("backup@example.org");
    // The configuration's own address must never stand in for the recipient.
    CReserveState::confInfo.m_strMailAddress = _T("owner@example.org");
  }
  void TearDown() override {
    CReserveState::confInfo = m_kept;
    ov::test::TestHome::TearDown();
  }
  std::string Mail(const std::string& name) { return storagetest::ReadAll(m_scratch.Native("mail/") + name); }
  bool Arrived(int number) { return std::filesystem::exists(m_scratch.Native("mail/" + std::to_string(number) + ".eml")); }

  ov::test::TempFolder m_scratch;
  servertest::CSmtpServer m_server;
  CConfigurationInfo m_kept;
};

TEST_F(SendMailMessageTest, AMessageArrivesWithOrWithoutItsAttachment) {
  // The tail holds CR LF . CR LF, which ends a message in SMTP when sent unencoded, and a NUL. The
  // length 6 is given because the literal starts with that NUL and would otherwise count as empty.
  const std::string package = storagetest::Pattern(5000, 3) + std::string("\0\r\n.\r\n", 6);
  m_scratch.Write("support.sdt", package);
  KStringArray errors;
  ASSERT_EQ(1, SendMailMessage(_T("support@example.org"), _T("Support request \u00e9"), _T("Line one.\nLine two."),
                               m_scratch.Path("support.sdt"), 1, &errors));
  EXPECT_EQ(0, errors.GetSize());
  EXPECT_EQ("support@example.org", Mail("1.rcpt"));
  EXPECT_EQ("Support request \xc3\xa9", Mail("1.subject"));
  // The lone LF arrives as CR LF: 9 + 2 + 9 = 20 characters. What follows them is not compared.
  EXPECT_EQ("Line one.\r\nLine two.", Mail("1.part1").substr(0, 20));
  EXPECT_EQ("support.sdt", Mail("1.part2.name"));
  EXPECT_EQ(package, Mail("1.part2"));

  // Null and an empty path both mean "no attachment", and the error list may be null too. The cast
  // is needed because a braced list must have one element type.
  for (const TCHAR* none : {static_cast<const TCHAR*>(nullptr), _T("")}) {
    ASSERT_EQ(1, SendMailMessage(_T("support@example.org"), _T("Log"), _T("Errors\r\n  bad\r\n"), none, 1, nullptr));
  }
  EXPECT_EQ("Log", Mail("2.subject"));
  // Line ends that are already CR LF are not doubled, and the indentation stays.
  EXPECT_EQ("Errors\r\n  bad\r\n", Mail("2.part1"));
  EXPECT_EQ("", Mail("2.part2"));
  EXPECT_TRUE(Arrived(3));
}

TEST_F(SendMailMessageTest, NothingIsSentWithoutARecipientOrAnAccount) {
  const struct {
    const char* name;
    const TCHAR* recipient;
    const TCHAR* server;  // of the account
    const TCHAR* attachment;
    const TCHAR* reason;
  } rows[] = {
      {"no recipient", _T(""), _T("127.0.0.1"), nullptr, _T("Not a mail address")},
      {"a recipient that is no address", _T("support"), _T("127.0.0.1"), nullptr, _T("Not a mail address")},
      {"two addresses in one", _T("a@example.org b@example.org"), _T("127.0.0.1"), nullptr,
       _T("Not a mail address")},
      {"no server in the account", _T("support@example.org"), _T(""), nullptr, _T("not complete")},
      {"an attachment that is not there", _T("support@example.org"), _T("127.0.0.1"), _T("/no/such/file"),
       _T("attachment is not there")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The port and sender stay valid in every row, so each refusal comes from the row's own fault.
    CReserveState::confInfo.m_SMTPInfo.m_strSMTPServer = row.server;
    KStringArray errors;
    EXPECT_EQ(0, SendMailMessage(row.recipient, _T("s"), _T("b"), row.attachment, 1, &errors));
    ASSERT_EQ(1, errors.GetSize());
    EXPECT_NE(-1, errors[0].Find(row.reason)) << ov::test::ToUtf8(errors[0]);
  }
  // Numbering starts at 1, so a message that slipped out of any row would show up here.
  EXPECT_FALSE(Arrived(1));
}

TEST_F(SendMailMessageTest, AServerThatIsGoneFailsWithItsReason) {
  // The account keeps the port the server had, so the address is complete but nobody answers
  // there.
  m_server.Stop();
  KStringArray errors;
  EXPECT_EQ(0, SendMailMessage(_T("support@example.org"), _T("s"), _T("b"), nullptr, 1, &errors));
  ASSERT_EQ(1, errors.GetSize());
  EXPECT_NE(-1, errors[0].Find(_T("The mail cannot be sent through 127.0.0.1")));
}

}  // namespace
