/*
 * Serves the files of registered computers, addressed as //name/path, for reading only, over TLS
 * connections to an agent on each of them. A call with a path goes through Find, which picks the
 * computer and rewrites the path, then takes a session from that computer's idle pool, sends a
 * request and gives the session back. A session connects and logs on at its first request. A file
 * that did not come whole with the reply to OPEN keeps its session until Close, because reads are
 * sent ahead and answered in order. m_Mutex guards the computer list and the idle pools and is not
 * held while a request runs.
 */
#include "engine/agentclient/AgentlessFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/win32/FileHandle.h"
#include "platform/win32/Volume.h"
#include "util/BlowFish.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/DriveArray.h"
#include "util/DynamicMemoryBlock.h"
#include "util/NativeText.h"
#include "util/NetworkSocket.h"
#include "util/SessionKey.h"

namespace {


// Reply codes are tested with their trailing space, so that "200 " does not match a longer number
// such as "2001".
bool StartsWith(const KString& text, const TCHAR* prefix) {
  const int n = KStrLen(prefix);
  return text.GetLength() >= n && text.Left(n) == prefix;
}

// Room in bytes for a file that comes with the reply to OPEN. Open passes it as the capacity of
// the raw data, so ReadReply drops whatever goes beyond it.
constexpr unsigned INLINE_LIMIT = 102400;

// The reason of the last failed request of this thread (GetLastErrorText).
thread_local KString t_lastError;

}  // namespace

// --- The record ---

BOOL CAgentlessFileSystem::CComputerData::IsValid() const {
  // The name becomes the part between "//" and the next '/' in a path; a slash inside it would
  // make Find cut it short and miss the computer.
  if (m_strComputerName.IsEmpty() || m_strComputerName.Find(TCHAR('/')) >= 0 ||
      m_strComputerName.Find(TCHAR('\\')) >= 0 || m_strComputerName.Find(TCHAR(' ')) >= 0)
    return FALSE;
  // A timeout of 0 is valid: Connect then leaves the socket's own timeouts as they are.
  if (m_strUserName.IsEmpty() || m_nPort <= 0 || m_nPort > 65535 || m_nTimeout < 0) return FALSE;
  return !m_bTLS || !m_strFirstPEMFile.IsEmpty();
}

// --- One session ---

struct CAgentlessFileSystem::CComputerInfo::CSession {
  // The connection carries both directions, but only requests pass through Cipher; reply lines and
  // raw bytes are taken as the socket delivers them.
  CNetworkSocket Socket;
  CBlowFish Cipher;
  // The outgoing frame, kept between requests so that its buffer is reused.
  std::string Frame;
};

// Makes no connection: m_pSession stays null until the first Request calls Connect.
CAgentlessFileSystem::CComputerInfo::CComputerInfo(const CComputerData& record) : m_Record(record) {}

// Defaulted here, where CSession is a complete type and can be deleted.
CAgentlessFileSystem::CComputerInfo::~CComputerInfo() = default;

// Records the reason for this object and for the thread, and drops the connection, since after a
// failure nobody knows where in the stream the next reply would begin. It returns false so that
// callers can leave with "return Fail(...)"; the next Request then connects anew.
bool CAgentlessFileSystem::CComputerInfo::Fail(const KString& text) {
  m_strError = text;
  t_lastError = text;
  m_pSession.reset();
  return false;
}

// Does nothing when a session exists. Otherwise the checks run in a fixed order: the record, the
// password and the TLS setting before any traffic, then the certificate, and only then the logon
// that carries the password. Moving SendOnly above a certificate check would hand the password to
// an unproven peer.
bool CAgentlessFileSystem::CComputerInfo::Connect() {
  if (m_pSession) return true;
  const KString& name = m_Record.m_strComputerName;
  if (!m_Record.IsValid()) return Fail(KString(_T("The record of the computer is not complete: ")) + name);
  // A logon with the empty stand-in of a password that stays sealed would
  // only count as a failed logon at the agent.
  if (m_Record.m_strPassword.IsEmpty() && !m_Record.m_strSealedPassword.IsEmpty())
    return Fail(KString(_T("The password for the agent on ")) + name + _T(" cannot be opened, so no logon was tried. ") +
                m_Record.m_strPasswordProblem);
  // The request cipher is keyed with names anyone knows: without TLS the
  // password would travel as good as in clear.
  if (!m_Record.m_bTLS)
    return Fail(KString(_T("The agent on ")) + name +
                _T(" is set to be reached without TLS; no password is sent over a plain connection. Turn TLS on."));
  // Kept in a local until the peer is accepted, so each earlier return closes the socket and
  // leaves m_pSession null.
  auto session = std::make_unique<CSession>();
  const KString host = m_Record.m_strAddress.IsEmpty() ? name : m_Record.m_strAddress;
  if (!session->Socket.Connect(host, m_Record.m_nPort))
    return Fail(KString(_T("The agent on ")) + name + _T(" cannot be reached."));
  session->Socket.SetNoDelay(1);
  // The record holds seconds and the socket takes milliseconds: 30 becomes 30000.
  if (m_Record.m_nTimeout > 0) session->Socket.SetTimeouts(static_cast<DWORD>(m_Record.m_nTimeout) * 1000);
  // Emptied first, so that a failed handshake does not leave the fingerprint of an earlier
  // attempt.
  m_strPresented.Empty();
  const TCHAR* pinned = m_Record.m_strSecondPEMFile.IsEmpty() ? nullptr : static_cast<const TCHAR*>(m_Record.m_strSecondPEMFile);
  if (!session->Socket.SetSSLServerMode(m_Record.m_strFirstPEMFile, m_Record.m_strFirstPEMFile, pinned))
    return Fail(KString(_T("No TLS session with the agent on ")) + name + _T(": ") + CNetworkSocket::GetSSLErrorText());
  // Whoever answers at the agent's address gets the password with the
  // logon: nothing is sent until the agent proved to be the one the user
  // confirmed.
  m_strPresented = session->Socket.GetPeerCertificateFingerprint();
  // There are two ways to accept the agent: a pinned certificate file, or a confirmed fingerprint.
  // One of them is enough, but when the record has both, both must match.
  if (pinned && !session->Socket.IsPeerVerified())
    return Fail(KString(_T("The agent on ")) + name + _T(" did not show the certificate it is known by."));
  const KString& confirmed = m_Record.m_strAgentFingerprint;
  if (!pinned && confirmed.IsEmpty())
    return Fail(KString(_T("The certificate of the agent on ")) + name +
                _T(" is not confirmed, so no password was sent. Confirm its fingerprint in the computer's entry of ")
                _T("the agentless list (the agent writes it to its log when it starts). ") +
                (m_strPresented.IsEmpty() ? KString(_T("The agent showed no certificate."))
                                          : KString(_T("The agent showed the fingerprint ")) + m_strPresented + _T(".")));
  // Case is ignored because the hex digits of a fingerprint may be written either way. An agent
  // that showed no certificate has an empty fingerprint here and fails against a confirmed one.
  if (!confirmed.IsEmpty() && CompareStringsNoCase(confirmed, m_strPresented) != 0)
    return Fail(KString(_T("The agent on ")) + name + _T(" showed another certificate (fingerprint ") +
                (m_strPresented.IsEmpty() ? KString(_T("none")) : m_strPresented) +
                _T(") than the one confirmed; no password was sent."));
  // Both ends must derive the same key, so the user name and computer name of the record have to
  // be those the agent expects; the address used for connecting plays no part.
  SetBlowfishKeyFromText(session->Cipher, MakeSessionKeyText(m_Record.m_strUserName, name));
  // Has to come before the logon, because SendOnly and ReadReply work on m_pSession. If the logon
  // fails, Fail resets it again.
  m_pSession = std::move(session);
  KStringArray lines;
  unsigned got = 0;
  // The logon is a LIST request with the password. It goes through SendOnly and ReadReply rather
  // than Request, which would call Connect again.
  if (!SendOnly(KString(_T("LIST ")) + m_Record.m_strPassword) || !ReadReply(lines, nullptr, 0, got))
    return Fail(KString(_T("The agent on ")) + name + _T(" closed the connection."));
  if (lines.GetSize() == 0 || lines[lines.GetSize() - 1] != _T("100 OK"))
    return Fail(KString(_T("The agent on ")) + name + _T(" refused the logon: ") +
                (lines.GetSize() ? lines[lines.GetSize() - 1] : KString()));
  return true;
}

// Sends one request without waiting for its answer, which lets Read keep several in flight. Each
// successful call must be matched by one ReadReply, or later requests get the answers of earlier
// ones. It returns false without setting an error text; Request supplies one.
bool CAgentlessFileSystem::CComputerInfo::SendOnly(const KString& line) {
  if (!m_pSession) return false;
  std::string& frame = m_pSession->Frame;
  std::string plain;
  plain.reserve(static_cast<size_t>(line.GetLength()) * 2);
  // Each character goes out as two bytes, low byte first: 'L' (0x4C) becomes 4C 00.
  for (int i = 0; i < line.GetLength(); ++i) {
    plain += static_cast<char>(line[i] & 0xFF);
    plain += static_cast<char>(static_cast<uint16_t>(line[i]) >> 8);
  }
  // Blowfish works on blocks of 8 bytes, so the ciphertext can be longer than the text. The header
  // carries the padded length, which is what follows on the wire.
  const int padded = CBlowFish::GetPaddedLength(static_cast<int>(plain.size()));
  frame.assign(4 + static_cast<size_t>(padded), '\0');
  const uint32_t n = static_cast<uint32_t>(padded);
  // The length is written low byte first whatever the byte order of the machine: 300 becomes 44,
  // 1, 0, 0.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(n >> (8 * i));
  if (padded)
    m_pSession->Cipher.EncryptBuffer(reinterpret_cast<const unsigned char*>(plain.data()),
                                     reinterpret_cast<unsigned char*>(frame.data() + 4), static_cast<int>(plain.size()));
  // Length and ciphertext leave together, as the agent reads them.
  return m_pSession->Socket.Send(reinterpret_cast<const unsigned char*>(frame.data()), static_cast<int>(frame.size())) ==
         static_cast<int>(frame.size());
}

// Reads one whole reply: text lines up to "100 OK" or a "500 " line, then the raw bytes that a
// "300 " line announced. True means that the reply arrived complete, not that the agent agreed, so
// callers must look at the last line. On return `got` is the number of bytes stored in `data`, at
// most `capacity`.
bool CAgentlessFileSystem::CComputerInfo::ReadReply(KStringArray& lines, void* data, unsigned capacity,
                                                    unsigned& got) {
  got = 0;
  lines.RemoveAll();
  if (!m_pSession) return false;
  unsigned raw = 0;
  size_t text = 0;
  // Gathered apart and handed over at once: a listing of many entries would
  // grow the array a step at a time.
  std::vector<KString> received;
  const auto handOver = [&] {
    lines.SetSize(static_cast<int>(received.size()));
    for (size_t i = 0; i < received.size(); ++i) lines[static_cast<int>(i)] = std::move(received[i]);
  };
  for (;;) {
    KString line;
    if (!m_pSession->Socket.RecvLine(line)) {
      if (WSAGetLastError() == WSAEMSGSIZE) return Fail(_T("The agent sent a reply line longer than any it sends."));
      return Fail(_T("The agent closed the connection."));
    }
    // An empty line is taken as a closed connection only at the start of a reply; later ones are
    // kept as lines.
    if (line.IsEmpty() && received.empty()) return Fail(_T("The agent closed the connection."));
    // The 2 added for each line makes empty lines count towards the limit too.
    text += static_cast<size_t>(line.GetLength()) + 2;
    // These limits are checked before the line is stored, so a peer that never ends its reply
    // cannot make the list grow without bound.
    if (received.size() >= static_cast<size_t>(MAX_REPLY_LINES) || text > MAX_REPLY_TEXT)
      return Fail(_T("The agent's reply is larger than any it sends; the connection was closed."));
    if (StartsWith(line, _T("300 "))) {
      // Parsed in 64 bits and compared before the cast, so that a huge number is refused instead
      // of wrapping to a small one.
      const unsigned long long announced = strtoull(NativeText(line.Mid(4)).c_str(), nullptr, 10);
      if (announced > MAX_REPLY_RAW)
        return Fail(_T("The agent announced more raw bytes than any reply carries; the connection was closed."));
      raw = static_cast<unsigned>(announced);
    }
    const bool ok = line == _T("100 OK"), failed = StartsWith(line, _T("500 "));
    received.push_back(std::move(line));
    if (ok) break;
    // A refusal ends the reply at once and no raw bytes are read after it, even if a "300 " line
    // came before.
    if (failed) {
      handOver();
      return true;
    }
  }
  handOver();
  char* target = static_cast<char*>(data);
  char scratch[65536];
  // Raw bytes beyond the capacity must still be read, or they would be taken for the next reply's
  // lines. With raw = 150 and capacity = 100, the first part brings got to 100, then the remaining
  // 50 go to scratch while raw falls to 100 and the loop ends.
  while (got < raw) {
    const bool keep = got < capacity && target;
    const int want = static_cast<int>(keep ? std::min(raw, capacity) - got : std::min<unsigned>(raw - got, sizeof scratch));
    const int n = m_pSession->Socket.Recv(keep ? target + got : scratch, want);
    if (n <= 0) return Fail(_T("The agent closed the connection in the middle of a reply."));
    if (keep) got += static_cast<unsigned>(n);
    else raw -= static_cast<unsigned>(n);  // bytes beyond the room are dropped
  }
  return true;
}

// One request and its reply; returns 1 only when the reply ends with "100 OK". On 0, `lines` tells
// the two failures apart: filled when the agent refused, and the session can still be used; left
// as the caller passed it when the connection failed. Callers rely on this to decide whether to
// give the session back, so they pass an empty array.
int CAgentlessFileSystem::CComputerInfo::Request(const TCHAR* line, void* data, unsigned size, KStringArray* lines) {
  t_lastError.Empty();
  if (!Connect()) return 0;
  KStringArray reply;
  unsigned got = 0;
  if (!SendOnly(line) || !ReadReply(reply, data, size, got)) {
    if (m_strError.IsEmpty()) m_strError = _T("The agent closed the connection.");
    t_lastError = m_strError;
    // Part of an exchange may be lost, so the connection is dropped and the next Request starts a
    // new one.
    m_pSession.reset();
    return 0;
  }
  if (lines) *lines = reply;
  if (reply.GetSize() && reply[reply.GetSize() - 1] == _T("100 OK")) return 1;
  m_strError = reply.GetSize() ? reply[reply.GetSize() - 1] : KString(_T("no reply"));
  t_lastError = m_strError;
  return 0;
}

// --- The file system ---

struct CAgentlessFileSystem::CComputer {
  // Computers are held by pointer, so the address of one stays the same while the list grows. Find
  // returns it and COpenFile keeps it after the lock is released.
  CComputerData Record;
  // Sessions with no request under way, taken and returned at the back, so the one used last is
  // reused first.
  std::vector<std::unique_ptr<CComputerInfo>> Idle;
};

// State of one open file, owned by its handle slot through nHandle from Open to Close.
struct CAgentlessFileSystem::COpenFile {
  CComputer* Computer = nullptr;
  std::unique_ptr<CComputerInfo> Session;  // null for a file that came inline
  KString Id;
  std::string Inline;
  bool IsInline = false;
  int64_t Position = 0;  // what the caller has been given
  std::vector<char> Chunk;
  // The bytes of Chunk from ChunkUsed up to ChunkSize have arrived but were not yet given to the
  // caller; equal values mean none are left.
  size_t ChunkUsed = 0, ChunkSize = 0;
  int Outstanding = 0;    // READs sent and not answered
  bool EndSeen = false;   // a READ came back short: no more requests
  int Handle = -1;
};

struct CAgentlessFileSystem::CListing {
  std::vector<CFileSearcher::CFileInfo> Entries;
  size_t Next = 0;
  // The listing failed: ENOENT when the agent answered that it cannot list
  // the folder, EIO when no agent answered (or not the one confirmed).
  int Error = 0;
};

CAgentlessFileSystem::CAgentlessFileSystem() = default;
CAgentlessFileSystem::~CAgentlessFileSystem() = default;

// A name already registered, in whatever case, gets its record replaced in place, which keeps
// pointers to the computer valid. The idle sessions were logged on under the old record and are
// closed.
void CAgentlessFileSystem::AddComputer(const CComputerData& record) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (auto& computer : m_Computers) {
    if (CompareStringsNoCase(computer->Record.m_strComputerName, record.m_strComputerName) == 0) {
      computer->Record = record;
      computer->Idle.clear();
      return;
    }
  }
  auto computer = std::make_unique<CComputer>();
  computer->Record = record;
  m_Computers.push_back(std::move(computer));
}

int CAgentlessFileSystem::GetComputerCount() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return static_cast<int>(m_Computers.size());
}

// The text belongs to the calling thread and is cleared when that thread starts its next request,
// so read it right after the failure.
KString CAgentlessFileSystem::GetLastErrorText() { return t_lastError; }

KString CAgentlessFileSystem::MakePath(const TCHAR* computer, const TCHAR* localPath) {
  return KString(_T("//")) + computer + (localPath ? localPath : _T(""));
}

// Returns null when the path does not start with "//" or names no registered computer. For
// "//PC/docs/" with a record named "pc", end is 4, the name is "PC", the local part "/docs/" loses
// its last slash, and agentPath becomes "\\pc/docs", in the record's spelling.
CAgentlessFileSystem::CComputer* CAgentlessFileSystem::Find(const TCHAR* path, KString& agentPath) {
  const KString text = path ? path : _T("");
  if (!StartsWith(text, _T("//"))) return nullptr;
  int end = text.Find(TCHAR('/'), 2);
  if (end < 0) end = text.GetLength();
  const KString name = text.Mid(2, end - 2);
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (auto& computer : m_Computers) {
    if (CompareStringsNoCase(computer->Record.m_strComputerName, name) == 0) {
      KString local = text.Mid(end);
      while (local.GetLength() > 1 && local[local.GetLength() - 1] == '/') local = local.Left(local.GetLength() - 1);
      // "//pc" alone (a searcher drops the root's last '/') is the root.
      if (local.IsEmpty()) local = _T("/");
      agentPath = KString(_T("\\\\")) + computer->Record.m_strComputerName + local;
      return computer.get();
    }
  }
  return nullptr;
}

// A new session is made outside the lock and not yet connected; connecting happens in Request, so
// a slow agent does not hold up calls for other computers.
std::unique_ptr<CAgentlessFileSystem::CComputerInfo> CAgentlessFileSystem::TakeSession(CComputer& computer) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!computer.Idle.empty()) {
      auto session = std::move(computer.Idle.back());
      computer.Idle.pop_back();
      return session;
    }
  }
  return std::make_unique<CComputerInfo>(computer.Record);
}

// Give back only sessions with no answer outstanding, since the next user takes the first reply as
// its own. A null session is ignored, and one that finds 32 already idle is closed.
void CAgentlessFileSystem::GiveBack(CComputer& computer, std::unique_ptr<CComputerInfo> session) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (session && computer.Idle.size() < 32) computer.Idle.push_back(std::move(session));
}

int CAgentlessFileSystem::OwnsPath(const TCHAR* path) {
  KString agentPath;
  return Find(path, agentPath) != nullptr;
}

void CAgentlessFileSystem::AddDrives(CFileAPI::CDriveArray& drives) {
  // Each computer is one network drive whose root is the root of its files.
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (auto& computer : m_Computers) {
    const KString& name = computer->Record.m_strComputerName;
    drives.Add(MakePath(name, _T("/")), name, DRIVE_REMOTE);
  }
}

bool CAgentlessFileSystem::StatLine(const KString& line, _stat64& st, unsigned long& attributes, KString& name) {
  // "200 dev ino mode nlink uid gid rdev size atime mtime ctime attributes name"
  if (!StartsWith(line, _T("200 "))) return false;
  const std::string text = NativeText(line.Mid(4));
  const char* p = text.c_str();
  char* end = nullptr;
  unsigned long long numbers[12];
  for (unsigned long long& number : numbers) {
    number = strtoull(p, &end, 10);
    // Rejects a missing number and one with other characters attached, such as "12x". This is also
    // what makes callers skip lines that are not entries. Only the twelfth number may end the
    // line; the name is then empty.
    if (end == p || (*end != ' ' && *end != 0)) return false;
    p = *end ? end + 1 : end;
  }
  st = _stat64{};
  st.st_dev = numbers[0];
  st.st_ino = numbers[1];
  st.st_mode = static_cast<decltype(st.st_mode)>(numbers[2]);
  st.st_nlink = numbers[3];
  st.st_uid = static_cast<decltype(st.st_uid)>(numbers[4]);
  st.st_gid = static_cast<decltype(st.st_gid)>(numbers[5]);
  // numbers[6], the rdev of the line above, is read only to keep the count and is not stored.
  st.st_size = static_cast<decltype(st.st_size)>(numbers[7]);
  // strtoull turns a negative number into its unsigned wrap; the cast through long long brings it
  // back, so times before 1970 survive.
  st.st_atime = static_cast<decltype(st.st_atime)>(static_cast<long long>(numbers[8]));
  st.st_mtime = static_cast<decltype(st.st_mtime)>(static_cast<long long>(numbers[9]));
  st.st_ctime = static_cast<decltype(st.st_ctime)>(static_cast<long long>(numbers[10]));
  attributes = static_cast<unsigned long>(numbers[11]);
  // After twelve numbers p stands behind the single separating space, so the name is the rest of
  // the line with its own spaces kept.
  name = KString::GetStringFromANSI(p, CP_UTF8);
  return true;
}

int CAgentlessFileSystem::Open(const TCHAR* path, int flags, int, unsigned long) {
  KString agentPath;
  CComputer* computer = Find(path, agentPath);
  if (!computer) return -1;
  if (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) {
    errno = EACCES;  // the agent serves files for reading only
    return -1;
  }
  auto file = std::make_unique<COpenFile>();
  file->Computer = computer;
  file->Session = TakeSession(*computer);
  file->Inline.resize(INLINE_LIMIT);
  KStringArray lines;
  if (!file->Session->Request(KString(_T("OPEN 1 0 0 0 ")) + agentPath, file->Inline.data(), INLINE_LIMIT, &lines)) {
    // No lines means that the connection failed, which is EIO. With lines the session is still in
    // step and goes back to the pool.
    errno = lines.GetSize() && StartsWith(lines[0], _T("500 2")) ? ENOENT : EIO;
    if (lines.GetSize()) GiveBack(*computer, std::move(file->Session));
    return -1;
  }
  // "200 id,metadata,inline": an inline size other than -1 brought the file.
  const std::string reply = lines.GetSize() ? NativeText(lines[0]) : std::string();
  // In "200 7,abc,1200" the commas are at 5 and 9, so the id is "7" and the inline size 1200.
  const size_t first = reply.find(','), second = reply.find(',', first + 1);
  if (reply.rfind("200 ", 0) != 0 || first == std::string::npos || second == std::string::npos) {
    errno = EIO;
    return -1;
  }
  file->Id = KString::GetStringFromANSI(reply.substr(4, first - 4).c_str(), CP_UTF8);
  const unsigned long inlineSize = strtoul(reply.c_str() + second + 1, nullptr, 10);
  // 4294967295 is -1 in 32 unsigned bits: the content did not come along and has to be fetched
  // with READ on this same session.
  if (inlineSize != 4294967295ul) {
    file->IsInline = true;
    file->Inline.resize(std::min<unsigned long>(inlineSize, INLINE_LIMIT));
    // The whole content is here, so the session is free for others; Read, Seek and Close must test
    // IsInline before they touch Session, which is null from now on.
    GiveBack(*computer, std::move(file->Session));
  } else {
    std::string().swap(file->Inline);
  }
  COpenFile* raw = file.get();
  const int handle = AllocHandle(this, reinterpret_cast<intptr_t>(raw));
  if (handle < 0) {
    errno = EMFILE;
    return -1;
  }
  raw->Handle = handle;
  // Released only after the handle was allocated; until then an early return deletes the file and
  // its session.
  file.release();  // the handle slot owns it until Close
  return handle;
}

namespace {

// Takes the answers of the READs still in flight, so that the session can
// carry the next request.
bool Drain(CAgentlessFileSystem::CComputerInfo& session, int& outstanding) {
  KStringArray lines;
  unsigned got = 0;
  for (; outstanding > 0; --outstanding)
    if (!session.ReadReply(lines, nullptr, 0, got)) return false;
  return true;
}

}  // namespace

// Takes the file back from the slot and deletes it on each way out. The session returns to the
// pool only if the pending answers were taken and the agent confirmed CLOSE; otherwise it is
// destroyed with the file. The result is 0 either way.
int CAgentlessFileSystem::Close(CHandleSlot* slot) {
  std::unique_ptr<COpenFile> file(reinterpret_cast<COpenFile*>(slot->nHandle));
  FreeHandle(file->Handle);
  if (file->IsInline || !file->Session) return 0;
  if (Drain(*file->Session, file->Outstanding) && file->Session->Request(KString(_T("CLOSE ")) + file->Id, nullptr, 0))
    GiveBack(*file->Computer, std::move(file->Session));
  return 0;
}

int CAgentlessFileSystem::Read(CHandleSlot* slot, void* buffer, unsigned count) {
  auto* file = reinterpret_cast<COpenFile*>(slot->nHandle);
  char* out = static_cast<char*>(buffer);
  if (file->IsInline) {
    // Seek may leave Position behind the end. With 100 bytes and Position 150, `at` becomes 100
    // and the read returns 0 instead of running past the buffer.
    const size_t at = static_cast<size_t>(std::min<int64_t>(file->Position, static_cast<int64_t>(file->Inline.size())));
    const size_t take = std::min<size_t>(count, file->Inline.size() - at);
    memcpy(out, file->Inline.data() + at, take);
    file->Position += static_cast<int64_t>(take);
    return static_cast<int>(take);
  }
  if (!file->Session) {
    errno = EIO;
    return -1;
  }
  unsigned done = 0;
  KString request;
  request.Format(_T("READ %s %u"), static_cast<const TCHAR*>(file->Id), READ_SIZE);
  // Each round either hands out buffered bytes, or tops up the requests in flight and takes one
  // answer. Answers arrive in the order of the requests, so each continues where the last one
  // ended. The loop stops when the caller has enough or the end was seen and nothing is
  // outstanding.
  while (done < count) {
    if (file->ChunkUsed < file->ChunkSize) {
      const size_t take = std::min<size_t>(count - done, file->ChunkSize - file->ChunkUsed);
      memcpy(out + done, file->Chunk.data() + file->ChunkUsed, take);
      file->ChunkUsed += take;
      done += static_cast<unsigned>(take);
      continue;
    }
    if (file->EndSeen && file->Outstanding == 0) break;
    // Keep the link full: several READs in flight ahead of the caller.
    while (!file->EndSeen && file->Outstanding < READ_AHEAD) {
      // Goes straight to SendOnly, not Request: Request would wait for one answer at a time.
      if (!file->Session->SendOnly(request)) {
        errno = EIO;
        return done ? static_cast<int>(done) : -1;
      }
      ++file->Outstanding;
    }
    // A caller that wants a whole reply's worth gets it without a copy.
    const bool direct = count - done >= READ_SIZE;
    // Made at the first small read, so a caller that reads only in large pieces never needs the
    // buffer.
    if (!direct && file->Chunk.size() < READ_SIZE) file->Chunk.resize(READ_SIZE);
    char* target = direct ? out + done : file->Chunk.data();
    KStringArray lines;
    unsigned got = 0;
    // The target has room for READ_SIZE in both cases, as `direct` requires at least that much
    // space left. The last line is checked because ReadReply also returns true for a refusal.
    if (!file->Session->ReadReply(lines, target, READ_SIZE, got) || lines.GetSize() == 0 ||
        lines[lines.GetSize() - 1] != _T("100 OK")) {
      errno = EIO;
      return done ? static_cast<int>(done) : -1;
    }
    --file->Outstanding;
    if (file->EndSeen) continue;  // an answer past the end: nothing in it
    // A short answer marks the end of the file. Requests sent before it was known are still
    // answered, and the following rounds take those answers off the connection.
    if (got < READ_SIZE) file->EndSeen = true;
    if (direct) {
      done += got;
    } else {
      file->ChunkUsed = 0;
      file->ChunkSize = got;
    }
  }
  file->Position += done;
  return static_cast<int>(done);
}

int CAgentlessFileSystem::Write(CHandleSlot*, const void*, unsigned) {
  errno = EACCES;
  return -1;
}

int64_t CAgentlessFileSystem::Seek(CHandleSlot* slot, int64_t offset, int origin) {
  auto* file = reinterpret_cast<COpenFile*>(slot->nHandle);
  if (file->IsInline) {
    const int64_t base = origin == SEEK_CUR ? file->Position : origin == SEEK_END ? static_cast<int64_t>(file->Inline.size()) : 0;
    // Only a position before the start is refused. With 100 bytes, SEEK_END and -10 gives 90, and
    // SEEK_SET with 150 is accepted and reads as the end.
    if (base + offset < 0) {
      errno = EINVAL;
      return -1;
    }
    return file->Position = base + offset;
  }
  // Asking for the position needs no request and keeps what was read ahead.
  if (origin == SEEK_CUR && offset == 0) return file->Position;
  // The agent's position runs ahead by what was read ahead.
  if (origin == SEEK_CUR) {
    // With 1000 bytes given to the caller, SEEK_CUR and +50 is sent as an absolute 1050, whatever
    // the agent has already read beyond that.
    offset += file->Position;
    origin = SEEK_SET;
  }
  // Answers to earlier READs come before the one to SEEK; left in place, the first of them would
  // be taken for it.
  if (!file->Session || !Drain(*file->Session, file->Outstanding)) {
    errno = EIO;
    return -1;
  }
  KString request;
  request.Format(_T("SEEK %s %I64d %d"), static_cast<const TCHAR*>(file->Id), offset, origin);
  KStringArray lines;
  // A good reply has two lines or more: the new position after a four-character code, and the
  // closing "100 OK".
  if (!file->Session->Request(request, nullptr, 0, &lines) || lines.GetSize() < 2) {
    errno = EIO;
    return -1;
  }
  const int64_t position = strtoll(NativeText(lines[0].Mid(4)).c_str(), nullptr, 10);
  // Buffered bytes and the end mark belong to the old position; keeping them would return stale
  // data or stop reading too early.
  file->ChunkUsed = file->ChunkSize = 0;
  file->EndSeen = false;
  if (position < 0) {
    errno = EINVAL;
    return -1;
  }
  return file->Position = position;
}

int CAgentlessFileSystem::ChangeSize(CHandleSlot*, int64_t) { errno = EACCES; return -1; }
int CAgentlessFileSystem::Truncate(CHandleSlot*, int64_t) { errno = EACCES; return -1; }
int CAgentlessFileSystem::SetEndOfFile(CHandleSlot*) { errno = EACCES; return -1; }

int CAgentlessFileSystem::Stat(const TCHAR* path, _stat64* st) {
  KString agentPath;
  CComputer* computer = Find(path, agentPath);
  if (!computer) return -1;
  auto session = TakeSession(*computer);
  KStringArray lines;
  const bool answered = session->Request(KString(_T("STAT ")) + agentPath, nullptr, 0, &lines) != 0;
  // Any reply, even a refusal, shows that the session is in step and can be reused.
  if (answered || lines.GetSize()) GiveBack(*computer, std::move(session));
  unsigned long attributes = 0;
  KString name;
  if (!answered || lines.GetSize() < 2 || !StatLine(lines[0], *st, attributes, name)) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

int CAgentlessFileSystem::Remove(const TCHAR*) { errno = EACCES; return -1; }
int CAgentlessFileSystem::Rename(const TCHAR*, CFileSystem*, const TCHAR*) { errno = EACCES; return -1; }

// The first call fetches the whole folder into a CListing kept in nPluginState, and each call then
// returns one entry, so later changes on the computer are not seen. It returns 1 with an entry; 0
// with `ended` 1 at the end, which is also the result for a folder of no registered computer; 0
// with `ended` 0 and errno set on failure.
int CAgentlessFileSystem::FindNext(CFileSearchState& state, const TCHAR* folder, int, const KStringArray& masks,
                                   int&, CFileSearcher::CFileInfo& info, KString& name, int& isFolder,
                                   int& isFullPath, int& ended) {
  auto* listing = reinterpret_cast<CListing*>(state.nPluginState);
  if (!listing) {
    listing = new CListing;
    state.nPluginState = reinterpret_cast<intptr_t>(listing);
    KString agentPath;
    CComputer* computer = Find(folder, agentPath);
    if (computer) {
      KString request = KString(_T("FIND ")) + agentPath + _T("|");
      // Masks "*.txt" and "*.doc" for //pc/docs give "FIND \\pc/docs|*.txt|*.doc".
      for (int i = 0; i < masks.GetSize(); ++i) request += (i ? _T("|") : _T("")) + masks[i];
      auto session = TakeSession(*computer);
      KStringArray lines;
      const bool answered = session->Request(request, nullptr, 0, &lines) != 0;
      if (answered || lines.GetSize()) GiveBack(*computer, std::move(session));
      if (!answered) listing->Error = lines.GetSize() ? ENOENT : EIO;
      for (int i = 0; answered && i < lines.GetSize(); ++i) {
        CFileSearcher::CFileInfo entry;
        unsigned long attributes = 0;
        // The closing "100 OK" is among the lines too; StatLine refuses it, so it does not become
        // an entry.
        if (StatLine(lines[i], entry.m_stat, attributes, entry.m_strName)) {
          // The mode decides what is a folder, and the attributes sent count only for other
          // entries; 0xFFFFFFFF stands for none and becomes a normal file.
          entry.m_nAttributes = S_ISDIR(entry.m_stat.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                                : attributes == 0xFFFFFFFFul ? FILE_ATTRIBUTE_NORMAL : attributes;
          listing->Entries.push_back(entry);
        }
      }
    }
  }
  if (listing->Error) {
    // Not an end: the searcher reports the folder as unread.
    errno = listing->Error;
    ended = 0;
    return 0;
  }
  if (listing->Next >= listing->Entries.size()) {
    ended = 1;
    return 0;
  }
  const CFileSearcher::CFileInfo& entry = listing->Entries[listing->Next++];
  info = entry;
  name = entry.m_strName;
  isFolder = S_ISDIR(entry.m_stat.st_mode) ? 1 : 0;
  isFullPath = 0;
  return 1;
}

// Must follow each search that called FindNext, as it frees the listing. Without a listing it does
// nothing, and the zeroed state makes a new search start afresh.
void CAgentlessFileSystem::FindClose(CFileSearchState& state) {
  delete reinterpret_cast<CListing*>(state.nPluginState);
  state.nPluginState = 0;
}

// Changes nothing but reports 0, unlike Write, Remove and Rename, which fail with EACCES.
int CAgentlessFileSystem::SetAttributes(const TCHAR*, unsigned long) { return 0; }

// Asks the agent through Stat each time and tells only folders from files; the attribute value
// that the agent sends is not passed on by Stat.
unsigned long CAgentlessFileSystem::GetAttributes(const TCHAR* path) {
  _stat64 st{};
  if (Stat(path, &st) != 0) return CFileAPI::BAD_FILE_ATTR;
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

int CAgentlessFileSystem::SetTimes(const TCHAR*, int64_t, int64_t) { return -1; }
// Leaves the block as the caller passed it and returns 0: no security data is requested from the
// agent.
int CAgentlessFileSystem::ReadSecurity(const TCHAR*, const _stat64&, CDynamicMemoryBlock&) { return 0; }
int CAgentlessFileSystem::WriteSecurity(const TCHAR*, const CDynamicMemoryBlock&) { return 0; }
