#pragma once
// CNetworkClientServer: the command server of a managed computer: listens
// on the console port and serves each connection on a thread of its own
// (CNetworkAdminHTTPServ), one command per connection.
//
// Outside peers are kept in bounds: every receive and send is limited in
// time, wrong passwords are counted per address and slowed down
// (CAgentlessLogonGuard), and commands that change files are carried out
// one at a time. A connection that has not proved the access password is a
// stranger and is held only briefly:
//   - the whole logon (the TLS handshake, the request's header, the
//     password) must be done within the logon deadline, or a watch thread
//     closes the connection, however the peer spaces out what it sends;
//   - one address (an IPv6 /64 network counts as one) holds at most
//     MAX_PER_ADDRESS connections: a new one from it takes the place of its
//     oldest stranger;
//   - when all MAX_CONNECTIONS are taken, a new connection takes the place
//     of the oldest stranger; it is refused only when every connection has
//     proved the password or is the pinned console's;
//   - a connection that completed the TLS handshake with the pinned
//     console's certificate is never displaced (only the deadline holds it);
//   - an address whose connection was displaced displaces no one for the
//     logon deadline: it gets a free slot or none. Strangers that come back
//     the moment they are closed would otherwise pass the displacement on
//     from one to the next until the console's own connection, still in its
//     handshake, is the oldest stranger and goes.
// So no one without the password can keep the console out for longer than
// it takes the console to log on.
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "storage/NetworkClientLog.h"
#include "util/AdmittingServer.h"
#include "util/AgentlessLogonGuard.h"

class CNetworkClientServer : public CAdmittingServer {
 public:
  static constexpr int MAX_CONNECTIONS = 16;
  static constexpr int MAX_PER_ADDRESS = 8;
  static constexpr DWORD IO_TIMEOUT = 60000;  // ms
  static constexpr std::chrono::seconds DEFAULT_LOGON_DEADLINE{CAgentlessLogonGuard::DEFAULT_LOGON_DEADLINE};
  // The user's program-key value that holds the pinned console's
  // certificate fingerprint.
  static const TCHAR* const CONSOLE_CERTIFICATE_VALUE;
  // The user's program-key value of the access password (written by the
  // blind set-up, or given to the switch on standard input; never on a
  // command line).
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
  // The time a connection has to prove the password; before Start.
  void SetLogonDeadline(std::chrono::milliseconds deadline) { m_LogonDeadline = deadline; }

  // FALSE with GetErrorText when it cannot listen.
  BOOL Start(unsigned port);
  // Stops listening, closes the connections that have not proved the
  // password and waits for the commands under way.
  void Stop();
  // Connections open now (counted until their threads have let them go).
  int GetConnectionCount();
  // Connections that proved the password: commands under way.
  int GetCommandCount();

  // The network client run as a service takes its access password from a
  // file of the machine's data folder ("services/<service>.password") that
  // belongs to the service's account alone (0600): the account it runs as
  // reads it, whoever installed the service. The blind set-up writes it.
  static KString GetServicePasswordFile(const KString& service);
  // FALSE with `error` when the file cannot be written or given to the
  // account (which needs root, unless it is the writer's own).
  static BOOL SaveServicePassword(const KString& service, const KString& account, const KString& password,
                                  KString& error);
  static BOOL ReadServicePassword(const KString& service, KString& password);

  CNetworkClientLog& GetLog() { return m_Log; }
  CAgentlessLogonGuard& GetLogonGuard() { return m_Guard; }
  std::mutex& GetCommandLock() { return m_CommandLock; }
  // The connection on `socket` proved the password: the logon's bounds no
  // longer hold it. False when it was closed meanwhile.
  bool MarkProved(SOCKET socket);
  // The connection on `socket` completed the TLS handshake with the pinned
  // console's certificate: no stranger's connection displaces it.
  void MarkConsole(SOCKET socket);

  // Serves one accepted socket (NetworkClientConnectionProc calls it).
  void Serve(SOCKET socket) override;

 private:
  struct CSession {
    SOCKET Socket = INVALID_SOCKET;
    std::string AddressKey;
    std::chrono::steady_clock::time_point Start;
    bool Proved = false;
    bool Console = false;
    bool Closing = false;
  };
  // At most this many addresses whose connections were displaced are kept
  // (more forget the oldest): a flood of addresses costs bounded memory.
  static constexpr size_t MAX_DISPLACED_ADDRESSES = 4096;

  bool Admit(SOCKET socket) override;
  void Release(SOCKET socket) override;
  // m_lock held.
  CSession* FindSession(SOCKET socket);
  void Close(CSession& session);
  // Closes the oldest stranger among the open connections (of `key` only,
  // when given) and notes its address; false when there is none.
  bool Displace(const std::string* key, std::chrono::steady_clock::time_point now);
  // Whether a connection from `key` was displaced within the logon
  // deadline (the older notes are forgotten on the way).
  bool WasDisplacedLately(const std::string& key, std::chrono::steady_clock::time_point now);
  void WatchLogons();

  CAgentlessLogonGuard m_Guard;
  CNetworkClientLog m_Log;
  std::mutex m_CommandLock;
  KString m_strPassword;
  std::chrono::milliseconds m_LogonDeadline = DEFAULT_LOGON_DEADLINE;
  std::list<CSession> m_Sessions;  // under m_lock, in the order they came
  // Under m_lock: when each address last lost a connection to displacement.
  std::map<std::string, std::chrono::steady_clock::time_point> m_Displaced;
  std::thread m_Watch;
  bool m_bStopWatch = false;  // under m_lock
};

// The connection procedure handed to the listener: serves the accepted
// socket (its argument) for the server that admitted it.
DWORD NetworkClientConnectionProc(LPVOID socket);
