#pragma once
// The agent's process-wide settings, its log, the session key and the file
// encipherer of "/CRYPT".

#include <cstdint>

#include "util/AgentlessLogonGuard.h"
#include "util/KString.h"
#include "util/SessionKey.h"

struct CAgentlessSettings {
  static constexpr unsigned DEFAULT_PORT = 4355;
  // Sessions served at once. The agent has one client, the engine, which
  // keeps up to 32 sessions of its own; the server makes room for the
  // descriptors all of them may hold (CAgentlessConnection::MAX_OPEN_FILES
  // files each).
  static constexpr unsigned DEFAULT_MAX_CONNECTIONS = CAgentlessLogonGuard::DEFAULT_MAX_SESSIONS;
  // Seconds a session has to log on, whatever its idle limit.
  static constexpr int64_t DEFAULT_LOGON_DEADLINE = CAgentlessLogonGuard::DEFAULT_LOGON_DEADLINE;

  int nSSLFlags = 0;
  KString strComputerName;
  unsigned nPort = DEFAULT_PORT;
  int64_t nIdleTimeout = 0;          // seconds without any activity before the program ends
  int64_t nConnectionIdleLimit = 0;  // seconds a session may stay silent; 0: no limit
  KString strLogPath;                // empty: "agentless.log" in the program folder
  // PEM certificate of the engine. When set, a TLS session is accepted only
  // from the engine that presents exactly this certificate.
  KString strPeerCertificate;
  // Sessions served at once (0: DEFAULT_MAX_CONNECTIONS). A connection
  // beyond them takes the place of the oldest session that has not logged
  // on, or is refused when every session has.
  unsigned nMaxConnections = DEFAULT_MAX_CONNECTIONS;
  // PEM file with the agent's own key and certificate, shown to the engine
  // in every TLS session (CAgentlessCertificate); empty: the default file,
  // made at the first start with TLS.
  KString strOwnCertificate;
  int64_t nLogonDeadline = DEFAULT_LOGON_DEADLINE;
  KString strServiceName;
  KString strAccountName;
  KString strVersion = _T("V3.00");
};

// The settings of this process.
extern CAgentlessSettings g_agentlessSettings;

// A switch begins with '/' and holds no other '/': "/APP" is a switch,
// "/var/log/agentless.log" a path (paths are native here).
bool IsAgentSwitch(const TCHAR* argument);

// Walks argv[1..argc) skipping switches, and assigns
// the others in order: ssl flags, computer name, port, idle time-out,
// connection idle limit, log path, engine certificate, connection limit,
// the agent's own certificate.
// True when at least four were assigned.
bool ParseAgentArguments(int argc, const TCHAR* const* argv, CAgentlessSettings& settings);

// The C runtime's decimal conversion: leading digits after an optional sign,
// 0 for text that is no number.
int64_t ParseAgentNumber(const TCHAR* text);

// One line "[dd.mm.yyyy hh:mm:ss][version][computer][account] text" appended
// to the log file under a process-wide lock. A log that cannot be opened
// loses the line.
void WriteAgentLog(const TCHAR* text);
void WriteAgentLog(const CAgentlessSettings& settings, const TCHAR* text);

// Enciphers the input file into the output file (no header, the length
// rounded up to a multiple of 8). Nonzero when the output was written.
int EncryptFileWithKey(const TCHAR* input, const TCHAR* output, const TCHAR* keyText);
