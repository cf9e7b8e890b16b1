#pragma once
// CAgentlessConnection: one client session of the agent. It owns the
// accepted connection, the session's cipher, its snapshots and the files
// the client opened, and runs the command loop on the connection's thread.
//
// Other threads (the server's cleanup thread and its stop) end a session
// with CloseConnection, which only closes the socket and wakes a waiting
// logon; the session's own thread then leaves its loop and frees the
// snapshots and files in Close. So freeing never runs under the server's
// session-list lock, nor on a thread that does not own the helper's lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "util/AgentlessLogonGuard.h"
#include "agentless/AgentlessVSS.h"
#include "platform/win32/WinTypes.h"
#include "util/BlowFish.h"
#include "util/ClassLinkList2.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileHandle.h"
#include "util/KString.h"
#include "util/LockSemaphore.h"
#include "util/NetworkSocket.h"

struct _stat64;

class CAgentlessConnection {
 public:
  typedef CAgentlessVSS::LogProc LogProc;

  static constexpr unsigned BLOCK_SIZE = 65536;
  static constexpr unsigned INLINE_LIMIT = 102400;
  // The largest READ served in one reply; a larger one reads this much, and
  // the client asks again for the rest.
  static constexpr unsigned MAX_READ_SIZE = 8u << 20;
  static constexpr int MAX_READ_REQUEST = 999999999;
  // Files one session may keep open at once; OPEN beyond it fails with
  // EMFILE (24).
  static constexpr int MAX_OPEN_FILES = 32;
  // The reason of a logon refused without a check (CAgentlessLogonGuard).
  static constexpr const TCHAR* REFUSED_LOGON_TEXT = _T("Too many failed logons from this address: try again later.");

  class CFileInfo {
   public:
    ~CFileInfo();
    KString m_strId;
    KString m_strPath;
    CFileHandle m_handle;  // owned: closed with the record
    int64_t m_nLastAccess = 0;
    unsigned m_nFlags = 0;
  };

  CAgentlessConnection(SOCKET socket, const KString& accountName, const KString& computerName, LogProc log,
                       void* logData);
  CAgentlessConnection(const CAgentlessConnection&) = delete;
  CAgentlessConnection& operator=(const CAgentlessConnection&) = delete;
  virtual ~CAgentlessConnection();

  // The engine's certificate; when set, the TLS handshake accepts only it.
  void SetPeerCertificate(const KString& path) { m_strPeerCertificate = path; }
  // The agent's own key and certificate (one PEM file), shown to the engine.
  void SetOwnCertificate(const KString& path) { m_strOwnCertificate = path; }
  CAgentlessVSS& GetSnapshots() { return m_snapshots; }

  // The command loop; false when the TLS handshake failed (the session is
  // then closed).
  bool Run(int sslFlags);
  // Closes the socket, frees the snapshots and every open file. Any number of
  // times; on the session's thread (see above).
  void Close();
  // Ends the session from any thread without waiting for anything.
  void CloseConnection();
  // A session that is carrying out a request is active now, however long
  // the request takes (a snapshot, a large read on a busy machine), so
  // that neither its own idle limit nor the agent's ends it half way.
  int64_t GetLastActivity() const { return m_bServing.load() ? Now() : m_nLastActivity.load(); }
  int IsAuthorised() const { return m_bAuthorised.load(); }
  // True once the session was asked to end.
  bool IsClosing();
  // True while a password the client sent is being checked (its logon
  // deadline does not cut that short).
  bool IsCheckingLogon() const { return m_bCheckingLogon.load(); }
  // When the connection was accepted.
  std::chrono::steady_clock::time_point GetStartTime() const { return m_started; }
  // Bytes the session holds for reading files.
  unsigned GetReadBufferSize();

  // Opens a regular file for reading without ever waiting in open(): a
  // folder, FIFO, device or socket fails with EACCES (13). The error is the
  // C runtime's number (EMFILE, 24, when descriptors ran out).
  static CFileHandle OpenForReading(const KString& path);

  // Where failed logons are counted: the server shares one among its
  // sessions; a session on its own has one of its own.
  void SetLogonGuard(std::shared_ptr<CAgentlessLogonGuard> guard) { m_pLogonGuard = std::move(guard); }
  // The client's numeric address.
  const std::string& GetPeerAddress() const { return m_strPeerAddress; }

 private:
  bool ReadRequest(KString& command, KString& arguments);
  void Dispatch(const KString& command, const KString& arguments);
  bool SendReply();

  template <class... A>
  bool AddReplyLine(const TCHAR* format, const A&... args) {
    KString line;
    line.Format(format, args...);
    return AppendLine(line);
  }
  bool AppendLine(const KString& line);
  bool AppendBytes(const void* bytes, unsigned count);
  // Replaces whatever was assembled by one failure line.
  void FailReply(const TCHAR* line);
  bool AddStatLine(const _stat64& st, unsigned long attributes, const TCHAR* name);
  static bool StatPath(const KString& localPath, bool driveLevel, _stat64& st);
  bool MapPath(const KString& argument, KString& localPath, bool& driveLevel) const;

  bool Logon(const KString& password);
  void OpenFile(const KString& arguments);
  // OPEN's inline data: the whole file when it ends below INLINE_LIMIT;
  // otherwise nothing, with the file at its start again. An error number
  // when that could not be done.
  static int ReadInline(CFileHandle& file, std::unique_ptr<unsigned char[]>& data, unsigned& size, bool& isInline);
  void CloseFile(const KString& arguments);
  void ReadFile(const KString& arguments);
  void SeekFile(const KString& arguments);
  void FindFiles(const KString& arguments);
  void StatFile(const KString& arguments);
  void GetAttribute(const KString& arguments);
  void SetAttribute(const KString& arguments);
  void ReadSecurity(const KString& arguments);
  CFileInfo* FindOpenFile(const KString& id);

  static int64_t Now();

  CNetworkSocket m_socket;
  CBlowFish m_cipher;
  CDynamicMemoryBlock m_request;
  CDynamicMemoryBlock m_reply;
  CDynamicMemoryBlock m_scratch;
  KString m_strAccountName;
  KString m_strComputerName;
  KString m_strPeerCertificate;
  KString m_strOwnCertificate;
  CAgentlessVSS m_snapshots;
  CLockSemaphore m_lock;  // the open files and the closing of the session
  ClassLinkList2<CFileInfo> m_openFiles;
  std::atomic<int64_t> m_nLastActivity;
  std::atomic<bool> m_bServing{false};
  std::atomic<int> m_bAuthorised{0};  // read by the server's threads
  std::atomic<bool> m_bCheckingLogon{false};
  const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
  std::shared_ptr<CAgentlessLogonGuard> m_pLogonGuard;
  std::string m_strPeerAddress;

  std::mutex m_closeLock;
  bool m_bClosing = false;
};
