#pragma once
// CTapeSharingServer: this computer's tape-sharing server. It lets other
// computers list the units shared in the shared-units database
// (CSharedTapeUnitsDatabase) and, with a unit's password, write to and read
// from that unit as a tape storage of theirs (the protocol is in
// TapeSharingClient.h). The tape device console runs it while it is open.
//
// Every connection is TLS: the server presents the certificate of
// GetCertificateFile, which a client pins. Outside clients are kept in
// bounds as the backup agent keeps them: at most MAX_SESSIONS connections
// at once, a connection beyond them taking the place of the oldest one that
// has not logged on (and refused when all have); a connection that has not
// logged on within LOGON_DEADLINE seconds is closed; failed logons are
// counted per client address and slow the next ones down
// (CAgentlessLogonGuard). A logged-on connection holds its unit, so no other
// one writes it meanwhile, and is closed after IDLE_LIMIT of silence.
//
// Threads: the listener's thread and one thread per connection (running
// ShareTapeUnitProc); Stop ends them all.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "util/AdmittingServer.h"
#include "util/AgentlessLogonGuard.h"

class CTapeSharingServer : public CAdmittingServer {
 public:
  static constexpr unsigned MAX_SESSIONS = CAgentlessLogonGuard::DEFAULT_MAX_SESSIONS;
  static constexpr int64_t LOGON_DEADLINE = CAgentlessLogonGuard::DEFAULT_LOGON_DEADLINE;  // seconds
  static constexpr DWORD IDLE_LIMIT = 15 * 60 * 1000;                                     // ms
  // How long Stop waits for the connections to end.
  static constexpr DWORD STOP_WAIT_MS = 120000;

  CTapeSharingServer();
  CTapeSharingServer(const CTapeSharingServer&) = delete;
  CTapeSharingServer& operator=(const CTapeSharingServer&) = delete;
  ~CTapeSharingServer() override;

  // The PEM file (private key and certificate) the server presents: made on
  // first use in a private folder of the per-user data folder. Empty, with
  // the reason, when it cannot be made (OpenSSL missing).
  static KString GetCertificateFile(KString& error);

  // Listens on `port` (a running server is stopped first). FALSE with
  // GetErrorText when it cannot.
  BOOL Start(unsigned port);
  void Stop();
  BOOL IsRunning() const { return m_bRunning; }
  // Connections served now.
  int GetSessionCount();
  CAgentlessLogonGuard& GetLogonGuard() { return m_Guard; }

  // Serves one accepted connection to its end (ShareTapeUnitProc calls it).
  void Serve(SOCKET socket) override;

 private:
  struct CSession {
    SOCKET Socket = INVALID_SOCKET;
    CNetworkSocket* Connection = nullptr;  // while its thread serves it
    bool LoggedOn = false;
    bool Closing = false;
  };
  class CConnection;

  bool Admit(SOCKET socket) override;
  void Release(SOCKET socket) override;
  // Caller holds the lock.
  CSession* FindSession(SOCKET socket);
  void Close(CSession& session);

  CAgentlessLogonGuard m_Guard;
  bool m_bRunning = false;
  std::list<CSession> m_Sessions;  // under m_lock, in the order they came
  friend class CConnection;
};

// The connection procedure of the tape-sharing server: serves the accepted
// socket (its argument) for the server that admitted it.
DWORD ShareTapeUnitProc(LPVOID socket);
