/*
 * Serves shared tape units to remote clients over TLS, with one thread and one CConnection for an
 * accepted socket. Admit puts a CSession in m_Sessions, Serve finds it by its socket, and Run
 * passes request lines to handlers until one returns false. LIST and UNITS need no logon; the tape
 * requests work on the CBackupStorageTape that Logon opens and the connection then owns. The
 * session list is shared between threads under m_lock, and Stop and Admit end a connection from
 * outside by closing its socket.
 */
#include "engine/storages/media/TapeSharingServer.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/devices/TapeUnitList.h"
#include "engine/storages/media/BackupStorageTape.h"
#include "engine/keys/CertificateGenerator.h"
#include "engine/storages/media/SharedTapeUnitsDatabase.h"
#include "engine/storages/media/TapeSharingClient.h"
#include "platform/win32/Handle.h"
#include "util/CharSet.h"
#include "util/SystemUtil.h"

namespace {

typedef CTapeSharingClient Protocol;

}  // namespace

DWORD ShareTapeUnitProc(LPVOID argument) {
  CAdmittingServer::ServeAdmitted(argument);
  return 0;
}

// One client's connection, from the TLS handshake to its end.
class CTapeSharingServer::CConnection {
 public:
  // m_Start is taken before the TLS handshake, so a slow handshake uses up part of the time
  // allowed for the logon.
  CConnection(CTapeSharingServer& server, CSession& session, CNetworkSocket& socket)
      : m_Server(server), m_Session(session), m_Socket(socket), m_Start(std::chrono::steady_clock::now()) {}

  // A handler returns false when the connection cannot go on, which ends the loop. A refused
  // request is answered with an error and returns true, so the client may try again.
  void Run() {
    KString address;
    int port = 0;
    // m_Guard counts failed logons under this address, so it is taken before any request is read.
    if (m_Socket.GetAddress(address, &port, 1)) m_strAddress = std::string(CImmutableANSIString(address, CP_UTF8));
    if (!ArmDeadline()) return;
    // Nothing is said before the connection is protected.
    if (!m_Socket.SetSSLServerMode(m_Server.m_strCertificate, m_Server.m_strCertificate)) return;
    for (;;) {
      // Armed again for each line, because a logon in the previous turn changes the limit from the
      // rest of the logon time to IDLE_LIMIT.
      if (!ArmDeadline()) return;
      KString line;
      if (!m_Socket.RecvLine(line)) return;
      const KStringArray words = Protocol::SplitWords(line);
      const KString& command = words[0];
      if (command == _T("QUIT")) {
        // The unit is free before the client hears so: a client that
        // comes back at once finds it free.
        m_pStorage.reset();
        Reply(0, KString());
        return;
      }
      bool keep = true;
      // The order of these tests matters: the handlers below the test of m_pStorage use the
      // pointer unchecked, so a request that needs the tape belongs below it. A wrong number of
      // words misses its branch: LOGON with one argument gets ERROR_ACCESS_DENIED before a logon
      // and ERROR_INVALID_FUNCTION after one.
      if (command == _T("LIST")) keep = List();
      else if (command == _T("UNITS")) keep = Units();
      else if (command == _T("LOGON") && words.GetSize() == 3) keep = Logon(words[1], words[2]);
      else if (!m_pStorage) keep = Protocol::SendError(m_Socket, ERROR_ACCESS_DENIED, _T("Log on to a unit first."));
      else if (command == _T("LABEL")) keep = Label();
      else if (command == _T("FILES")) keep = Files();
      else if (command == _T("GET") && words.GetSize() == 2) keep = Get(words[1]);
      else if (command == _T("PUT") && words.GetSize() == 3) keep = Put(words[1], words[2]);
      else if (command == _T("DELETE") && words.GetSize() == 2) keep = Delete(words[1]);
      else if (command == _T("REOPEN")) keep = Reopen();
      else keep = Protocol::SendError(m_Socket, ERROR_INVALID_FUNCTION, _T("Unknown request."));
      if (!keep) return;
    }
  }

 private:
  // Until the logon the connection may last LOGON_DEADLINE seconds in all;
  // then IDLE_LIMIT between requests.
  bool ArmDeadline() {
    if (m_pStorage) {
      m_Socket.SetTimeouts(IDLE_LIMIT);
      return true;
    }
    // Requests do not extend the time: 3 seconds after m_Start, LOGON_DEADLINE less 3 seconds is
    // left. The cast drops fractions, so less than one millisecond counts as none and ends the
    // connection.
    const auto left = m_Start + std::chrono::seconds(LOGON_DEADLINE) - std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    if (ms <= 0) return false;
    m_Socket.SetTimeouts(static_cast<DWORD>(ms));
    return true;
  }

  bool Reply(DWORD code, const KString& text) {
    return code ? Protocol::SendError(m_Socket, code, text) != 0 : Protocol::SendLine(m_Socket, _T("OK")) != 0;
  }
  // The result tells whether the answer was sent, not whether the request succeeded; the handlers
  // keep to the same rule.
  bool Failure(DWORD code, const KString& reason) {
    return Protocol::SendError(m_Socket, code, m_pStorage ? m_pStorage->DescribeFailure(code, reason) : reason) != 0;
  }

  // An empty line closes the answer, so an empty name must be skipped as well: the client would
  // take it for the end of the list.
  bool List() {
    KStringArray names, passwords;
    int port = -1;
    CSharedTapeUnitsDatabase::Read(names, passwords, port);
    for (int i = 0; i < names.GetSize(); ++i) {
      // A name is one line of the answer; one that could not be (it holds
      // a line end) is left out.
      if (names[i].Find(TCHAR('\r')) >= 0 || names[i].Find(TCHAR('\n')) >= 0 || names[i].IsEmpty()) continue;
      if (!Protocol::SendLine(m_Socket, names[i])) return false;
    }
    return Protocol::SendLine(m_Socket, KString()) != 0;
  }

  // The units with their models. Only what the kernel tells of the unit
  // (no request reaches the unit itself): it is asked before any logon.
  bool Units() {
    KStringArray names, passwords;
    int port = -1;
    CSharedTapeUnitsDatabase::Read(names, passwords, port);
    if (!Reply(0, KString())) return false;
    for (int i = 0; i < names.GetSize(); ++i) {
      // The names LIST leaves out, for the same units in both.
      if (names[i].Find(TCHAR('\r')) >= 0 || names[i].Find(TCHAR('\n')) >= 0 || names[i].IsEmpty()) continue;
      const KString model = CTapeUnitList::GetUnitModel(names[i]);
      // Names are encoded here, unlike in LIST, because each shares its line with the model and a
      // space parts the two.
      if (!Protocol::SendLine(m_Socket, Protocol::EncodeToken(names[i]) + _T(" ") + Protocol::EncodeToken(model)))
        return false;
    }
    return Protocol::SendLine(m_Socket, KString()) != 0;
  }

  // The unit is not opened before the password has matched. Tokens that cannot be decoded are
  // answered before BeginAttempt and do not count as a failed logon.
  bool Logon(const KString& unitToken, const KString& passwordToken) {
    KString unit, password;
    if (!Protocol::DecodeToken(unitToken, unit) || !Protocol::DecodeToken(passwordToken, password))
      return Protocol::SendError(m_Socket, ERROR_INVALID_PARAMETER, _T("Damaged request.")) != 0;
    typedef CAgentlessLogonGuard::Outcome Outcome;
    // An address that failed recently is refused at once, without a check:
    // nothing waits for it, so it holds up no one else.
    if (!m_Server.m_Guard.BeginAttempt(m_strAddress, std::chrono::steady_clock::now()))
      return Protocol::SendError(m_Socket, ERROR_LOGON_FAILURE, GetSystemErrorText(ERROR_LOGON_FAILURE)) != 0;
    KString expected;
    // An unknown unit and a wrong password answer alike.
    const bool ok = CSharedTapeUnitsDatabase::FindUnit(unit, expected) && IsSameSecret(expected, password);
    // Follows a BeginAttempt that returned true, on success and failure alike. It comes before the
    // unit is opened, so a right password counts as a success even when OpenUnit then fails.
    m_Server.m_Guard.EndAttempt(m_strAddress, ok ? Outcome::Succeeded : Outcome::Failed, std::chrono::steady_clock::now());
    if (!ok) return Protocol::SendError(m_Socket, ERROR_LOGON_FAILURE, GetSystemErrorText(ERROR_LOGON_FAILURE)) != 0;
    CBackupStorageInfo info;
    info.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
    info.m_strStoragePath = unit;
    // The new storage reaches m_pStorage after OpenUnit has succeeded. If it fails, the object is
    // destroyed on return, and a unit held from an earlier logon on this connection stays held.
    auto storage = std::make_unique<CBackupStorageTape>(info);
    if (const DWORD error = storage->OpenUnit()) return Protocol::SendError(m_Socket, error, storage->DescribeFailure(error, KString())) != 0;
    m_pStorage = std::move(storage);
    {
      // Admit reads LoggedOn on another thread to choose which connection gives way, hence the
      // lock. Once it is set, this connection is no longer displaced.
      std::lock_guard lock(m_Server.m_lock);
      m_Session.LoggedOn = true;
    }
    return Reply(0, KString());
  }

  bool Label() {
    CTapeVolume::CLabel label;
    const DWORD result = m_pStorage->ReadLabel(label);
    if (result) return Failure(result, KString());
    return Protocol::SendLine(m_Socket, _T("OK ") + Protocol::EncodeToken(label.Name)) != 0;
  }

  // The whole list is read before OK goes out, so a tape error can still be the answer itself. A
  // line holds size, time and name token, as in "1024 5000 " followed by the token, and an empty
  // line ends the list.
  bool Files() {
    std::vector<CTapeVolume::CEntry> files;
    KString reason;
    const DWORD result = m_pStorage->ReadFiles(files, reason);
    // A blank tape holds nothing.
    if (result && result != ERROR_NO_DATA_DETECTED) return Failure(result, reason);
    if (!Protocol::SendLine(m_Socket, _T("OK"))) return false;
    for (const CTapeVolume::CEntry& file : files) {
      KString line;
      line.Format(_T("%I64u %I64d "), file.Size, file.Time);
      if (!Protocol::SendLine(m_Socket, line + Protocol::EncodeToken(file.Name))) return false;
    }
    return Protocol::SendLine(m_Socket, KString()) != 0;
  }

  bool Get(const KString& token) {
    KString name, reason;
    if (!Protocol::DecodeToken(token, name)) return Protocol::SendError(m_Socket, ERROR_INVALID_PARAMETER, _T("Damaged request.")) != 0;
    CTapeVolume::CEntry entry;
    if (const DWORD result = m_pStorage->FindFile(name, entry, reason)) return Failure(result, reason);
    KString line;
    line.Format(_T("OK %I64u"), entry.Size);
    if (!Protocol::SendLine(m_Socket, line)) return false;
    // Both a lost connection and a tape error stop ReadEntry, and this flag tells them apart.
    // After a failed send the connection ends without an answer; a tape error is sent where END
    // would stand, and the connection goes on.
    bool sent = true;
    const DWORD result = m_pStorage->ReadEntry(entry, [this, &sent](const void* data, DWORD size) -> DWORD {
      sent = Protocol::SendPiece(m_Socket, data, size) != 0;
      return sent ? 0 : ERROR_BROKEN_PIPE;
    });
    if (!sent) return false;
    return result ? Failure(result, KString()) : Protocol::SendLine(m_Socket, _T("END")) != 0;
  }

  bool Put(const KString& sizeToken, const KString& nameToken) {
    KString name;
    uint64_t size = 0;
    // An error here is answered in place of the OK that calls for the pieces, so this path has
    // nothing to drain.
    if (!Protocol::ParseNumber(sizeToken, size) || !Protocol::DecodeToken(nameToken, name) || name.IsEmpty())
      return Protocol::SendError(m_Socket, ERROR_INVALID_PARAMETER, _T("Damaged request.")) != 0;
    if (!Protocol::SendLine(m_Socket, _T("OK"))) return false;
    std::vector<char> piece;
    size_t used = 0;
    bool ended = false, broken = false;
    // The pieces as the client sends them, handed out as the tape asks.
    auto next = [&]() -> bool {
      // Takes one DATA line and its bytes into piece. The comma expressions set a flag and return
      // false: ended for the client's END, broken for a lost connection or a malformed line, after
      // which the start of the next line is unknown.
      KString line;
      uint64_t length = 0;
      if (!m_Socket.RecvLine(line)) return broken = true, false;
      if (line == _T("END")) return ended = true, false;
      if (line.Left(5) != _T("DATA ") || !Protocol::ParseNumber(line.Mid(5), length) ||
          length > CTapeSharingClient::PIECE_SIZE)
        return broken = true, false;
      // The length was held against PIECE_SIZE first, so the number a client sends cannot size
      // this buffer at will.
      piece.resize(static_cast<size_t>(length));
      used = 0;
      if (!Protocol::ReceiveExactly(m_Socket, piece.data(), static_cast<DWORD>(length))) return broken = true, false;
      return true;
    };
    KString reason;
    const DWORD result = m_pStorage->WriteStream(name, size, [&](void* buffer, DWORD capacity, DWORD& got) -> DWORD {
      got = 0;
      // This is a loop because a piece of length 0 is accepted and leaves used equal to
      // piece.size() again. A 100-byte piece asked for 64 bytes at a time gives 64, then 36, and
      // the third call fetches the next piece. Returning 0 with got at 0 marks the end of the
      // stream.
      while (used == piece.size()) {
        if (ended) return 0;
        if (!next()) return broken ? ERROR_BROKEN_PIPE : 0;
      }
      got = static_cast<DWORD>(std::min<size_t>(capacity, piece.size() - used));
      memcpy(buffer, piece.data() + used, got);
      used += got;
      return 0;
    }, reason);
    // What the tape did not take is read to its end, so that the
    // connection stays in step.
    while (!ended && !broken) next();
    if (broken) return false;
    return result ? Failure(result, reason) : Reply(0, KString());
  }

  bool Delete(const KString& token) {
    KString name, reason;
    if (!Protocol::DecodeToken(token, name)) return Protocol::SendError(m_Socket, ERROR_INVALID_PARAMETER, _T("Damaged request.")) != 0;
    const DWORD result = m_pStorage->RemoveFile(name, reason);
    return result ? Failure(result, reason) : Reply(0, KString());
  }

  // m_pStorage is kept even when reopening fails, so the client can ask again without a new logon.
  bool Reopen() {
    KString reason;
    const DWORD result = m_pStorage->Reopen(reason);
    return result ? Failure(result, reason) : Reply(0, KString());
  }

  CTapeSharingServer& m_Server;
  CSession& m_Session;
  CNetworkSocket& m_Socket;
  std::chrono::steady_clock::time_point m_Start;
  std::string m_strAddress;
  // Empty until a logon succeeds; its destruction gives up the unit.
  std::unique_ptr<CBackupStorageTape> m_pStorage;
};

CTapeSharingServer::CTapeSharingServer() = default;

// Stop must run here, while the members the connection threads use still exist; in the base class
// destructor they would be gone.
CTapeSharingServer::~CTapeSharingServer() { Stop(); }

KString CTapeSharingServer::GetCertificateFile(KString& error) {
  const KString file = EnsureServerCertificate(_T("tapeshare"), _T("server.pem"), _T("Ovindo tape sharing"), error);
  if (file.IsEmpty()) error = KString(_T("The tape-sharing certificate cannot be made: ")) + error;
  return file;
}

// The flag is set after Listen has succeeded, so a failed start leaves IsRunning false, as Stop
// left it.
BOOL CTapeSharingServer::Start(unsigned port) {
  Stop();
  if (!Listen(ShareTapeUnitProc, port, GetCertificateFile)) return FALSE;
  m_bRunning = true;
  return TRUE;
}

// Listening ends first, so that no session joins the list after the loop has closed those in it.
// wait_for gives up m_lock while it waits, which lets the connection threads take their sessions
// off the list.
void CTapeSharingServer::Stop() {
  StopListening();
  std::unique_lock lock(m_lock);
  for (CSession& session : m_Sessions) Close(session);
  m_changed.notify_all();
  // The sessions leave the list from their own threads, which touch this
  // object until then.
  m_changed.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS), [this] { return m_Sessions.empty(); });
  m_bRunning = false;
}

// A session marked Closing stays in the list until its thread is done, so this count can be lower
// than m_Sessions.size().
int CTapeSharingServer::GetSessionCount() {
  std::lock_guard lock(m_lock);
  int count = 0;
  for (const CSession& session : m_Sessions)
    if (!session.Closing) ++count;
  return count;
}

// The mark is set even when no thread has taken the socket up yet: Serve then sees it and does not
// start the connection.
void CTapeSharingServer::Close(CSession& session) {
  session.Closing = true;
  if (session.Connection) session.Connection->Close();
}

// Walks and changes m_Sessions without locking, so the caller must hold m_lock.
bool CTapeSharingServer::Admit(SOCKET socket) {
  unsigned served = 0;
  for (const CSession& session : m_Sessions)
    if (!session.Closing) ++served;
  if (served >= MAX_SESSIONS) {
    // The oldest connection that has not logged on gives way.
    CSession* displaced = nullptr;
    // New sessions join at the back, so the first match is the oldest. The displaced one stops
    // counting at once though its thread may still run, so the list can be longer than
    // MAX_SESSIONS for a while.
    for (CSession& session : m_Sessions)
      if (!session.Closing && !session.LoggedOn) {
        displaced = &session;
        break;
      }
    if (!displaced) return false;
    Close(*displaced);
    m_changed.notify_all();
  }
  CSession session;
  session.Socket = socket;
  m_Sessions.push_back(session);
  return true;
}

// The pointer stays valid while other sessions come and go, because std::list does not move its
// elements.
CTapeSharingServer::CSession* CTapeSharingServer::FindSession(SOCKET socket) {
  for (CSession& session : m_Sessions)
    if (session.Socket == socket) return &session;
  return nullptr;
}

void CTapeSharingServer::Release(SOCKET socket) {
  m_Sessions.remove_if([socket](const CSession& session) { return session.Socket == socket; });
}

void CTapeSharingServer::Serve(SOCKET descriptor) {
  CNetworkSocket socket(descriptor);
  CSession* session = nullptr;
  {
    std::lock_guard lock(m_lock);
    session = FindSession(descriptor);
    // Displaced or stopped before its thread took it up.
    if (session && !session->Closing) session->Connection = &socket;
  }
  // This thread alone sets and clears Connection, so it is read without the lock. The connection
  // object ends with this block, which frees its tape unit before the session leaves the list.
  if (session && session->Connection) {
    CConnection connection(*this, *session, socket);
    connection.Run();
  }
  {
    std::lock_guard lock(m_lock);
    // The socket object is local to this function, so the pointer is cleared under the lock before
    // the object goes; otherwise Close could reach a dead one.
    if (session) session->Connection = nullptr;
  }
  // Sessions are matched by socket number, which the system may give to a new connection once this
  // one is closed, so the session is forgotten first. After this call only local objects are used.
  Forget(descriptor);
  socket.Close();
}
