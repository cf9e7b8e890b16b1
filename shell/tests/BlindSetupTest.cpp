// The blind set-up on a fresh home: registry values, installed databases,
// the network client's task without its password, keys, the log and its
// lines, and files that are missing, damaged or readable by others.
#include "shell/BlindSetup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/base/BackupSettingNames.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/archive/CompressFile.h"
#include "engine/core/DirInfo.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/schedule/WindowsAccountUtil.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "testing/ServerTestSupport.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "storage/NetworkClientServer.h"
#include "util/PasswordHash.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Service.h"
#include "testing/TempFolder.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class BlindSetupTest : public ov::test::ShellTestHome {
 protected:
  // Writes the settings file (private unless said), runs the set-up and
  // returns its log.
  std::string Run(const std::string& lines, mode_t mode = 0600) {
    const std::string file = m_folder.Write("setup.ini", lines);
    ::chmod(file.c_str(), mode);
    BlindSetup(m_folder.Path("setup.ini"));
    return ReadFile(file + ".log");
  }
  static KString UserValue(const TCHAR* name) { return CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(name); }
  static std::string Crontab() {
    CWindowsScheduleAPI scheduler;
    return ReadFile(scheduler.GetTable().GetFile());
  }

  ov::test::TempFolder m_folder;
};

TEST_F(BlindSetupTest, MissingFileChangesNothing) {
  BlindSetup(m_folder.Path("none.ini"));
  EXPECT_FALSE(IsFileExist(m_folder.Path("none.ini.log")));
  EXPECT_TRUE(UserValue(CBackupSettingNames::LANGUAGE_FILE).IsEmpty());
}

TEST_F(BlindSetupTest, ValuesKeysAndLogLines) {
  const std::string log = Run(
      "language_file=GERMAN.lng\n"
      "SET_CU_REG_Colour=blue=green\n"  // the value keeps every '='
      "MAX_LOG_SIZE=500\n"
      "NO_EQUALS_HERE\n"
      "START_NETWORK_CLIENT=1\n"        // only ON switches on
      "BACKUP_SERVER_TITLE=Some Provider\n"
      "BACKUP_SERVER_USER=alice\n"
      "BACKUP_SERVER_PASSWORD=pa=ss\n"
      "SCHEDULE_USERNAME=alice\n");
  EXPECT_EQ(UserValue(CBackupSettingNames::LANGUAGE_FILE), KString(_T("GERMAN.lng")));
  EXPECT_EQ(UserValue(_T("Colour")), KString(_T("blue=green")));
  EXPECT_EQ(UserValue(CBackupSettingNames::MAX_LOG_SIZE_KEY), KString(_T("500")));

  // The header, then the lines of what failed, then two empty lines.
  EXPECT_EQ(log.rfind(std::string(67, '*') + "\r\nOvindo blind install log.\r\n\tComputer Name: ", 0), 0u) << log;
  EXPECT_NE(log.find("\tUsername: "), std::string::npos);
  EXPECT_NE(log.find("\tDate: "), std::string::npos);
  EXPECT_NE(log.find("Cannot find backup server title.\r\n"), std::string::npos);
  // START_NETWORK_CLIENT=1 is off, and the log says so.
  EXPECT_NE(log.find("The network client is not set up: START_NETWORK_CLIENT is \"1\" and "
                     "START_NETWORK_CLIENT_AS_SERVICE is \"\"; only ON switches one on.\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Scheduler"), std::string::npos);      // no SCHEDULE_PASSWORD: not touched
  EXPECT_EQ(log.find("pa=ss"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");

  // A second run replaces the log.
  const std::string again = Run("MAX_LOG_SIZE=600\n");
  EXPECT_EQ(again.find("Cannot find backup server title."), std::string::npos);
}

// The continuous-protection tool's keys act at once: the automatic start
// follows the flag, and the key to start the tool starts it whatever its
// value (the "program" here writes its arguments into a pipe); a tool that
// cannot be started is named in the log.
TEST_F(BlindSetupTest, TheProtectionToolIsStartedAndItsAutomaticStartSet) {
  const KString program = GetCurrentModuleFileName();
  const std::string pipe = m_folder.Native("arguments");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string script = m_folder.Write("ovshell", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + pipe + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  ASSERT_TRUE(SetCurrentModuleFileName(m_folder.Path("ovshell")));
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  auto automatic = [] {
    int enabled = 0;
    KString command;
    CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, command);
    return enabled ? ov::test::ToUtf8(command) : std::string();
  };

  std::string log = Run("CDP_TOOL_AUTOSTARTUP=ON\nCDP_TOOL_RUN=OFF\n");
  EXPECT_EQ(log.find("CDP tool"), std::string::npos) << log;
  EXPECT_EQ(automatic(), script + " /CDPTOOLMIN");
  // A start that went wrong never writes: the wait ends after ten seconds.
  std::string arguments;
  pollfd wait{fd, POLLIN, 0};
  while (poll(&wait, 1, 10000) == 1) {
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    arguments.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  EXPECT_EQ(arguments, "/CDPTOOLMIN\n");

  log = Run("CDP_TOOL_AUTOSTARTUP=OFF\n");
  EXPECT_EQ(automatic(), "");
  ASSERT_EQ(chmod(script.c_str(), 0600), 0);
  log = Run("CDP_TOOL_RUN=ON\n");
  EXPECT_NE(log.find("Cannot start CDP tool.\r\n"), std::string::npos) << log;
  SetCurrentModuleFileName(program);
}

TEST_F(BlindSetupTest, PasswordsInAFileOthersCanReadAreRefused) {
  const std::string log = Run("MAX_LOG_SIZE=700\nNETWORK_CLIENT_PASSWORD=topsecret\n", 0644);
  EXPECT_NE(log.find("other users may read it"), std::string::npos) << log;
  EXPECT_EQ(log.find("topsecret"), std::string::npos);
  EXPECT_TRUE(UserValue(CBackupSettingNames::MAX_LOG_SIZE_KEY).IsEmpty());  // nothing was done

  // Without passwords the same file mode is fine.
  Run("MAX_LOG_SIZE=700\n", 0644);
  EXPECT_EQ(UserValue(CBackupSettingNames::MAX_LOG_SIZE_KEY), KString(_T("700")));
}

TEST_F(BlindSetupTest, NetworkClientTaskCarriesNoPassword) {
  // The task runs as the account named, here the one running the test.
  const std::string account = ov::test::ToUtf8(CWindowsAccountUtil::GetAccountName());
  const std::string log = Run(
      "START_NETWORK_CLIENT=on\n"
      "NETWORK_CLIENT_PORT=8123x\n"
      "NETWORK_CLIENT_PASSWORD=topsecret\n"
      "NETWORK_CLIENT_SCHEDULE_USERNAME=" + account + "\n"
      "NETWORK_CLIENT_SCHEDULE_PASSWORD=alsosecret\n");
  EXPECT_NE(log.find("A scheduled tasks for the network client was created."), std::string::npos) << log;
  const std::string table = Crontab();
  EXPECT_NE(table.find("/START_NETWORK_CLIENT:8123:"), std::string::npos) << table;
  EXPECT_EQ(table.find("topsecret"), std::string::npos);
  EXPECT_EQ(table.find("alsosecret"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  // Kept as a hash, which the client checks the password against.
  const KString kept = UserValue(NETWORK_CLIENT_PASSWORD_VALUE);
  EXPECT_TRUE(CPasswordHash::IsHash(kept)) << ov::test::ToUtf8(kept);
  EXPECT_TRUE(CPasswordHash::Matches(_T("topsecret"), kept));

  // Without a port the client is not set up.
  const std::string missing = Run("START_NETWORK_CLIENT=ON\nNETWORK_CLIENT_PASSWORD=x\n");
  EXPECT_NE(missing.find("You have to specify NETWORK_CLIENT_PASSWORD, NETWORK_CLIENT_PORT"), std::string::npos);
}

// The network client as a service: recorded to start with the system, its
// password in a file of the service's account alone (not in the settings
// of whoever ran the set-up), nothing started, and the log says what the
// administrator must run.
TEST_F(BlindSetupTest, TheNetworkClientServiceKeepsItsPasswordForItsAccountAndIsNotStarted) {
  const std::string account = ov::test::ToUtf8(CWindowsAccountUtil::GetAccountName());
  const std::string log = Run(
      "START_NETWORK_CLIENT_AS_SERVICE=on\n"
      "NETWORK_CLIENT_PORT=8124\n"
      "NETWORK_CLIENT_PASSWORD=service secret\n"
      "NETWORK_CLIENT_SCHEDULE_USERNAME=" + account + "\n");
  EXPECT_NE(log.find("Service was create.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("The network client is set up as the service \"Ovindo network client\" of the account " + account +
                     " on port 8124"),
            std::string::npos)
      << log;
  const std::string advice = IsSystemdRunning() ? "systemctl enable --now ovindo-services.service"
                                                : "systemd does not run on this computer";
  EXPECT_NE(log.find(advice), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_TRUE(UserValue(NETWORK_CLIENT_PASSWORD_VALUE).IsEmpty());

  const std::string file = ov::test::ToUtf8(CNetworkClientServer::GetServicePasswordFile(u"Ovindo network client"));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  KString password;
  ASSERT_TRUE(CNetworkClientServer::ReadServicePassword(u"Ovindo network client", password));
  EXPECT_EQ(password, KString(u"service secret"));

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, u"Ovindo network client", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | DELETE);
  ASSERT_NE(service, nullptr);
  DWORD needed = 0;
  QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<char> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_NE(ov::test::ToUtf8(config->lpBinaryPathName).find("/START_NETWORK_CLIENT:8124:"), std::string::npos);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST_F(BlindSetupTest, InstallsDatabasesOnlyWhenAllowed) {
  // A sets database with one set, beside the settings file.
  {
    CDirInfo set;
    set.m_strDescription = _T("Prepared");
    set.m_strStoragePath = _T("/tmp");
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  }
  ASSERT_TRUE(CopyFileW(CReserveState::GetSetsFile(), m_folder.Path("sets.dat"), FALSE));
  RemoveFile(CReserveState::GetSetsFile());
  m_folder.Write("empty.dat", "");
  m_folder.Write("conf.txt", "MailAddress=me@example.org\n");

  struct Case {
    const char* lines;
    const char* expected;
  } cases[] = {
      {"INSTALL_SETS_DB=missing.dat\n", "Cannot locate "},
      {"INSTALL_SETS_DB=1,empty.dat\n", "Invalid database file: "},
      {"INSTALL_SETS_DB=sets.dat\n", "Database file was replaced on "},
      {"INSTALL_SETS_DB=sets.dat\n", "Cannot overwrite existing database file."},
      {"INSTALL_SETS_DB=1,sets.dat\n", "Database file was replaced on "},
      {"INSTALL_CONFIG_DB=conf.txt\n", "Config file was replaced on "},
      {"INSTALL_CONFIG_DB=conf.txt\n", "Cannot overwrite existing config file."},
  };
  RemoveFile(CReserveState::GetConfigFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_NE(Run(c.lines).find(c.expected), std::string::npos);
  }
  EXPECT_NE(ReadFile(ov::test::ToUtf8(CReserveState::GetSetsFile())).find("Prepared"), std::string::npos);
  EXPECT_TRUE(IsCompressedFile(CReserveState::GetConfigFile()));
}

TEST_F(BlindSetupTest, GeneratesTheServerKey) {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  const std::string log = Run(
      "BACKUP_SERVER_TITLE=Some Provider\nBACKUP_SERVER_USER=alice\nBACKUP_SERVER_PASSWORD=x\n"
      "GENERATE_KEY_AS_USERNAME=on\nBACKUP_SERVER_KEY_PASSWORD=key secret\n");
  EXPECT_EQ(log.find("Cannot generate"), std::string::npos) << log;
  KStringArray keys;
  CReserveCrypt::GetKeys(keys);
  ASSERT_EQ(keys.GetSize(), 1);
  EXPECT_EQ(keys[0], KString(_T("alice")));
}

// The console a managed computer obeys can be given at set-up: its
// certificate file (beside the settings file or by its path) or its SHA-256
// written out. From then on the command server refuses any other console
// (it compares what a console presents with this value). A value that names
// no certificate is reported and leaves the computer as it was.
TEST_F(BlindSetupTest, TheConsoleCertificateIsPinnedAtSetUp) {
  if (!CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "OpenSSL is not available";
  std::string key, certificate;
  m_folder.MakeFolder("console");
  ASSERT_TRUE(servertest::MakeServerCertificate(m_folder.Native("console"), key, certificate));
  m_folder.Write("server.pem", m_folder.Read("console/server.pem"));
  m_folder.Write("garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
  const KString fingerprint = CNetworkSocket::GetCertificateFingerprint(m_folder.Path("console/server.pem"));
  ASSERT_EQ(fingerprint.GetLength(), 95);
  KString lower(fingerprint);
  lower.MakeLower();
  const std::string pinned = ov::test::ToUtf8(fingerprint);
  const KString before(_T("00:11"));  // what an earlier set-up left
  struct Row {
    const char* name;
    std::string value;
    std::string stored;  // empty: unchanged
    std::string logLine;
  } rows[] = {
      {"a file beside the settings file", "server.pem", pinned, "obeys only the console with the certificate " + pinned},
      {"a file by its path", certificate, pinned, "obeys only the console with the certificate " + pinned},
      {"the fingerprint in lower case", ov::test::ToUtf8(lower), pinned, "obeys only the console with the certificate " + pinned},
      {"a missing file", "absent.pem", "", "Cannot read the console certificate: " + m_folder.Native("absent.pem")},
      {"a file that holds no certificate", "garbage.pem", "", "Cannot read the console certificate: "},
      {"a fingerprint one pair short", ov::test::ToUtf8(fingerprint).substr(3), "", "Cannot read the console certificate: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE, before);
    const std::string log = Run("NETWORK_CLIENT_CONSOLE_CERTIFICATE=" + row.value + "\n");
    EXPECT_NE(log.find(row.logLine), std::string::npos) << log;
    const KString stored = UserValue(CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE);
    EXPECT_EQ(ov::test::ToUtf8(stored), row.stored.empty() ? std::string("00:11") : row.stored);
  }
}

}  // namespace
