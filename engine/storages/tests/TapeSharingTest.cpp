#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/media/BackupStorageSharedTape.h"
#include "engine/storages/media/SharedTapeUnitsDatabase.h"
#include "engine/storages/media/TapeSharingClient.h"
#include "engine/storages/media/TapeSharingServer.h"
#include "engine/storages/media/TapeSharingTrust.h"
#include "testing/LoopbackPort.h"
#include "testing/ServerTestSupport.h"
#include "testing/StorageTestSupport.h"
#include "testing/TapeSharingTestServer.h"
#include "testing/TapeTestSupport.h"

namespace {

std::string SharingText(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }
KString SharingWide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

// A computer that shares one file-backed unit, and a set of "another
// computer" (the same process here) that writes to it through the server.
class TapeSharingTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    scratch.MakeFolder("a");
    scratch.MakeFolder("b");
    ASSERT_TRUE(servertest::MakeServerCertificate(scratch.Native("a"), m_key, m_certificate));
    ASSERT_TRUE(servertest::MakeServerCertificate(scratch.Native("b"), m_otherKey, m_otherCertificate));
    m_strUnit = m_Units.Make(tapetest::UnitKind::File, scratch.Native("shared.tape"));
    KStringArray names, passwords;
    names.Add(m_strUnit);
    passwords.Add(_T("secret-1"));
    ASSERT_TRUE(CSharedTapeUnitsDatabase::Write(names, passwords, -1));
    ASSERT_TRUE(StartServer(m_certificate, m_key));
    set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
    set.m_TapeDevice.m_strUnitName = m_strUnit;
    set.m_TapeDevice.m_strServer = _T("127.0.0.1(ssl)");
    set.m_TapeDevice.m_nPort = static_cast<int>(m_nPort);
    set.m_TapeDevice.m_strPassword = _T("secret-1");
  }
  void TearDown() override {
    m_Server.reset();
    CStorageTest::TearDown();
  }
  // One PEM file with the key and the certificate, as the server reads it.
  bool StartServer(const std::string& certificate, const std::string& key) {
    m_Server.reset();
    const std::string pem = certificate + ".both";
    scratch.Write(pem.substr(scratch.Native("").size()), scratch.Read(key.substr(scratch.Native("").size())) +
                                                             scratch.Read(certificate.substr(scratch.Native("").size())));
    // The first start takes a free port; a later one comes back on the
    // same, which the set names.
    const auto start = [this, &pem](unsigned port) {
      m_Server = std::make_unique<CTapeSharingServer>();
      m_Server->SetCertificateFile(SharingWide(pem));
      return m_Server->Start(port) != FALSE;
    };
    if (m_nPort) return ov::test::StartAgainOnPort(m_nPort, start);
    m_nPort = ov::test::StartOnFreePort(start);
    return m_nPort != 0;
  }
  // The certificate's fingerprint as openssl shows it.
  std::string Fingerprint(const std::string& certificate) {
    const std::string out = scratch.Native("fp.txt");
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + certificate + "' > '" + out + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
    std::string line = scratch.Read("fp.txt");
    line = line.substr(line.find('=') + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

  tapetest::CTapeUnitFixture m_Units;
  std::unique_ptr<CTapeSharingServer> m_Server;
  unsigned m_nPort = 0;
  KString m_strUnit;
  std::string m_key, m_certificate, m_otherKey, m_otherCertificate;
};

TEST_F(TapeSharingTest, SetGoesToAnotherComputersUnitAndComesBack) {
  KStringArray units;
  KString error;
  ASSERT_TRUE(ListSharedTapeUnits(_T("127.0.0.1"), m_nPort, units, error)) << SharingText(error);
  ASSERT_EQ(1, units.GetSize());
  EXPECT_EQ(m_strUnit, units[0]);
  // The certificate met is the one remembered.
  KString known;
  ASSERT_TRUE(CTapeSharingTrust::Find(_T("127.0.0.1"), m_nPort, known));
  EXPECT_EQ(Fingerprint(m_certificate), SharingText(known));

  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  Write("src/a.txt", "changed on the client");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
  EXPECT_EQ(std::string::npos, Log().find("secret-1"));

  // The console's operations are the sharing computer's own.
  KStringArray errors;
  auto* tape = dynamic_cast<CBaseBackupStorageTape*>(set.OpenStorage(errors));
  ASSERT_TRUE(tape);
  KString label;
  EXPECT_TRUE(tape->GetMediumLabel(label));
  EXPECT_EQ(static_cast<int>(ERROR_NOT_SUPPORTED), tape->Format(_T("x")));
  set.CloseStorage();
}

TEST_F(TapeSharingTest, OnlyTheUnitsPasswordLogsOn) {
  KStringArray units;
  KString error;
  ASSERT_TRUE(ListSharedTapeUnits(_T("127.0.0.1"), m_nPort, units, error)) << SharingText(error);
  struct CLogonCase {
    const char* Unit;
    const char* Password;
    bool Works;
  };
  const std::string unit = SharingText(m_strUnit);
  const CLogonCase cases[] = {
      {unit.c_str(), "wrong", false},
      {"/not/a/shared/unit", "secret-1", false},
      {unit.c_str(), "", false},
      {unit.c_str(), "secret-1", true},
  };
  int failures = 0;
  for (const CLogonCase& row : cases) {
    SCOPED_TRACE(std::string(row.Unit) + " / " + row.Password);
    CTapeSharingClient client;
    KString reason;
    ASSERT_EQ(0u, client.Connect(_T("127.0.0.1"), m_nPort, false, reason)) << SharingText(reason);
    if (row.Works) {
      // An address that just failed is refused at once, even with the right
      // password; after its delay the password is checked again.
      EXPECT_EQ(ERROR_LOGON_FAILURE, client.Logon(SharingWide(row.Unit), SharingWide(row.Password), reason));
      std::this_thread::sleep_for(std::chrono::milliseconds(CAgentlessLogonGuard::GetDelay(failures) + 50));
      CTapeSharingClient again;
      ASSERT_EQ(0u, again.Connect(_T("127.0.0.1"), m_nPort, false, reason)) << SharingText(reason);
      EXPECT_EQ(0u, again.Logon(SharingWide(row.Unit), SharingWide(row.Password), reason)) << SharingText(reason);
      continue;
    }
    const DWORD result = client.Logon(SharingWide(row.Unit), SharingWide(row.Password), reason);
    {
      // An unknown unit and a wrong password look alike.
      EXPECT_EQ(ERROR_LOGON_FAILURE, result);
      std::vector<CTapeVolume::CEntry> files;
      EXPECT_EQ(ERROR_ACCESS_DENIED, client.ReadFiles(files, reason));
      ++failures;
      // Counted for the address, across connections.
      EXPECT_EQ(failures, m_Server->GetLogonGuard().GetFailures("127.0.0.1", std::chrono::steady_clock::now()));
    }
  }
  set.m_TapeDevice.m_strPassword = _T("guessed");
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("password is incorrect")) << Log();
}

TEST_F(TapeSharingTest, ServerWithAnotherCertificateGetsNoPassword) {
  KStringArray units;
  KString error;
  ASSERT_TRUE(ListSharedTapeUnits(_T("127.0.0.1"), m_nPort, units, error)) << SharingText(error);
  // Another program now answers on that port, with a certificate of its own.
  ASSERT_TRUE(StartServer(m_otherCertificate, m_otherKey));
  EXPECT_FALSE(ListSharedTapeUnits(_T("127.0.0.1"), m_nPort, units, error));
  EXPECT_NE(std::string::npos, SharingText(error).find("another certificate")) << SharingText(error);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("another certificate")) << Log();
  // Not a single logon reached it.
  EXPECT_EQ(0, m_Server->GetLogonGuard().GetFailures("127.0.0.1", std::chrono::steady_clock::now()));
  EXPECT_EQ(0, m_Server->GetLogonGuard().GetAddressCount());
}

TEST_F(TapeSharingTest, ComputerNeverMetGetsNoPassword) {
  // The set was not made on this computer's storage page: nothing is known
  // of the server.
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("has not been reached from this computer before")) << Log();
  EXPECT_EQ(0, m_Server->GetLogonGuard().GetAddressCount());
  KString known;
  EXPECT_FALSE(CTapeSharingTrust::Find(_T("127.0.0.1"), m_nPort, known));
}

TEST_F(TapeSharingTest, ConnectionsThatNeverLogOnGiveWayToNewOnes) {
  // As many connections as the server serves, silent after connecting.
  std::vector<int> silent;
  for (unsigned i = 0; i < CTapeSharingServer::MAX_SESSIONS; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_nPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    silent.push_back(fd);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (m_Server->GetSessionCount() < static_cast<int>(CTapeSharingServer::MAX_SESSIONS) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(static_cast<int>(CTapeSharingServer::MAX_SESSIONS), m_Server->GetSessionCount());
  // A real client is still served, and the count stays within the limit.
  KStringArray units;
  KString error;
  ASSERT_TRUE(ListSharedTapeUnits(_T("127.0.0.1"), m_nPort, units, error)) << SharingText(error);
  EXPECT_EQ(1, units.GetSize());
  EXPECT_LE(m_Server->GetSessionCount(), static_cast<int>(CTapeSharingServer::MAX_SESSIONS));
  for (int fd : silent) close(fd);
}

// LIST comes before any trust and FILES from a tape: a listing without end
// is cut off at its bounds and the connection dropped, never read into
// memory whole.
TEST_F(TapeSharingTest, AListingWithoutEndIsCutOffAndTheConnectionDropped) {
  const std::string pem = m_certificate + ".both";  // made by StartServer
  {
    tapetest::CTapeSharingTestServer hostile(pem, 3 * CTapeSharingClient::MAX_LIST_UNITS);
    KStringArray units;
    KString error;
    EXPECT_FALSE(ListSharedTapeUnits(_T("127.0.0.1"), hostile.Port(), units, error));
    EXPECT_EQ(0, units.GetSize());
    EXPECT_NE(std::string::npos, SharingText(error).find("longer than any")) << SharingText(error);
    // The units with their models as well.
    std::vector<CTapeSharingClient::CSharedUnit> models;
    error.Empty();
    EXPECT_FALSE(ListSharedTapeUnits(_T("127.0.0.1"), hostile.Port(), models, error));
    EXPECT_TRUE(models.empty());
    EXPECT_NE(std::string::npos, SharingText(error).find("longer than any")) << SharingText(error);
  }
  {
    tapetest::CTapeSharingTestServer hostile(pem, 3 * CTapeSharingClient::MAX_FILES);
    CTapeSharingClient client;
    KString error;
    ASSERT_EQ(0u, client.Connect(_T("127.0.0.1"), hostile.Port(), true, error)) << SharingText(error);
    ASSERT_EQ(0u, client.Logon(m_strUnit, _T("secret-1"), error)) << SharingText(error);
    std::vector<CTapeVolume::CEntry> files;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), client.ReadFiles(files, error));
    EXPECT_TRUE(files.empty());
    EXPECT_NE(std::string::npos, SharingText(error).find("longer than any")) << SharingText(error);
    // Dropped: the next request finds no connection.
    KString label;
    EXPECT_NE(0u, client.ReadLabel(label, error));
  }
}

// The units are listed with the models their computer's kernel reports
// (a file-backed unit is a tape image).
TEST_F(TapeSharingTest, TheUnitsComeWithTheirModelsFromComputersThatTellThem) {
  std::vector<CTapeSharingClient::CSharedUnit> units;
  KString error;
  ASSERT_TRUE(ListSharedTapeUnits(_T("127.0.0.1"), m_nPort, units, error)) << SharingText(error);
  ASSERT_EQ(1u, units.size());
  EXPECT_EQ(m_strUnit, units[0].Name);
  EXPECT_EQ("Tape image", SharingText(units[0].Model));
}

// LIST is asked first and its lines are the units, in its order; the
// models are asked after it, and whatever a computer does with that
// request (a computer of an older version or another program) leaves the
// units as LIST gave them. A computer that hangs up after its lines has
// listed them all the same.
TEST_F(TapeSharingTest, TheUnitsAreWhatListSaysWhateverTheComputerDoesWithUnits) {
  typedef tapetest::CTapeSharingTestServer::Units Units;
  const struct {
    const char* name;
    Units units;
    bool listEndsByHangingUp;
    DWORD modelsTimeout;  // ms
    const char* model;
    bool unitsReceived;  // the computer got the models' request
  } rows[] = {
      {"knows UNITS", Units::Knows, false, CTapeSharingClient::MODELS_TIMEOUT, "TERNWAY LTO-6", true},
      {"refuses UNITS as an older version does", Units::RefusesAsOlder, false, CTapeSharingClient::MODELS_TIMEOUT, "",
       true},
      {"refuses UNITS with another code", Units::RefusesOtherwise, false, CTapeSharingClient::MODELS_TIMEOUT, "", true},
      {"hangs up on UNITS", Units::HangsUp, false, CTapeSharingClient::MODELS_TIMEOUT, "", true},
      {"answers UNITS with garbage", Units::Garbles, false, CTapeSharingClient::MODELS_TIMEOUT, "", true},
      {"never answers UNITS", Units::Silent, false, 300, "", true},
      {"hangs up after its LIST lines", Units::Knows, true, CTapeSharingClient::MODELS_TIMEOUT, "", false},
  };
  const std::string pem = m_certificate + ".both";  // made by StartServer
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tapetest::CTapeSharingTestServer other(pem, 2, row.units, row.listEndsByHangingUp);
    std::vector<CTapeSharingClient::CSharedUnit> units;
    KString error;
    {
      CTapeSharingClient client;
      ASSERT_EQ(0u, client.Connect(_T("127.0.0.1"), other.Port(), true, error)) << SharingText(error);
      EXPECT_EQ(0u, client.ListUnits(units, error, row.modelsTimeout)) << SharingText(error);
    }
    ASSERT_EQ(2u, units.size());
    EXPECT_EQ("unit-0", SharingText(units[0].Name));
    EXPECT_EQ("unit-1", SharingText(units[1].Name));
    EXPECT_EQ(row.model, SharingText(units[1].Model));
    const std::vector<std::string> requests = other.Requests(row.unitsReceived ? 2 : 1);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("LIST", requests[0]);
    EXPECT_EQ(row.unitsReceived, std::find(requests.begin(), requests.end(), "UNITS") != requests.end())
        << ::testing::PrintToString(requests);
  }
}

TEST_F(TapeSharingTest, ServerMakesItsOwnCertificateOnce) {
  KString error;
  const KString file = CTapeSharingServer::GetCertificateFile(error);
  ASSERT_FALSE(file.IsEmpty()) << SharingText(error);
  const std::string native = SharingText(file);
  const std::string folder = native.substr(0, native.rfind('/'));
  struct stat info;
  ASSERT_EQ(0, stat(folder.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  std::ifstream in(native);
  const std::string pem((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(std::string::npos, pem.find("BEGIN PRIVATE KEY"));  // readable unattended
  EXPECT_NE(std::string::npos, pem.find("BEGIN CERTIFICATE"));
  // Kept: the next start presents the same one.
  EXPECT_EQ(file, CTapeSharingServer::GetCertificateFile(error));
  std::ifstream again(native);
  EXPECT_EQ(pem, std::string((std::istreambuf_iterator<char>(again)), {}));
  // And a server presents it.
  CTapeSharingServer server;
  const unsigned port = ov::test::StartOnFreePort([&server](unsigned free) { return server.Start(free) != FALSE; });
  ASSERT_NE(0u, port) << SharingText(server.GetErrorText());
  KStringArray units;
  ASSERT_TRUE(ListSharedTapeUnits(_T("localhost"), port, units, error)) << SharingText(error);
  KString known;
  ASSERT_TRUE(CTapeSharingTrust::Find(_T("LocalHost"), port, known));
  EXPECT_EQ(Fingerprint(native), SharingText(known));
}

TEST_F(TapeSharingTest, DatabaseKeepsNamesPasswordsAndPort) {
  KStringArray names, passwords;
  names.Add(_T("/dev/nst0"));
  names.Add(_T("tab\there"));
  passwords.Add(_T("p%ss\nword"));
  passwords.Add(_T("second"));
  int port = 18000;
  ASSERT_TRUE(OpenSharedTapeUnitsDatabase(names, passwords, port, 0));
  KStringArray readNames, readPasswords;
  int readPort = 0;
  ASSERT_TRUE(OpenSharedTapeUnitsDatabase(readNames, readPasswords, readPort, 1));
  EXPECT_EQ(18000, readPort);
  ASSERT_EQ(2, readNames.GetSize());
  EXPECT_EQ(names[1], readNames[1]);
  EXPECT_EQ(passwords[0], readPasswords[0]);
  // The passwords are the owner's alone.
  struct stat info;
  ASSERT_EQ(0, stat(SharingText(CSharedTapeUnitsDatabase::GetFileName()).c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

}  // namespace
