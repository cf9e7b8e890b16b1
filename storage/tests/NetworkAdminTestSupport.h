#pragma once
// What the network administration tests share: a private home with the
// program's texts, a console (its certificate, its database folder) and a
// real command server of a managed computer on a free loopback port, both
// in this process (they share the registry and the engine's files, which
// the tests use to see what a command changed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "testing/CronStandIn.h"
#include "testing/LoopbackPort.h"
#include "testing/ServerTestSupport.h"
#include "gui/Globals.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "storage/NetworkAdminCommandSender.h"
#include "storage/NetworkAdminDatabase.h"
#include "storage/NetworkClientServer.h"
#include "testing/TempFolder.h"

namespace netadmintest {

inline KString Wide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }
inline std::string Narrow(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

class NetworkAdminTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    ASSERT_TRUE(InitNetworkLibrary(nullptr));
    if (!CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "OpenSSL is not available";
    CReserveState::SetFileNames(m_Files.Path("sets.dat"), m_Files.Path("config.dat"));
    m_Files.MakeFolder("console");
    m_Files.MakeFolder("computer");
    m_Files.MakeFolder("other");
    ASSERT_TRUE(servertest::MakeServerCertificate(m_Files.Native("console"), m_ConsoleKey, m_ConsoleCertificate));
    ASSERT_TRUE(servertest::MakeServerCertificate(m_Files.Native("other"), m_OtherKey, m_OtherCertificate));
    std::string computerKey, computerCertificate;
    ASSERT_TRUE(servertest::MakeServerCertificate(m_Files.Native("computer"), computerKey, computerCertificate));
    m_ComputerPem = m_Files.Write("computer/both.pem", m_Files.Read("computer/server.key") + m_Files.Read("computer/server.pem"));
    m_pDatabase = std::make_unique<CNetworkAdminDatabase>(m_Files.Path("console/db"));
    m_Client.m_strName = _T("127.0.0.1");
    m_Client.m_strAccessPassword = _T("pa&ss %41word");
    m_Client.m_strUser = _T("alice");
    m_Client.m_strEmail = _T("alice@example.org");
    ASSERT_TRUE(StartServer(m_Client.m_strAccessPassword));
    StartCron();
  }
  void TearDown() override {
    m_pServer.reset();
    m_Cron.Stop();
    m_pDatabase.reset();
    // The engine's files go back to the program's own, with what they hold.
    CReserveState::ResetFileNames();
    ov::test::ShellTestHome::TearDown();
  }

  // Commands that change the sets bring the scheduler up to date, which
  // needs a cron daemon: a stand-in of that name runs while the test does.
  void StartCron() { ASSERT_NO_FATAL_FAILURE(m_Cron.Start(m_Files.Native())); }

  bool StartServer(const KString& password) {
    m_pServer.reset();
    // The first start takes a free port; a later one comes back on the
    // same, which the console's record names.
    const auto start = [this, &password](unsigned port) {
      m_pServer = std::make_unique<CNetworkClientServer>();
      m_pServer->SetCertificateFile(Wide(m_ComputerPem));
      m_pServer->SetPassword(password);
      if (m_LogonDeadline.count()) m_pServer->SetLogonDeadline(m_LogonDeadline);
      return m_pServer->Start(port) != FALSE;
    };
    if (m_nPort) return ov::test::StartAgainOnPort(m_nPort, start);
    m_nPort = ov::test::StartOnFreePort(start);
    return m_nPort != 0;
  }

  // Sends a command as the console does, confirming a computer met for the
  // first time; the final state.
  int Send(CNetworkAdminCommandInfo& command, KString* reply = nullptr, const std::string& key = {},
           const std::string& certificate = {}) {
    CNetworkAdminCommandSender sender(*m_pDatabase, command, m_Client, static_cast<int>(m_nPort),
                                      Wide(certificate.empty() ? m_ConsoleCertificate : certificate),
                                      Wide(key.empty() ? m_ConsoleKey : key));
    sender.SetConfirmPeer([this](const KString&, const KString&) {
      ++m_nConfirmed;
      return m_bConfirm;
    });
    const int state = sender.Run();
    if (reply) *reply = sender.GetReply();
    m_LastError = Narrow(sender.GetRequestError());
    return state;
  }
  KString SendReply(CNetworkAdminCommandInfo& command) {
    KString reply;
    Send(command, &reply);
    return reply;
  }
  static CNetworkAdminCommandInfo& Command(int textId) {
    for (CNetworkAdminCommandInfo& command : g_NetworkAdminCommands)
      if (command.m_nCommand == textId) return command;
    static CNetworkAdminCommandInfo oem(CNetworkAdminCommandSender::OEM_COMMAND, 0, 1, 1, 0, _T("oem.cgi"));
    return oem;
  }
  // A set saved into a sets database file.
  static void AddSet(const KString& file, const TCHAR* description) {
    CDirInfo set;
    set.m_strDescription = description;
    set.m_IncludeList.Add(TRUE, u"/home/user/Documents/", u"*.doc;", u"");
    CDirInfoDatabase database(file, 1);
    ASSERT_EQ(database.Save(set), CDirInfo::SAVE_OK);
  }
  // The console's records: every computer in the group "Office", each
  // allowed the template "Office", which holds the one set `set`. Computer
  // i's user is "user<i>" (a set may name it as "$(user)").
  void MakeOfficeGroup(const std::vector<std::string>& addresses, const std::string& password, const TCHAR* set) {
    auto* group = new CNAClientInfo;
    group->m_strName = _T("Office");
    group->m_nIsGroup = 1;
    ASSERT_NE(m_pDatabase->AddRecord(group, _T("")), nullptr);
    std::string access;
    for (size_t i = 0; i < addresses.size(); ++i) {
      auto* computer = new CNAClientInfo;
      computer->m_strName = Wide(addresses[i]);
      computer->m_strAccessPassword = Wide(password);
      computer->m_strUser = Wide("user" + std::to_string(i));
      ASSERT_NE(m_pDatabase->AddRecord(computer, _T("Office")), nullptr) << addresses[i];
      access += addresses[i] + "\r\n";
    }
    ASSERT_TRUE(m_pDatabase->SaveClients());
    AddSet(m_Files.Path("console/db/Office.dat"), set);
    m_Files.Write("console/db/Office.dat.acs", access);
    ASSERT_TRUE(m_pDatabase->LoadTemplates());
  }
  static std::vector<std::string> Descriptions(const KString& file) {
    std::vector<std::string> names;
    CDirInfoDatabase database(file, 1);
    while (CDirInfo* set = database.GetNext()) {
      names.push_back(Narrow(set->m_strDescription));
      CDirInfoDatabase::Delete(set);
    }
    return names;
  }

  ov::test::TempFolder m_Files;
  std::string m_ConsoleKey, m_ConsoleCertificate, m_OtherKey, m_OtherCertificate, m_ComputerPem;
  std::unique_ptr<CNetworkAdminDatabase> m_pDatabase;
  std::unique_ptr<CNetworkClientServer> m_pServer;
  CNAClientInfo m_Client;
  unsigned m_nPort = 0;
  // The server's logon deadline (0: its own).
  std::chrono::milliseconds m_LogonDeadline{0};
  ov::test::CCronStandIn m_Cron;
  bool m_bConfirm = true;
  int m_nConfirmed = 0;
  std::string m_LastError;
};

}  // namespace netadmintest
