#pragma once
// CNetworkClientServer: the command server of a managed computer: listens
// on the console port and serves each connection on a thread of its own
// (CNetworkAdminHTTPServ), one command per connection.
//
// Outside peers are kept in bounds: at most MAX_CONNECTIONS at once (more
// are closed at once), every receive and send limited in time, wrong
// passwords counted per address and slowed down (CAgentlessLogonGuard), and
// commands that change files carried out one at a time.
#include <mutex>

#include "util/AdmittingServer.h"
#include "util/AgentlessLogonGuard.h"

class CNetworkClientServer : public CAdmittingServer {
 public:
  static constexpr int MAX_CONNECTIONS = 16;
  static constexpr DWORD IO_TIMEOUT = 60000;  // ms
  // The user's program-key value that holds the pinned console's
  // certificate fingerprint.
  static const TCHAR* const CONSOLE_CERTIFICATE_VALUE;
  // The user's program-key value of the access password (written by the
  // blind set-up or the administrator; never on a command line).
  static const TCHAR* const PASSWORD_VALUE;
  // The user's program-key value that names the one address to listen on
  // (a computer with several networks serves the console on one of them);
  // missing or empty: every address.
  static const TCHAR* const ADDRESS_VALUE;

  CNetworkClientServer();
  CNetworkClientServer(const CNetworkClientServer&) = delete;
  CNetworkClientServer& operator=(const CNetworkClientServer&) = delete;
  ~CNetworkClientServer() override;

  // The key and certificate this computer presents (made on first use).
  static KString GetCertificateFile(KString& error);
  void SetPassword(const KString& password) { m_strPassword = password; }
  // Listens on this address only (empty: every address); before Start.
  void SetAddress(const KString& address) { m_Listener.m_strAddress = address; }
  const KString& GetPassword() const { return m_strPassword; }

  // FALSE with GetErrorText when it cannot listen.
  BOOL Start(unsigned port);
  // Stops listening and waits for the connections under way.
  void Stop();
  int GetConnectionCount();

  CAgentlessLogonGuard& GetLogonGuard() { return m_Guard; }
  std::mutex& GetCommandLock() { return m_CommandLock; }

  // Serves one accepted socket (NetworkClientConnectionProc calls it).
  void Serve(SOCKET socket) override;

 private:
  bool Admit(SOCKET socket) override;
  void Release(SOCKET socket) override;

  CAgentlessLogonGuard m_Guard;
  std::mutex m_CommandLock;
  KString m_strPassword;
  int m_nConnections = 0;  // under m_lock
};

// The connection procedure handed to the listener: serves the accepted
// socket (its argument) for the server that admitted it.
DWORD NetworkClientConnectionProc(LPVOID socket);
