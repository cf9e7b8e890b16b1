#include "storage/NetworkAdminHTTPServ.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "engine/base/BackupSettingNames.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/http/HTTPRequest.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/base/BackupFileNames.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/win32/Socket.h"
#include "storage/tests/NetworkAdminTestSupport.h"
#include "util/tests/NetTestSupport.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/LockSemaphore.h"

using netadmintest::Narrow;
using netadmintest::Wide;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char kBadCommand[] = "Bad HTTP command. Is this Network Administrator Console?";
const char kBadPassword[] = "Access password is not correct.";

class NetworkAdminServerTest : public netadmintest::NetworkAdminTest {
 protected:
  void TearDown() override {
    for (CNetworkAdminCommandInfo& command : g_NetworkAdminCommands) {
      command.m_strSetDescription.Empty();
      command.m_nRunDate = 0;
      command.m_nRunType = 2;
    }
    NetworkAdminTest::TearDown();
  }

  // Speaks to the server as a console that writes its own bytes: TLS with
  // the given certificate (none: plain), the request, then everything the
  // server says until it closes. The reply's body.
  std::string Raw(const std::string& request, bool tls = true, const std::string& key = {},
                  const std::string& certificate = {}) {
    CNetworkSocket socket;
    const SOCKET connected = SocketConnect("127.0.0.1", static_cast<int>(m_nPort), 10000);
    EXPECT_NE(connected, INVALID_SOCKET);
    if (connected == INVALID_SOCKET) return {};
    socket.Attach(connected);
    socket.SetTimeouts(20000);
    if (tls && !socket.SetSSLServerMode(Wide(key.empty() ? m_ConsoleKey : key),
                                        Wide(certificate.empty() ? m_ConsoleCertificate : certificate)))
      return "(no TLS)";
    if (!request.empty()) socket.Send(reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
    // Nothing more comes: a request cut short ends here.
    shutdown(socket.GetSocket(), SHUT_WR);
    std::string all;
    char buffer[4096];
    int got;
    while ((got = socket.Recv(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(got));
    const size_t blank = all.find("\r\n\r\n");
    return blank == std::string::npos ? "(no reply: " + all + ")" : all.substr(blank + 4);
  }
  std::string Put(const char* cgi, const std::string& query, const std::string& body) {
    return Raw(std::string("PUT http://127.0.0.1/cgi-bin/") + cgi + "?" + query + "&password=pa%26ss%20%2541word HTTP/1.0\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // A ZIP archive made by Python's zipfile, which writes any entry name.
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string script = "import zipfile\nz=zipfile.ZipFile('" + m_Files.Native("made.zip") + "','w')\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string content = m_Files.Write("entry" + std::to_string(i), entries[i].second);
      // The archive names the mode a careless or hostile console would.
      chmod(content.c_str(), 0666);
      script += "z.write('" + content + "','" + entries[i].first + "')\n";
    }
    script += "z.close()\n";
    m_Files.Write("zip.py", script);
    EXPECT_EQ(0, std::system(("python3 '" + m_Files.Native("zip.py") + "'").c_str()));
    return m_Files.Read("made.zip");
  }
  KString Template() { return m_pDatabase->GetFolder() + _T("T.dat"); }
};

TEST_F(NetworkAdminServerTest, UpdateCarriesTemplateSetsConfigurationAndValues) {
  AddSet(Template(), _T("Daily $(user)"));
  AddSet(Template(), _T("Mail of $(email)"));
  m_Client.m_Templates.Add(_T("T"));
  CReserveState::confInfo.m_strUserName = _T("$(user)-online");
  ASSERT_TRUE(CReserveState::confInfo.Save());
  AddSet(CReserveState::GetSetsFile(), _T("Old set"));
  const int updates[] = {3384, 3385, 3386, 3387, 3381};
  for (int id : updates) {
    SCOPED_TRACE(id);
    KString reply;
    EXPECT_EQ(Send(Command(id), &reply), CNetworkAdminCommandSender::STATE_SUCCESS) << m_LastError;
    EXPECT_EQ(reply, KString(_T("OK")));
    EXPECT_EQ(Descriptions(CReserveState::GetSetsFile()), (std::vector<std::string>{"Daily alice", "Mail of alice@example.org"}));
    EXPECT_EQ(CReserveState::confInfo.m_strUserName, KString(_T("alice-online")));
    // The same console configuration goes out again with its variables.
    CReserveState::confInfo.m_strUserName = _T("$(user)-online");
    ASSERT_TRUE(CReserveState::confInfo.Save());
  }
  // The computer met for the first time was confirmed once and is known
  // from then on; the console's certificate is pinned on the computer.
  EXPECT_EQ(m_nConfirmed, 1);
  EXPECT_FALSE(m_pDatabase->FindFingerprint(_T("127.0.0.1")).IsEmpty());
  EXPECT_EQ(CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE),
            CNetworkSocket::GetCertificateFingerprint(Wide(m_ConsoleCertificate)));
  // One log entry per request sent, no secret in it.
  const std::string log = m_Files.Read("console/db/log.txt");
  size_t entries = 0;
  for (size_t at = log.find("*****"); at != std::string::npos; at = log.find("\n*****", at + 1)) ++entries;
  EXPECT_EQ(entries, 5u);
  EXPECT_EQ(log.find("pa&ss"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(m_Files.Native("console/db/log.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NetworkAdminServerTest, UpdateWithoutTemplatesEmptiesTheSets) {
  AddSet(CReserveState::GetSetsFile(), _T("Old set"));
  EXPECT_EQ(SendReply(Command(3381)), KString(_T("OK")));
  EXPECT_TRUE(Descriptions(CReserveState::GetSetsFile()).empty());
}

TEST_F(NetworkAdminServerTest, AddTaskFindsTheSetByItsExactDescription) {
  AddSet(CReserveState::GetSetsFile(), _T("Documents"));
  CNetworkAdminCommandInfo& add = Command(2372);
  const struct {
    const TCHAR* Set;
    int64_t Date;
    const char* Reply;
  } rows[] = {
      {_T("Documents"), time(nullptr) + 86400, "OK"},
      {_T("documents"), time(nullptr) + 86400, "Can't find Backup Set"},
      {_T("Missing & odd/name"), time(nullptr) + 86400, "Can't find Backup Set"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.Set));
    add.m_strSetDescription = row.Set;
    add.m_nRunDate = row.Date;
    add.m_nRunType = 1;
    EXPECT_EQ(Narrow(SendReply(add)), row.Reply) << m_LastError;
  }
  // The checks run in their order: set, run type, date.
  const struct {
    const char* Query;
    const char* Reply;
  } queries[] = {
      {"runType=1&date=1900000000u", "Backup Set description is missing"},
      {"bs=Documents&date=1900000000u", "Run type is missing"},
      {"bs=Documents&runType=1", "Incorrect run date"},
      {"bs=Documents&runType=1&date=u1900000000", "Incorrect run date"},
      {"bs=Documents&runType=1&date=1900000000u", "OK"},
  };
  for (const auto& row : queries) {
    SCOPED_TRACE(row.Query);
    EXPECT_EQ(Raw(std::string("GET http://127.0.0.1/cgi-bin/addtask.cgi?") + row.Query +
                  "&password=pa%26ss%20%2541word HTTP/1.0\r\n\r\n"),
              row.Reply);
  }
}

TEST_F(NetworkAdminServerTest, CheckLifeComparesTheSetListsWithoutCase) {
  AddSet(Template(), _T("Daily $(user)"));
  m_Client.m_Templates.Add(_T("T"));
  AddSet(CReserveState::GetSetsFile(), _T("DAILY ALICE"));
  AddSet(CReserveState::GetSetsFile(), _T("Extra"));
  EXPECT_EQ(SendReply(Command(2375)), KString(_T("OK")));
  AddSet(Template(), _T("Weekly"));
  EXPECT_EQ(Narrow(SendReply(Command(2375))), "Server and Client has different lists of Backup Sets.");
}

TEST_F(NetworkAdminServerTest, ScheduleAndCdpCommands) {
  m_Files.Write("console/db/127.0.0.1.cdp_ini", "[CDP]\nFolders=/home\n");
  EXPECT_EQ(SendReply(Command(3382)), KString(_T("OK")));
  EXPECT_EQ(SendReply(Command(3383)), KString(_T("OK")));
  EXPECT_EQ(SendReply(Command(3430)), KString(_T("OK")));
  {
    std::ifstream copied(Narrow(CCDPToolAPI::GetIniFileName()), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "[CDP]\nFolders=/home\n");
  }
  int enabled = -1;
  KString line;
  ASSERT_TRUE(CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, line));
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(SendReply(Command(3431)), KString(_T("OK")));
  ASSERT_TRUE(CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, line));
  EXPECT_EQ(enabled, 0);
  {
    // The tool runs (it holds its lock): it is not started a second time.
    CLockSemaphore running(CCDPToolAPI::kRunningLockName, 0);
    ASSERT_TRUE(running.TryLock());
    std::string reply;
    std::thread([&] { reply = Narrow(SendReply(Command(3432))); }).join();
    EXPECT_EQ(reply, "CDP tool is already running");
    running.UnLock();
  }
  // Without the computer's settings file nothing is sent.
  m_Client.m_strName = _T("localhost");
  EXPECT_EQ(Send(Command(3430)), CNetworkAdminCommandSender::STATE_NO_CDP_SETTINGS);
  // schedule.cgi without "op" and cdp.cgi without a choice are not commands.
  EXPECT_EQ(Raw("GET http://127.0.0.1/cgi-bin/schedule.cgi?password=pa%26ss%20%2541word HTTP/1.0\r\n\r\n"), kBadCommand);
  EXPECT_EQ(Put("cdp.cgi", "x=1", "[CDP]\n"), kBadCommand);
  EXPECT_EQ(Raw("GET http://127.0.0.1/cgi-bin/cdp.cgi?startup=yes&password=pa%26ss%20%2541word HTTP/1.0\r\n\r\n"),
            "Cannot save configuration file for the CDP tool");
}

TEST_F(NetworkAdminServerTest, OemFileReplacesTheBrandingWhenItIsOne) {
  const std::string good = m_Files.Write("oem-good.ini", "BLOCK OEMInfo\nCOMPANY=Example\n");
  const std::string bad = m_Files.Write("oem-bad.ini", "BLOCK Other\nCOMPANY=Example\n");
  CNetworkAdminCommandInfo& oem = Command(CNetworkAdminCommandSender::OEM_COMMAND);
  oem.m_strFileToSend = Wide(bad);
  EXPECT_EQ(Narrow(SendReply(oem)), "Bad format of the oem.ini file.");
  EXPECT_FALSE(IsFileExist(GetOEMIniPath()));
  oem.m_strFileToSend = Wide(good);
  EXPECT_EQ(SendReply(oem), KString(_T("OK")));
  EXPECT_TRUE(IsFileExist(GetOEMIniPath()));
  EXPECT_EQ(Raw("GET http://127.0.0.1/cgi-bin/oem.cgi?password=pa%26ss%20%2541word HTTP/1.0\r\n\r\n"), kBadCommand);
}

TEST_F(NetworkAdminServerTest, PasswordsAreCheckedAndGuessingIsSlowedDown) {
  CAgentlessLogonGuard& guard = m_pServer->GetLogonGuard();
  m_Client.m_strAccessPassword = _T("wrong");
  EXPECT_EQ(Narrow(SendReply(Command(3382))), kBadPassword);
  EXPECT_EQ(guard.GetFailures("127.0.0.1", std::chrono::steady_clock::now()), 1) << "the server counts its failures";
  // More failures, the last of them later than this test can reach, so that
  // the delay they call for cannot run out on a slow machine: even the right
  // password is refused at once, unchecked and counted as nothing.
  const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  for (int i = 0; i < 3; ++i) {
    const auto when = later + std::chrono::seconds(10 * i);
    ASSERT_TRUE(guard.BeginAttempt("127.0.0.1", when));
    guard.EndAttempt("127.0.0.1", CAgentlessLogonGuard::Outcome::Failed, when);
  }
  m_Client.m_strAccessPassword = _T("pa&ss %41word");
  EXPECT_EQ(Narrow(SendReply(Command(3382))), kBadPassword);
  EXPECT_EQ(guard.GetFailures("127.0.0.1", std::chrono::steady_clock::now()), 4);
}

// Each refused logon reaches this computer's log with the peer's address and
// never with a password. Those refused unchecked (too soon after a wrong
// password) are told once, then counted and told with the next check, or
// when the server stops, so that a peer that keeps trying grows the log by
// a line per check and not per connection.
TEST_F(NetworkAdminServerTest, RefusedLogonsAreLoggedWithTheAddressAndNeverThePassword) {
  CAgentlessLogonGuard& guard = m_pServer->GetLogonGuard();
  const std::string log = Narrow(m_pServer->GetLog().GetFile());
  const std::string refused = "A logon from 127.0.0.1 was refused: the access password is not correct.";
  const std::string unchecked = "A logon from 127.0.0.1 was refused unchecked: it came too soon after a wrong access "
                                "password from there.";
  auto counted = [](int logons) {
    return "Further logons from 127.0.0.1 were refused unchecked, as they came too soon after a wrong access password "
           "from there: " + std::to_string(logons) + ".";
  };
  // The lines written since `from` (the number of lines before), each
  // without its time.
  auto linesSince = [&](size_t from) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.find("] ") == std::string::npos ? line : line.substr(line.find("] ") + 2));
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
  };
  // Failures later than this test can reach keep the address waiting.
  auto keepWaiting = [&] {
    const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (int i = 0; i < 3; ++i) {
      const auto when = later + std::chrono::seconds(10 * i);
      ASSERT_TRUE(guard.BeginAttempt("127.0.0.1", when));
      guard.EndAttempt("127.0.0.1", CAgentlessLogonGuard::Outcome::Failed, when);
    }
  };
  const std::string wrong = "guess%20%26%20go";  // "guess & go"
  const std::string right = "pa%26ss%20%2541word";
  auto request = [](const std::string& password) {
    return "GET http://127.0.0.1/cgi-bin/schedule.cgi?op=enable&password=" + password + " HTTP/1.0\r\n\r\n";
  };

  size_t before = linesSince(0).size();
  EXPECT_EQ(Raw(request(wrong)), kBadPassword);
  EXPECT_EQ(Raw("GET http://127.0.0.1/cgi-bin/schedule.cgi?op=enable HTTP/1.0\r\n\r\n"), kBadPassword);
  EXPECT_EQ(linesSince(before), (std::vector<std::string>{refused, refused}));
  ASSERT_NO_FATAL_FAILURE(keepWaiting());

  // Three more, the right password among them: refused unchecked, told once.
  before = linesSince(0).size();
  for (const std::string& password : {wrong, right, wrong}) EXPECT_EQ(Raw(request(password)), kBadPassword);
  const std::vector<std::string> told = linesSince(before);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].find(unchecked), 0u) << told[0];
  // The next check tells how many followed.
  guard.EndAttempt("127.0.0.1", CAgentlessLogonGuard::Outcome::Succeeded, std::chrono::steady_clock::now());
  before = linesSince(0).size();
  EXPECT_EQ(Raw(request(wrong)), kBadPassword);
  EXPECT_EQ(linesSince(before), (std::vector<std::string>{counted(2), refused}));

  // A count not told yet is told when the server stops.
  ASSERT_NO_FATAL_FAILURE(keepWaiting());
  before = linesSince(0).size();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Raw(request(wrong)), kBadPassword);
  m_pServer->Stop();
  const std::vector<std::string> stopped = linesSince(before);
  ASSERT_EQ(stopped.size(), 2u);
  EXPECT_EQ(stopped[0].find(unchecked), 0u) << stopped[0];
  EXPECT_EQ(stopped[1], counted(1));

  // No password given reached the log, in any of its forms.
  const std::string all = ReadFile(log);
  for (const char* secret : {"guess", "pa&ss", "%41word", "pa%26ss"}) EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  // The window shows the same lines.
  const KStringArray recent = m_pServer->GetLog().GetRecent();
  ASSERT_GT(recent.GetSize(), 0);
  EXPECT_NE(Narrow(recent[recent.GetSize() - 1]).find(counted(1)), std::string::npos);
}

TEST_F(NetworkAdminServerTest, EmptyPasswordsLetNobodyIn) {
  const struct {
    const char* Server;
    const char* Query;
  } rows[] = {{"secret", "password="}, {"secret", "x=1"}, {"", "password="}, {"", "password=x"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Server) + " / " + row.Query);
    m_pServer->SetPassword(Wide(row.Server));
    EXPECT_EQ(Raw(std::string("GET http://127.0.0.1/cgi-bin/schedule.cgi?op=enable&") + row.Query + " HTTP/1.0\r\n\r\n"),
              kBadPassword);
    m_pServer->GetLogonGuard().EndAttempt("127.0.0.1", CAgentlessLogonGuard::Outcome::Succeeded,
                                          std::chrono::steady_clock::now());
  }
}

TEST_F(NetworkAdminServerTest, OnlyThePinnedConsoleIsObeyedAndOnlyTheKnownComputerIsTold) {
  EXPECT_EQ(SendReply(Command(3383)), KString(_T("OK")));
  // Another console (another certificate) is refused before its request is read.
  KString reply;
  EXPECT_EQ(Send(Command(3383), &reply, m_OtherKey, m_OtherCertificate), CNetworkAdminCommandSender::STATE_REPLY);
  EXPECT_EQ(Narrow(reply), "This computer takes commands from another Network Administration Console.");
  // The console meets another computer at the same address: nothing is sent.
  m_pDatabase->RememberFingerprint(_T("127.0.0.1"), _T("00:11"));
  EXPECT_EQ(Send(Command(3383), &reply), CNetworkAdminCommandSender::STATE_REPLY);
  EXPECT_NE(m_LastError.find("not trusted"), std::string::npos) << m_LastError;
  // A computer the administrator does not confirm gets nothing either.
  m_Client.m_strName = _T("localhost");
  m_bConfirm = false;
  EXPECT_EQ(Send(Command(3383), &reply), CNetworkAdminCommandSender::STATE_REPLY);
  EXPECT_NE(m_LastError.find("not trusted"), std::string::npos) << m_LastError;
  EXPECT_TRUE(m_pDatabase->FindFingerprint(_T("localhost")).IsEmpty());
}

TEST_F(NetworkAdminServerTest, BadInputGetsTheBadCommandText) {
  const std::string ok = "&password=pa%26ss%20%2541word";
  const struct {
    const char* Name;
    std::string Request;
    std::string Reply;
  } rows[] = {
      {"not HTTP", "hello\r\n\r\n", kBadCommand},
      {"no version", "GET /cgi-bin/update.cgi?x=1\r\n\r\n", kBadCommand},
      {"bad escape", "GET /cgi-bin/x.cgi?a=%zz" + ok + " HTTP/1.0\r\n\r\n", kBadCommand},
      // A console that stops sending before its request is whole broke the
      // exchange: it hears nothing, and the server goes on serving others.
      {"header without end", "GET /cgi-bin/x.cgi?a=1" + ok + " HTTP/1.0\r\nX: y", "(no reply: )"},
      {"too many lines", "GET /cgi-bin/x.cgi?a=1" + ok + " HTTP/1.0\r\n" + [] {
         std::string many;
         for (int i = 0; i < 200; ++i) many += "X: y\r\n";
         return many;
       }() + "\r\n", kBadCommand},
      {"unknown command", "GET /cgi-bin/format.cgi?a=1" + ok + " HTTP/1.0\r\n\r\n", "Unknown command"},
      {"no slash", "GET update.cgi?a=1" + ok + " HTTP/1.0\r\n\r\n", "Unknown command"},
      {"case matters", "GET /cgi-bin/Update.cgi?a=1" + ok + " HTTP/1.0\r\n\r\n", "Unknown command"},
      {"GET update", "GET /cgi-bin/update.cgi?a=1" + ok + " HTTP/1.0\r\n\r\n", kBadCommand},
      {"body not a zip", "PUT /cgi-bin/update.cgi?a=1" + ok + " HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", kBadCommand},
      {"body cut short", "PUT /cgi-bin/update.cgi?a=1" + ok + " HTTP/1.0\r\nContent-Length: 50\r\n\r\nhello", "(no reply: )"},
      {"body without length", "PUT /cgi-bin/update.cgi?a=1" + ok + " HTTP/1.0\r\n\r\nhello", kBadCommand},
      {"body too large", "PUT /cgi-bin/update.cgi?a=1" + ok + " HTTP/1.0\r\nContent-Length: 999999999999\r\n\r\n", kBadCommand},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::string request = row.Request;
    // A request cut short is ended by closing the sending side.
    EXPECT_EQ(Raw(request), row.Reply);
  }
  // The server still serves.
  EXPECT_EQ(SendReply(Command(3383)), KString(_T("OK")));
}

TEST_F(NetworkAdminServerTest, ArchiveEntriesAreTakenByExactNameOnly) {
  AddSet(CReserveState::GetSetsFile(), _T("Kept"));
  const std::string outside = m_Files.Native("sets");
  const std::string zip = Zip({{"../sets", "junk"}, {"/tmp/sets", "junk"}, {"sub/conf", "junk"}});
  EXPECT_EQ(Put("update.cgi", "a=1", zip), "OK");
  EXPECT_FALSE(m_Files.Exists("sets"));
  EXPECT_EQ(Descriptions(CReserveState::GetSetsFile()), std::vector<std::string>{"Kept"});
  // A damaged sets entry changes nothing; one that is not a configuration neither.
  EXPECT_EQ(Put("update.cgi", "a=1", Zip({{"sets", "not a sets database"}})), "Database of Backup Sets has a wrong format or empty");
  EXPECT_EQ(Put("update.cgi", "a=1", Zip({{"conf", "no settings here\n"}})),
            "File with the configuration has a bad format and can't be used");
  // Two sets whose names give one folder ("cat/x", "cat_x") would run into
  // each other's backups: the database is refused, naming them.
  EXPECT_EQ(Put("update.cgi", "a=1",
                Zip({{"sets", "OvindoSets=1\n[set]\nId=1\nName=cat/x\nDescription=Cats\n"
                              "[set]\nId=2\nName=cat_x\nDescription=More cats\n"}})),
            "The backup set \"More cats\" is refused: its backups, catalogs and log would go to the folder \"cat_x\" "
            "of the backup set \"Cats\".");
  EXPECT_EQ(Descriptions(CReserveState::GetSetsFile()), std::vector<std::string>{"Kept"});
}

// A received file keeps the mode of the file it replaces, or is the
// user's alone when new: the configuration holds passwords.
TEST_F(NetworkAdminServerTest, ReceivedFilesTakeTheModeOfWhatTheyReplaceOrArePrivate) {
  ASSERT_TRUE(CReserveState::confInfo.Save());
  const std::string configuration = netadmintest::Narrow(CReserveState::GetConfigFile());
  std::string settings;
  {
    std::ifstream in(configuration, std::ios::binary);
    settings.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string fileTypes = Narrow(CBackupFileNames::GetFileTypesDB());
  const std::string update = Zip({{"conf", settings}, {Narrow(GetShortFileName(CBackupFileNames::GetFileTypesDB())), "types\n"}});
  const std::string cdp = Narrow(CCDPToolAPI::GetIniFileName());
  const std::string oem = Narrow(GetOEMIniPath());
  struct Row {
    const char* Name;
    std::function<std::string()> Send;
    std::string Target;
  } rows[] = {
      {"configuration", [&] { return Put("update.cgi", "a=1", update); }, configuration},
      {"file types", [&] { return Put("update.cgi", "a=1", update); }, fileTypes},
      {"protection settings", [&] { return Put("cdp.cgi", "startup=no", "[CDP]\n"); }, cdp},
      {"branding", [&] { return Put("oem.cgi", "a=1", "BLOCK OEMInfo\nCOMPANY=Example\n"); }, oem},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    for (mode_t before : {mode_t(0), mode_t(0644), mode_t(0640)}) {
      SCOPED_TRACE(before);
      if (before) {
        ASSERT_EQ(chmod(row.Target.c_str(), before), 0);
      } else {
        unlink(row.Target.c_str());
      }
      EXPECT_EQ(row.Send(), "OK");
      struct stat info;
      ASSERT_EQ(stat(row.Target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, before ? before : 0600);
    }
  }
}

// The console's scheduler account decides whose table a task goes to; what
// cannot be done is refused with the protocol's text, and this computer's
// log says why. The account's password is neither needed nor kept.
TEST_F(NetworkAdminServerTest, TheConsolesSchedulerAccountChoosesTheTableOrIsRefusedWithItsReason) {
  AddSet(CReserveState::GetSetsFile(), _T("Documents"));
  const passwd* self = getpwuid(geteuid());
  ASSERT_NE(self, nullptr);
  const std::string own = self->pw_name;
  const std::string home = getenv("OVINDO_HOME");
  const bool root = geteuid() == 0;
  const struct {
    std::string User;
    std::string Reply;
    std::string Table;   // the table file that gets the task ("" none)
    std::string Logged;  // what the computer's log says
  } rows[] = {
      {"", "OK", home + "/crontab", ""},
      {own, "OK", home + "/crontab", ""},
      {"WORKGROUP%5C" + own, "OK", home + "/crontab", ""},
      {"daemon", root ? "OK" : "Can't add scheduler task", root ? home + "/crontabs/daemon" : "",
       root ? "" : "may change the tasks of its own account only"},
      {"no-such-account-here", "Can't add scheduler task", "", "which this computer does not have"},
      {"..%2Fetc", "Can't add scheduler task", "", "which this computer does not have"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.User);
    // Root would put the sets into that system account's home: the next
    // test does so with an account of its own.
    if (root && row.User == "daemon") continue;
    unlink((home + "/crontab").c_str());
    unlink((home + "/crontabs/daemon").c_str());
    const uint64_t logged = m_pServer->GetLog().GetChangeCount();
    EXPECT_EQ(Raw("GET http://127.0.0.1/cgi-bin/addtask.cgi?bs=Documents&date=1900000000u&runType=1&sched_user=" +
                  row.User + "&sched_pswd=s3cr3t-sched&password=pa%26ss%20%2541word HTTP/1.0\r\n\r\n"),
              row.Reply);
    if (!row.Table.empty()) EXPECT_NE(ReadFile(row.Table).find("# ovindo-task:"), std::string::npos);
    if (row.Logged.empty()) {
      EXPECT_EQ(m_pServer->GetLog().GetChangeCount(), logged);
    } else {
      const KStringArray recent = m_pServer->GetLog().GetRecent();
      ASSERT_GT(recent.GetSize(), 0);
      EXPECT_NE(Narrow(recent[recent.GetSize() - 1]).find(row.Logged), std::string::npos) << Narrow(recent[recent.GetSize() - 1]);
    }
  }
  // The scheduler's password went nowhere.
  EXPECT_EQ(std::system(("grep -rqa 's3cr3t-sched' '" + home + "'").c_str()) == 0, false);
}

// A real account of its own for a test (a home it reaches: the test's own
// folder is root's alone), removed with its home afterwards.
struct CThrowawayAccount {
  std::string Name = "ovt" + std::to_string(getpid() % 100000);
  CThrowawayAccount() {
    EXPECT_EQ(0, std::system(("useradd -m -d /tmp/" + Name + "-home -s /bin/sh " + Name + " 2>/dev/null").c_str()));
  }
  ~CThrowawayAccount() { std::system(("userdel -r " + Name + " 2>/dev/null").c_str()); }
  CThrowawayAccount(const CThrowawayAccount&) = delete;
  CThrowawayAccount& operator=(const CThrowawayAccount&) = delete;
};

// A client run by root that puts the console's tasks into another account's
// table puts the sets there too: into that account's own data folder, its
// files, where the tasks (run as that account, with its data folder) read
// them; root's own sets stay as they were. A real throwaway account.
TEST_F(NetworkAdminServerTest, AnotherAccountsTasksFindTheSetsInItsOwnDataFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only root puts tasks into another account's table";
  const CThrowawayAccount throwaway;
  const passwd* user = getpwnam(throwaway.Name.c_str());
  ASSERT_NE(user, nullptr);
  const std::string account = throwaway.Name;
  const uid_t uid = user->pw_uid;
  const std::string data = std::string(user->pw_dir) + "/.local/share/ovindo";
  AddSet(CReserveState::GetSetsFile(), _T("Root's own"));

  const KString sets = m_pDatabase->GetFolder() + _T("sent.dat");
  AddSet(sets, _T("Documents"));
  const std::string update = Zip({{"sets", ReadFile(Narrow(sets))}});
  EXPECT_EQ(Put("update.cgi", "sched_user=" + account, update), "OK");
  EXPECT_EQ(Descriptions(CReserveState::GetSetsFile()), std::vector<std::string>{"Root's own"});
  EXPECT_EQ(Descriptions(Wide(data + "/sets.dat")), std::vector<std::string>{"Documents"});
  for (const std::string& path : {std::string(user->pw_dir) + "/.local", data, data + "/sets.dat"}) {
    struct stat status {};
    ASSERT_EQ(0, lstat(path.c_str(), &status)) << path;
    EXPECT_EQ(uid, status.st_uid) << path;
  }
  // The account reads them, as its tasks will.
  EXPECT_EQ(0, std::system(("runuser -u " + account + " -- test -r '" + data + "/sets.dat'").c_str()));

  // The task goes into the account's table, found among its sets, and its
  // line names no data folder: the account's own is used.
  const std::string table = std::string(getenv("OVINDO_HOME")) + "/crontabs/" + account;
  EXPECT_EQ(Raw("GET http://127.0.0.1/cgi-bin/addtask.cgi?bs=Documents&date=1900000000u&runType=1&sched_user=" + account +
                "&password=pa%26ss%20%2541word HTTP/1.0\r\n\r\n"),
            "OK");
  const std::string line = ReadFile(table);
  EXPECT_NE(line.find("# ovindo-task:"), std::string::npos) << line;
  EXPECT_EQ(line.find("OVINDO_HOME="), std::string::npos) << line;
  EXPECT_EQ(Raw("GET http://127.0.0.1/cgi-bin/addtask.cgi?bs=Root%27s%20own&date=1900000000u&runType=1&sched_user=" +
                account + "&password=pa%26ss%20%2541word HTTP/1.0\r\n\r\n"),
            "Can't find Backup Set");

  // A link the account planted in place of its sets is not followed.
  const std::string target = m_Files.Write("roots-file", "root's");
  unlink((data + "/sets.dat").c_str());
  ASSERT_EQ(0, symlink(target.c_str(), (data + "/sets.dat").c_str()));
  EXPECT_EQ(Put("update.cgi", "sched_user=" + account, update), "Can't replace old version of database on a new one");
  EXPECT_EQ(ReadFile(target), "root's");
}

// The key and the user's settings a console sends with the sets of another
// account's tasks go to that account's own key store and registry, where
// the tasks (run as that account) look for them; root's stay as they were.
TEST_F(NetworkAdminServerTest, AnotherAccountsKeyAndSettingsGoToItsOwnStores) {
  if (geteuid() != 0) GTEST_SKIP() << "only root serves another account's tasks";
  const CThrowawayAccount throwaway;
  const passwd* user = getpwnam(throwaway.Name.c_str());
  ASSERT_NE(user, nullptr);
  const std::string home = user->pw_dir;
  const uid_t uid = user->pw_uid;
  CReserveCryptProvider crypt;
  ASSERT_TRUE(crypt.IsAvailable());
  ASSERT_TRUE(crypt->GenerateKey(_T("Office"), _T("key password"), 0, 0)) << Narrow(crypt->GetLastErrorText());
  const std::string exported = m_Files.Native("office.pem");
  ASSERT_TRUE(crypt->ExportKey(_T("Office"), Wide(exported), 1));
  ASSERT_TRUE(crypt->DeleteKey(_T("Office")));
  const std::string separate = Narrow(CBackupSettingNames::SEPARATE_BACKUP_KEY);
  const std::string update = Zip({{"key", ReadFile(exported)}, {"HKEY_CURRENT_USER", separate + "&dword&7\r\n"}});

  EXPECT_EQ(Put("update.cgi", "sched_user=" + throwaway.Name, update), "OK");
  // Root's own store and settings got nothing.
  EXPECT_FALSE(crypt->HasKey(_T("Office")));
  EXPECT_EQ(CProgramRegistryKey(HKEY_CURRENT_USER).GetIntOrDefault(CBackupSettingNames::SEPARATE_BACKUP_KEY, -1), -1);
  // The account's did, every file and folder its own.
  const std::string keys = home + "/.local/share/ovindo/keys";
  const std::string registry = home + "/.config/ovindo/registry";
  CSecurityProvider accounts;
  accounts.UseStoreFolder(keys);
  EXPECT_TRUE(accounts.HasKey(_T("Office")));
  HKEY loaded = nullptr;
  ASSERT_EQ(RegLoadAppKeyW(Wide(registry + "/HKEY_CURRENT_USER.db"), &loaded, KEY_READ, 0, 0), ERROR_SUCCESS);
  EXPECT_EQ(CProgramRegistryKey(loaded).GetIntOrDefault(CBackupSettingNames::SEPARATE_BACKUP_KEY, -1), 7);
  RegCloseKey(loaded);
  for (const std::string& folder : {keys, registry}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      struct stat status {};
      ASSERT_EQ(0, lstat(entry.path().c_str(), &status));
      EXPECT_EQ(uid, status.st_uid) << entry.path();
      EXPECT_EQ(0600u, status.st_mode & 07777) << entry.path();
    }
    for (std::string part = folder; part.size() > home.size(); part = part.substr(0, part.rfind('/'))) {
      struct stat status {};
      ASSERT_EQ(0, lstat(part.c_str(), &status)) << part;
      EXPECT_EQ(uid, status.st_uid) << part;
    }
  }
  // The account writes its settings, as its own programs will.
  EXPECT_EQ(0, std::system(("runuser -u " + throwaway.Name + " -- test -w '" + registry + "/HKEY_CURRENT_USER.db-wal'").c_str()));

  // A link the account planted in place of its registry's log is not
  // followed: the command is refused and root's file left alone.
  const std::string target = m_Files.Write("roots-file", "root's");
  ASSERT_EQ(0, unlink((registry + "/HKEY_CURRENT_USER.db-wal").c_str()));
  ASSERT_EQ(0, symlink(target.c_str(), (registry + "/HKEY_CURRENT_USER.db-wal").c_str()));
  EXPECT_EQ(Put("update.cgi", "sched_user=" + throwaway.Name, update), "Can't replace old version of database on a new one");
  EXPECT_EQ(ReadFile(target), "root's");
}

// Which table a console's scheduler account names, for a client that runs
// as root and for one that does not.
TEST_F(NetworkAdminServerTest, OnlyRootChangesTheTasksOfAnotherAccount) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const struct {
    const char* Name;
    uid_t RunningAs;
    const char16_t* Requested;
    bool Taken;
    const char* Account;
    const char* Refusal;
  } rows[] = {
      {"none named", nobody->pw_uid, u"", true, "", ""},
      {"its own", nobody->pw_uid, u"nobody", true, "", ""},
      {"its own with a domain", nobody->pw_uid, u"HOST\\nobody", true, "", ""},
      {"another as nobody", nobody->pw_uid, u"daemon", false, "",
       "The console asked for the tasks of the account \"daemon\", but the network client runs as \"nobody\""},
      {"another as root", 0, u"daemon", true, "daemon", ""},
      {"another with a domain as root", 0, u".\\daemon", true, "daemon", ""},
      {"none such", 0, u"no-such-account-here", false, "", "which this computer does not have"},
      {"a path", 0, u"../etc", false, "", "which this computer does not have"},
      {"an option", 0, u"-r", false, "", "which this computer does not have"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    KString requested(row.Requested), account(_T("x")), refusal;
    EXPECT_EQ(CNetworkAdminHTTPServ::ChooseSchedulerAccount(&requested, row.RunningAs, account, refusal) != FALSE, row.Taken);
    EXPECT_EQ(Narrow(account), row.Account);
    if (*row.Refusal) EXPECT_NE(Narrow(refusal).find(row.Refusal), std::string::npos) << Narrow(refusal);
    else EXPECT_TRUE(refusal.IsEmpty());
  }
}

// When the schedule cannot follow a command, the reply stays the short text
// of the protocol, which the console shows as it came, and this computer's
// log and window say why and what to do.
TEST_F(NetworkAdminServerTest, AScheduleThatCannotBeActivatedIsExplainedInTheComputersLog) {
  // A table that cannot be read (a folder in its place) stops the schedule.
  const std::string table = std::string(getenv("OVINDO_HOME")) + "/crontab";
  unlink(table.c_str());
  ASSERT_EQ(mkdir(table.c_str(), 0700), 0);
  KString reply;
  EXPECT_EQ(Send(Command(3383), &reply), CNetworkAdminCommandSender::STATE_REPLY);
  EXPECT_EQ(Narrow(reply), "Cannot activate the schedule");
  rmdir(table.c_str());
  const KStringArray recent = m_pServer->GetLog().GetRecent();
  ASSERT_GT(recent.GetSize(), 0);
  const std::string line = Narrow(recent[recent.GetSize() - 1]);
  EXPECT_EQ(std::string::npos, line.find(".cgi")) << line;
  const std::string said = "The console's change to the scheduled runs was carried out, but the schedule of the backup "
                           "sets could not be brought up to date: ";
  ASSERT_NE(line.find(said), std::string::npos) << line;
  const std::string reason = line.substr(line.find(said) + said.size());
  EXPECT_EQ(reason, Narrow(CWindowsScheduleAPI::GetStatusText(ERROR_CANTREAD))) << line;
  EXPECT_NE(ReadFile(Narrow(m_pServer->GetLog().GetFile())).find(line), std::string::npos);
}

TEST_F(NetworkAdminServerTest, AnOldConsoleWithoutTlsIsToldInTheClear) {
  EXPECT_EQ(Raw("GET /cgi-bin/checklife.cgi?verify=on&password=x HTTP/1.0\r\n\r\n", false),
            "Cannot establish encrypted connection. You may use old version of Network Administration Console.");
}

TEST_F(NetworkAdminServerTest, ConcurrentUpdatesLeaveWholeFiles) {
  AddSet(Template(), _T("Daily $(user)"));
  m_Client.m_Templates.Add(_T("T"));
  ASSERT_EQ(SendReply(Command(3381)), KString(_T("OK")));  // confirms the computer once
  std::vector<std::thread> threads;
  std::vector<KString> replies(6);
  for (size_t i = 0; i < replies.size(); ++i)
    threads.emplace_back([&, i] { replies[i] = SendReply(Command(3381)); });
  for (std::thread& thread : threads) thread.join();
  for (const KString& reply : replies) EXPECT_EQ(reply, KString(_T("OK")));
  EXPECT_EQ(Descriptions(CReserveState::GetSetsFile()), std::vector<std::string>{"Daily alice"});
}

TEST_F(NetworkAdminServerTest, ACancelledRequestEndsAtOnce) {
  // A peer that accepts and never answers.
  CNetworkSocket silent;
  const unsigned port = static_cast<unsigned>(nettest::ListenOnAnyPort(silent, 4));
  ASSERT_NE(0u, port);
  CNetworkAdminCommandSender sender(*m_pDatabase, Command(3382), m_Client, static_cast<int>(port), Wide(m_ConsoleCertificate),
                                    Wide(m_ConsoleKey));
  std::thread worker([&] { EXPECT_EQ(sender.Run(), CNetworkAdminCommandSender::STATE_REPLY); });
  const SOCKET accepted = silent.Accept(nullptr, 20000);
  ASSERT_NE(accepted, INVALID_SOCKET);
  sender.Cancel();
  worker.join();
  closesocket(accepted);
  EXPECT_FALSE(sender.IsSuccess());
}

TEST_F(NetworkAdminServerTest, RegistryImportWritesOnlyTheExportedValues) {
  const std::string repair = Narrow(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY);
  const std::string separate = Narrow(CBackupSettingNames::SEPARATE_BACKUP_KEY);
  const std::string logSize = Narrow(CBackupSettingNames::MAX_LOG_SIZE_KEY);
  const std::string file = m_Files.Write("export", repair + "&string&on\r\n" + separate + "&dword&7\r\n" + logSize +
                                                        "&dword&many\r\n" + "Run&string&evil\r\n" + separate +
                                                        "&dword&8&9\r\n" + logSize + "&string&5\r\n");
  CNetworkAdminHTTPServ::ImportRegistryValues(Wide(file), HKEY_CURRENT_USER);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_EQ(Narrow(key.GetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY)), "on");
  EXPECT_EQ(key.GetIntOrDefault(CBackupSettingNames::SEPARATE_BACKUP_KEY, -1), 7);
  EXPECT_EQ(key.GetIntOrDefault(CBackupSettingNames::MAX_LOG_SIZE_KEY, -1), 0);
  EXPECT_TRUE(key.GetStringValue(_T("Run")).IsEmpty());
  // What the console exports reads back the same.
  const std::string exported = m_Files.Native("exported");
  ASSERT_TRUE(CNetworkAdminCommandSender::ExportRegistryValues(Wide(exported), HKEY_CURRENT_USER));
  EXPECT_EQ(m_Files.Read("exported"), repair + "&string&on\r\n" + separate + "&dword&7\r\n" + logSize + "&dword&0\r\n");
}

}  // namespace
