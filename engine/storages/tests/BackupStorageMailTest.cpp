/*
 * Runs the mail storage against a local SMTP server and compares what that server wrote to its
 * folder with what was sent. The fixture prepares a certificate, an account and a storage
 * description; a test then starts the server, which supplies the port, before it opens a storage.
 * Messages go out as a file, as plain text, or through the storage of a temporary set. The
 * loopback test stands apart, as it needs no server and calls one static function.
 */
#include "engine/storages/BackupStorageMail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ReserveState.h"
#include "testing/ServerTestSupport.h"
#include "testing/StorageTestSupport.h"
#include "testing/RequiredInCI.h"
#include "testing/TestText.h"

using servertest::CSmtpServer;

namespace {

class MailStorageTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    if (!servertest::HavePythonModule("aiosmtpd")) OV_SKIP_UNLESS_CI() << "aiosmtpd is not installed";
    ASSERT_TRUE(servertest::MakeServerCertificate(scratch.Native(""), m_key, m_certificate));
    m_Account.m_strSMTPServer = _T("127.0.0.1");
    m_Account.m_strSender = _T("backup@example.org");
    m_Info.m_nStorageType = CBackupStorageInfo::STORAGE_EMAIL;
    m_Info.m_strStoragePath = _T("admin@example.org");
  }
  // Call this before a storage is opened, because the account gets its port from the running
  // server. With `tls` false the server is given neither certificate nor key.
  bool StartServer(bool tls) {
    if (!m_server.Start(scratch.Native(""), scratch.Native("mail"), tls ? m_certificate : "", tls ? m_key : ""))
      return false;
    m_Account.m_nSMTPPort = m_server.Port();
    return true;
  }
  // The server numbers the messages from 1 and splits each into files: "1.rcpt", "1.subject",
  // "1.part1" for the text, "1.part2" for the attachment.
  std::string Mail(const std::string& name) { return storagetest::ReadAll(scratch.Native("mail/") + name); }
  bool Arrived(const std::string& name) { return std::filesystem::exists(scratch.Native("mail/") + name); }

  ov::test::TempFolder scratch;
  CSmtpServer m_server;
  CSMTPMailInfo m_Account;
  CBackupStorageInfo m_Info;
  std::string m_key, m_certificate;
};

// Only a server named by a loopback address (or "localhost") is taken for
// one on this computer; other names are not looked up.
TEST(BackupStorageMailLoopbackTest, OnlyLoopbackAddressesCount) {
  const struct {
    const TCHAR* server;
    bool loopback;
  } rows[] = {{_T("127.0.0.1"), true},     {_T("127.8.9.10"), true},   {_T("::1"), true},
              {_T("[::1]"), true},         {_T("::ffff:127.0.0.1"), true}, {_T("localhost"), true},
              {_T("LocalHost."), true},    {_T("0.0.0.0"), false},     {_T("10.1.2.3"), false},
              {_T("128.0.0.1"), false},    {_T("::"), false},          {_T("smtp.example.org"), false},
              {_T("localhost.example.org"), false}, {_T(""), false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.server));
    EXPECT_EQ(CBackupStorageMail::IsLoopbackServer(row.server), row.loopback);
  }
}

}  // namespace

TEST_F(MailStorageTest, AMessageWithAnAttachmentArrivesWholeOverStartTlsWithALogon) {
  ASSERT_TRUE(StartServer(true));
  m_Account.m_strPOP3User = KString::GetStringFromANSI(CSmtpServer::USER);
  m_Account.m_strPassword = KString::GetStringFromANSI(CSmtpServer::PASSWORD);
  m_Account.m_strServerCertificate = scratch.Path("server.pem");
  // The tail holds what mail transport could damage: a NUL, a byte above 127 and a line with a
  // single dot, which ends a message in SMTP. The length 7 is passed because the NUL would
  // otherwise end the string.
  const std::string attachment = storagetest::Pattern(300000, 5) + std::string("\0\xff\r\n.\r\n", 7);
  scratch.Write("log report.bin", attachment);
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(m_Info, errors, &m_Account));
  ASSERT_TRUE(storage);
  ASSERT_TRUE(storage->SendFile(scratch.Path("log report.bin"), _T("Backup log \u00e9t\u00e9"),
                                _T("The log is attached.\nLine two."), errors))
      << (errors.GetSize() ? std::string(CImmutableANSIString(errors[0], CP_UTF8)) : "");
  EXPECT_EQ("admin@example.org", Mail("1.rcpt"));
  EXPECT_EQ("Backup log \xc3\xa9t\xc3\xa9", Mail("1.subject"));
  // The text was sent with "\n" and arrives with "\r\n". Its 20 + 2 + 9 characters make the 31
  // compared, so a line end added after them does not matter.
  EXPECT_EQ("The log is attached.\r\nLine two.", Mail("1.part1").substr(0, 31));
  EXPECT_EQ("log report.bin", Mail("1.part2.name"));
  EXPECT_EQ(attachment, Mail("1.part2"));
}

TEST_F(MailStorageTest, TheTestMailOfTheSettingsPageArrives) {
  ASSERT_TRUE(StartServer(false));
  // The page copies the configuration's kind (5) and account into a
  // temporary set and asks its storage for SendText.
  CDirInfo temporary;
  temporary.m_nStorageType = CBackupStorageInfo::STORAGE_EMAIL_SETTINGS;
  temporary.m_SMTPInfo = m_Account;
  // No storage path is set here: for this kind the recipient comes from the global configuration,
  // which is emptied again below so that it does not leak into other tests.
  CReserveState::confInfo.m_strMailAddress = _T("owner@example.org");
  KStringArray errors;
  CBackupStorage* storage = temporary.OpenStorage(errors);
  ASSERT_NE(nullptr, storage);
  EXPECT_TRUE(storage->SendText(0, _T("This is a test message."), _T("TEST"), errors));
  temporary.CloseStorage();
  CReserveState::confInfo.m_strMailAddress.Empty();
  EXPECT_EQ("owner@example.org", Mail("1.rcpt"));
  EXPECT_EQ("TEST", Mail("1.subject"));
  EXPECT_EQ("This is a test message.\r\n", Mail("1.part1"));
}

TEST_F(MailStorageTest, APasswordOrARequiredTlsNeverGoesOverAPlainConnection) {
  ASSERT_TRUE(StartServer(false));  // offers no STARTTLS
  struct CRow {
    const char* Name;
    const TCHAR* Password;
    int RequireTLS;
    bool Sent;
  };
  const CRow rows[] = {
      {"no password, TLS not required", _T(""), 0, true},
      {"a password", _T("secret"), 0, false},
      {"TLS required", _T(""), 1, false},
  };
  int sent = 0;
  for (const CRow& row : rows) {
    SCOPED_TRACE(row.Name);
    m_Account.m_strPassword = row.Password;
    m_Account.m_bRequireTLS = row.RequireTLS;
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(m_Info, errors, &m_Account));
    ASSERT_TRUE(storage);
    EXPECT_EQ(row.Sent, storage->SendText(0, _T("body"), _T("subject"), errors) != 0);
    if (row.Sent) ++sent;
    if (!row.Sent) {
      ASSERT_EQ(1, errors.GetSize());
      EXPECT_NE(-1, errors[0].Find(_T("offers no TLS")));
    }
  }
  // One row is sent, so `sent` is 1: "1.eml" must exist and "2.eml" must not. This shows that the
  // refused rows left no message on the server, not just that they returned an error.
  EXPECT_TRUE(Arrived(std::to_string(sent) + ".eml"));
  EXPECT_FALSE(Arrived(std::to_string(sent + 1) + ".eml"));
}
