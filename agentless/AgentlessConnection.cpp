/*
 * Runs one client session: it reads length-prefixed, enciphered requests, hands each to its
 * handler and sends the assembled reply. Run loops over ReadRequest, Dispatch and SendReply on the
 * session's thread; handlers only append to the shared reply buffer. File commands are refused
 * until a LIST with the right password has succeeded. Two locks are in use: m_lock guards the open
 * files and the read buffer, while m_closeLock guards just the closing flag, so that another
 * thread can end the session without waiting for a file read.
 */
#include "agentless/AgentlessConnection.h"

#include <chrono>
#include <ctime>

#include "agentless/AgentlessRequest.h"
#include "agentless/AgentlessSettings.h"
#include "platform/win32/Handle.h"
#include "platform/win32/PamLogon.h"
#include "util/CharSet.h"
#include "util/FileAPI.h"
#include "util/SystemUtil.h"

// A record whose open failed holds no file to close.
CAgentlessConnection::CFileInfo::~CFileInfo() {
  if (m_handle.IsOK()) CFileAPI::close(m_handle);
}

CAgentlessConnection::CAgentlessConnection(SOCKET socket, const KString& accountName, const KString& computerName,
                                           LogProc log, void* logData)
    : m_request(BLOCK_SIZE, BLOCK_SIZE),
      m_reply(BLOCK_SIZE, BLOCK_SIZE),
      m_scratch(0, BLOCK_SIZE),
      m_strAccountName(accountName),
      m_strComputerName(computerName),
      m_openFiles(1),
      m_nLastActivity(Now()) {
  m_socket.Attach(socket);
  char address[CNetworkSocket::ADDRESS_LENGTH];
  if (m_socket.GetAddress(address, nullptr, 1)) m_strPeerAddress = address;
  // A guard of its own, so that Logon always has one; SetLogonGuard replaces it with a shared one,
  // which has to happen before Run.
  m_pLogonGuard = std::make_shared<CAgentlessLogonGuard>();
  m_snapshots.SetLog(log, logData);
  // ReadRequest deciphers with this key, so the client must derive it from the same account and
  // computer name.
  SetBlowfishKeyFromText(m_cipher, MakeSessionKeyText(accountName, computerName));
}

CAgentlessConnection::~CAgentlessConnection() { Close(); }

// Takes the lock because ReadFile may be growing the buffer; a caller can therefore wait for a
// READ in progress.
unsigned CAgentlessConnection::GetReadBufferSize() {
  CLockGuard<CLockSemaphore> guard(m_lock);
  return m_scratch.GetAllocatedSize();
}

int64_t CAgentlessConnection::Now() { return static_cast<int64_t>(time(nullptr)); }

bool CAgentlessConnection::Run(int sslFlags) {
  // The client waits for the whole reply before its next request, so the
  // end of a reply must not wait for an acknowledgement. Without this a TLS
  // READ reply, many records long, stalls after each record and moves a
  // fraction of what plain READs move. Only speed depends on it, so a
  // failure is no reason to refuse the session.
  m_socket.SetNoDelay(1);
  // Zero means a plain connection. An empty path is passed as null, meaning that no certificate
  // was set.
  if (sslFlags) {
    const TCHAR* pinned = m_strPeerCertificate.IsEmpty() ? nullptr : static_cast<const TCHAR*>(m_strPeerCertificate);
    const TCHAR* own = m_strOwnCertificate.IsEmpty() ? nullptr : static_cast<const TCHAR*>(m_strOwnCertificate);
    // The agent's file is passed twice because one PEM file holds both the certificate and the
    // private key.
    if (!m_socket.SetSSLClientMode(pinned, own, own)) {
      Close();
      return false;
    }
  }
  KString command, arguments;
  // Ends when the client leaves, when CloseConnection closes the socket or when a request is
  // malformed. Files and snapshots are not freed here but in Close.
  while (ReadRequest(command, arguments)) {
    // The agent's own work counts as activity; waiting for a peer that does
    // not take its reply does not.
    m_bServing = true;
    m_reply.SetSize(0);
    Dispatch(command, arguments);
    // Set before m_bServing is cleared; otherwise another thread could briefly see the time from
    // before a long request and take the session for idle.
    m_nLastActivity = Now();
    m_bServing = false;
    // A failed send is not checked, since a broken connection also ends the next ReadRequest.
    SendReply();
    m_nLastActivity = Now();
  }
  return true;
}

bool CAgentlessConnection::ReadRequest(KString& command, KString& arguments) {
  m_request.SetSize(0);
  // The length may come in pieces like any other bytes of the stream.
  unsigned char lengthBytes[4];
  int got = 0;
  while (got < 4) {
    int count = m_socket.Recv(reinterpret_cast<char*>(lengthBytes) + got, 4 - got);
    if (count <= 0) return false;
    got += count;
  }
  unsigned length = 0;
  if (!ParseRequestLength(lengthBytes, length)) return false;
  // A length of 0 has no body to wait for. A body shorter than announced ends the session, because
  // the start of the next request could no longer be found.
  if (length && (!m_socket.RecvBlock(m_request, length) || m_request.GetSize() != length)) return false;
  return DecodeRequest(m_cipher, m_request.GetData(), length, command, arguments);
}

void CAgentlessConnection::Dispatch(const KString& command, const KString& arguments) {
  // Applies to every command, so even NULL needs some argument.
  if (arguments.IsEmpty()) {
    AddReplyLine(_T("500 Invalid command or out of memory."));
    return;
  }
  if (command == _T("LIST")) {
    // Each LIST decides anew: a wrong password also withdraws an earlier successful logon.
    m_bAuthorised = Logon(arguments) ? 1 : 0;
    return;
  }
  // Answered before the authorisation check, so it works without a logon.
  if (command == _T("NULL")) {
    AddReplyLine(_T("100 OK"));
    return;
  }
  if (!m_bAuthorised) {
    AddReplyLine(_T("500 You are not authorised to execute this command."));
    return;
  }
  if (command == _T("OPEN")) OpenFile(arguments);
  else if (command == _T("CLOSE")) CloseFile(arguments);
  else if (command == _T("READ")) ReadFile(arguments);
  else if (command == _T("SEEK")) SeekFile(arguments);
  else if (command == _T("STAT")) StatFile(arguments);
  else if (command == _T("FIND")) FindFiles(arguments);
  else if (command == _T("GET_ATTRIBUTE")) GetAttribute(arguments);
  else if (command == _T("SET_ATTRIBUTE")) SetAttribute(arguments);
  else if (command == _T("READ_SECURITY")) ReadSecurity(arguments);
  else AddReplyLine(_T("500 Unknown command"));
}

bool CAgentlessConnection::SendReply() {
  if (!m_reply.GetSize()) return true;
  return m_socket.Send(m_reply.GetData(), static_cast<int>(m_reply.GetSize())) == static_cast<int>(m_reply.GetSize());
}

bool CAgentlessConnection::AppendLine(const KString& line) {
  KString text = line + _T("\r\n");
  // The reply is a byte stream, so the text is converted first and its length counted in bytes,
  // not in characters.
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text));
  return AppendBytes(bytes.GetData(), static_cast<unsigned>(bytes.GetLength()));
}

bool CAgentlessConnection::AppendBytes(const void* bytes, unsigned count) {
  // A count of 0 succeeds without looking at the pointer, which may be null: OpenFile passes null
  // when there is no inline data.
  return count == 0 || m_reply.Append(static_cast<const unsigned char*>(bytes), count);
}

void CAgentlessConnection::FailReply(const TCHAR* line) {
  m_reply.SetSize(0);
  AppendLine(KString(line));
}

void CAgentlessConnection::Close() {
  // Comes before m_lock is taken, so the session is marked as closing and its socket shut even
  // while that lock is held elsewhere.
  CloseConnection();
  {
    CLockGuard<CLockSemaphore> guard(m_lock);
    m_socket.Close();
    m_snapshots.FreeSnapshots();
    m_openFiles.RemoveAll(1);
  }
}

bool CAgentlessConnection::IsClosing() {
  std::lock_guard lock(m_closeLock);
  return m_bClosing;
}

void CAgentlessConnection::CloseConnection() {
  {
    std::lock_guard lock(m_closeLock);
    // The flag is set before the socket closes, so a thread woken by the closed socket already
    // finds IsClosing true.
    m_bClosing = true;
  }
  m_socket.Close();
}

bool CAgentlessConnection::Logon(const KString& password) {
  typedef CAgentlessLogonGuard::Outcome Outcome;
  // An address that failed recently is refused at once, without a check:
  // nothing waits for it, so it holds up no one else.
  if (!m_pLogonGuard->BeginAttempt(m_strPeerAddress, std::chrono::steady_clock::now())) {
    AddReplyLine(_T("500 %s (%u)"), REFUSED_LOGON_TEXT, ERROR_LOGON_FAILURE);
    return false;
  }
  KString domain, user = m_strAccountName;
  // "OFFICE\anna" gives the domain "OFFICE" and the user "anna". Without a backslash the domain
  // stays empty and the whole name is the user.
  int backslash = m_strAccountName.Find(TCHAR('\\'));
  if (backslash >= 0) {
    domain = m_strAccountName.Left(backslash);
    user = m_strAccountName.Mid(backslash + 1);
  }
  HANDLE token = nullptr;
  m_bCheckingLogon = true;
  BOOL ok = LogonUserW(user, domain, password, LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT, &token);
  // Fetched at once, before CloseHandle or another call can overwrite it.
  DWORD error = ok ? 0 : GetLastError();
  m_bCheckingLogon = false;
  // The logon serves only to check the password, so the token is not kept and later commands run
  // under the agent's own account.
  if (token) CloseHandle(token);
  m_pLogonGuard->EndAttempt(m_strPeerAddress, ok ? Outcome::Succeeded : Outcome::Failed,
                            std::chrono::steady_clock::now());
  if (ok) {
    AddReplyLine(_T("100 OK"));
  } else {
    AddReplyLine(_T("500 %s (%u)"), static_cast<const TCHAR*>(GetSystemErrorText(error)), error);
  }
  return ok != FALSE;
}
