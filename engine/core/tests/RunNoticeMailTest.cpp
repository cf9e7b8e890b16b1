// The notice a backup run mails when it ends, received by a real mail
// server (aiosmtpd): whether it goes (an address, notices of failed runs
// only), what it says, and the run's log attached as the controller
// decides; a notice that cannot go is a warning of the run, nothing more.
#include "engine/core/RunNoticeMail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/ProcessMessages.h"
#include "engine/base/ReserveState.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "testing/RequiredInCI.h"
#include "testing/ServerTestSupport.h"
#include "testing/StorageTestSupport.h"
#include "testing/TestHome.h"

namespace {

using servertest::CSmtpServer;

// Answers the questions of how the log goes along.
class CLogsController : public IProcessMessageController {
 public:
  CLogsController(int send, int compressed) : m_nSend(send), m_nCompressed(compressed) {}
  int ProcessMessage(int type, void*) override {
    if (type == PM_SEND_LOGS) return m_nSend;
    if (type == PM_COMPRESSED_LOGS) return m_nCompressed;
    return 1;
  }

 private:
  int m_nSend, m_nCompressed;
};

class RunNoticeMailTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    if (!servertest::HavePythonModule("aiosmtpd")) OV_SKIP_UNLESS_CI() << "aiosmtpd is not installed";
    scratch.Write("src/a.txt", "alpha");
    set.m_strName = _T("Documents");
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    CConfigurationInfo& config = CReserveState::confInfo;
    config.m_SMTPInfo.m_strSMTPServer = _T("127.0.0.1");
    config.m_SMTPInfo.m_strSender = _T("backup@example.org");
  }
  void TearDown() override {
    CReserveState::confInfo = CConfigurationInfo();
    ov::test::TestHome::TearDown();
  }
  bool StartServer() {
    if (!m_server.Start(scratch.Native(""), scratch.Native("mail"))) return false;
    CReserveState::confInfo.m_SMTPInfo.m_nSMTPPort = m_server.Port();
    return true;
  }
  std::string Mail(const std::string& name) { return storagetest::ReadAll(scratch.Native("mail/") + name); }
  bool Arrived(const std::string& name) { return std::filesystem::exists(scratch.Native("mail/") + name); }
  std::string Log() { return storagetest::ReadAll(ov::test::ToUtf8(set.GetLogFileName())); }

  ov::test::TempFolder scratch;
  CSmtpServer m_server;
  CDirInfo set;
};

TEST_F(RunNoticeMailTest, ANoticeGoesWhenTheSettingsAskForIt) {
  ASSERT_TRUE(StartServer());
  const struct {
    const char* name;
    const TCHAR* address;
    int onlyFailed;
    bool failing;  // the run fails: its storage cannot be written
    bool sent;
    const char* subject;
  } rows[] = {
      {"no address: none", _T(""), 0, true, false, nullptr},
      {"every run", _T("owner@example.org"), 0, false, true, "Backup of Documents ended without errors"},
      {"failed runs only, this one did not", _T("owner@example.org"), 1, false, false, nullptr},
      {"failed runs only, this one failed", _T("owner@example.org"), 1, true, true, "Backup of Documents failed"},
  };
  int mails = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CReserveState::confInfo.m_strMailAddress = row.address;
    CReserveState::confInfo.m_nMailOption = row.onlyFailed;
    std::filesystem::remove_all(scratch.Native("store"));
    if (row.failing) scratch.Write("store", "a file where the storage's folder should be");
    CLogsController controller(1, 1);
    const int result = set.RunBackup(CReserveSet::BACKUP_FULL, &controller, 1);
    EXPECT_EQ(row.failing, result == CBackupExecutor::RESULT_FAILED || set.IsProcessHasErrors()) << result;
    if (!row.sent) {
      EXPECT_FALSE(Arrived(std::to_string(mails + 1) + ".eml"));
      continue;
    }
    const std::string mail = std::to_string(++mails);
    ASSERT_TRUE(Arrived(mail + ".eml"));
    EXPECT_EQ("owner@example.org", Mail(mail + ".rcpt"));
    EXPECT_EQ(row.subject, Mail(mail + ".subject"));
    if (row.failing) EXPECT_NE(std::string::npos, Mail(mail + ".part1").find("ERROR: ")) << Mail(mail + ".part1");
    EXPECT_FALSE(Arrived(mail + ".part2")) << "the controller sends no log";
    EXPECT_NE(std::string::npos, Log().find("A notice of the run was mailed to owner@example.org."));
  }
  std::filesystem::remove(scratch.Native("store"));
}

TEST_F(RunNoticeMailTest, TheLogGoesAlongAsTheControllerSays) {
  ASSERT_TRUE(StartServer());
  CReserveState::confInfo.m_strMailAddress = _T("owner@example.org");
  const struct {
    const char* name;
    int compressed;
    const char* attachment;
  } rows[] = {{"as text", 1, "Documents log.txt"}, {"zipped", 2, "Documents log.zip"}};
  // The attachments are made in the temporary folder.
  scratch.MakeFolder("tmp");
  const char* before = getenv("TMPDIR");
  const std::string saved = before ? before : "";
  setenv("TMPDIR", scratch.Native("tmp").c_str(), 1);
  int mails = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CLogsController controller(2, row.compressed);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &controller, 1));
    const std::string mail = std::to_string(++mails);
    ASSERT_TRUE(Arrived(mail + ".eml"));
    EXPECT_EQ(row.attachment, Mail(mail + ".part2.name"));
    const std::string attached = Mail(mail + ".part2");
    if (row.compressed == 1) {
      // The run's own section: it begins with the run, not an earlier one.
      EXPECT_EQ(0u, attached.find("BEGIN\tBackup: Documents")) << attached.substr(0, 80);
      EXPECT_EQ(attached.find("BEGIN", 1), std::string::npos);
    } else {
      EXPECT_EQ(0u, attached.find("PK\x03\x04")) << "a zip archive";
    }
  }
  // Nothing of the attachments is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Native("tmp")));
  if (saved.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(RunNoticeMailTest, ANoticeThatCannotGoIsAWarningOfTheRunOnly) {
  ASSERT_TRUE(StartServer());
  m_server.Stop();
  CReserveState::confInfo.m_strMailAddress = _T("owner@example.org");
  CLogsController controller(2, 2);
  EXPECT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &controller, 1));
  EXPECT_NE(std::string::npos, Log().find("WARNING\tThe notice of the run could not be mailed to owner@example.org:"))
      << Log();
  // An account that is not complete says so the same way.
  CReserveState::confInfo.m_SMTPInfo.m_strSMTPServer.Empty();
  EXPECT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, &controller, 1));
  EXPECT_NE(std::string::npos, Log().find("The mail account is not complete")) << Log();
}

// A notice quotes what the run logged: a password a command before the
// backup gave its program is hidden there as in the log, in the text and in
// the log attached. And a notice goes only over TLS, but to a server on the
// loopback address: one elsewhere (0.0.0.0, which reaches the test's
// server without being a loopback address) that offers no TLS gets none,
// and the log says why.
TEST_F(RunNoticeMailTest, ANoticeCarriesNoPasswordAndGoesBeyondLoopbackOnlyOverTLS) {
  ASSERT_TRUE(StartServer());
  CReserveState::confInfo.m_strMailAddress = _T("owner@example.org");
  set.m_bExternalCommands = 1;
  set.m_ExternalCommands[0].Add(_T("/bin/sh -c \"exit 3\" dump --user=anna --password=hunter2"));
  CLogsController controller(2, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, &controller, 1));
  ASSERT_TRUE(Arrived("1.eml"));
  for (const char* part : {"1.eml", "1.part1", "1.part2"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(std::string::npos, Mail(part).find("hunter2")) << Mail(part);
  }
  EXPECT_NE(std::string::npos, Mail("1.part1").find("--password=[hidden]")) << Mail("1.part1");
  EXPECT_NE(std::string::npos, Mail("1.part2").find("--password=[hidden]")) << Mail("1.part2");
  EXPECT_EQ(std::string::npos, Log().find("hunter2"));

  set.m_ExternalCommands[0].RemoveAll();
  CReserveState::confInfo.m_SMTPInfo.m_strSMTPServer = _T("0.0.0.0");
  EXPECT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &controller, 1));
  EXPECT_FALSE(Arrived("2.eml"));
  EXPECT_NE(std::string::npos,
            Log().find("The notice of the run could not be mailed to owner@example.org: The mail cannot be sent "
                       "through 0.0.0.0: the server offers no TLS, and notices of runs go only over TLS (except to a "
                       "server on this computer's loopback address)"))
      << Log();
}

}  // namespace
