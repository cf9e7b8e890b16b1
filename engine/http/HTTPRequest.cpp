/*
 * Sends one request built from a template file over TLS and reads the reply, all on the calling
 * thread inside RequestFile. A second thread runs WatchDeadline for as long as that call lasts.
 * The two threads, and any thread that calls Cancel, share the socket pointer, the two flags and
 * the deadline under m_lock. Both Cancel and the watch break off an exchange by setting their flag
 * and closing the socket; the step that then fails asks FailWhy for the true reason.
 */
#include "engine/http/HTTPRequest.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "engine/http/HTTPServ.h"
#include "engine/base/URLEncoder.h"
#include "platform/win32/Socket.h"
#include "util/NativeText.h"

namespace {


// Appends to `bytes` and checks the limit before each append, so a file of exactly `limit` bytes
// passes and one byte more fails. After a failure `bytes` may hold the first part of the file.
bool ReadWhole(const KString& path, size_t limit, std::string& bytes) {
  FILE* file = fopen(NativeText(path).c_str(), "rb");
  if (!file) return false;
  char buffer[16384];
  size_t got;
  bool ok = true;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (bytes.size() + got > limit) {
      ok = false;
      break;
    }
    bytes.append(buffer, got);
  }
  // fread returns 0 at the end of the file and on an error alike; without this check a template
  // read only in part would pass as whole.
  if (ferror(file)) ok = false;
  fclose(file);
  return ok;
}

}  // namespace

int CHTTPRequest::Fail(const KString& text) {
  m_strError = text;
  return 0;
}

// Both flags are read under one lock, and a cancel wins over a deadline that passed as well.
// `text` is used only when neither flag is set.
int CHTTPRequest::FailWhy(const KString& text) {
  bool cancelled, timedOut;
  {
    std::lock_guard lock(m_lock);
    cancelled = m_bCancelled;
    timedOut = m_bTimedOut;
  }
  if (cancelled) return Fail(_T("The request was cancelled."));
  if (timedOut) {
    KString why;
    why.Format(_T("The computer took longer than it may to answer (%u seconds)."), static_cast<unsigned>(m_nDeadline / 1000));
    return Fail(why);
  }
  return Fail(text);
}

void CHTTPRequest::ArmDeadline(std::chrono::milliseconds left) {
  {
    std::lock_guard lock(m_lock);
    // The watch may be asleep until the old deadline, so it must be woken after a change: the step
    // from 24 hours down to a few minutes would otherwise go unnoticed.
    m_Deadline = std::chrono::steady_clock::now() + left;
  }
  m_ended.notify_all();
}

// Holds m_lock except while it waits, so the socket cannot be forgotten between the test of the
// pointer and the Close. Each wake-up tests everything again, which makes a spurious one harmless.
void CHTTPRequest::WatchDeadline() {
  std::unique_lock lock(m_lock);
  // Woken when the exchange ends (the socket is forgotten), is cancelled,
  // or its deadline moves.
  while (m_pSocket && !m_bCancelled) {
    if (std::chrono::steady_clock::now() >= m_Deadline) {
      m_bTimedOut = true;
      m_pSocket->Close();
      return;
    }
    m_ended.wait_until(lock, m_Deadline);
  }
}

// Safe without a request under way: the flag alone stays set, nothing here clears it, and
// RequestFile returns on it before connecting.
void CHTTPRequest::Cancel() {
  {
    std::lock_guard lock(m_lock);
    m_bCancelled = true;
    if (m_pSocket) m_pSocket->Close();
  }
  m_ended.notify_all();
}

bool CHTTPRequest::IsTimedOut() {
  std::lock_guard lock(m_lock);
  return m_bTimedOut;
}

BOOL CHTTPRequest::IsCancelled() {
  std::lock_guard lock(m_lock);
  return m_bCancelled;
}

int CHTTPRequest::RequestFile(const TCHAR* templateFile, CHTTPRecvData& reply, const TCHAR* certificateFile,
                              const TCHAR* keyFile) {
  m_strError.Empty();
  m_strFingerprint.Empty();
  std::string request;
  if (!templateFile || !ReadWhole(templateFile, MAX_TEMPLATE_SIZE, request))
    return Fail(_T("The request cannot be read."));
  if (!InitNetworkLibrary(nullptr)) return Fail(_T("The network cannot be used."));

  int64_t bodyLength = 0;
  if (!m_strBodyFile.IsEmpty()) {
    // The length is needed before anything is sent, for "$(ContentLen)" and for the time the body
    // is allowed.
    struct stat info;
    if (stat(NativeText(m_strBodyFile).c_str(), &info) != 0) return Fail(_T("The request could not be sent."));
    bodyLength = info.st_size;
  }
  CNetworkSocket socket;
  {
    // The test and the publishing of the socket share one lock: a Cancel comes either before and
    // is seen here, or after and finds a socket to close.
    std::lock_guard lock(m_lock);
    if (m_bCancelled) return Fail(_T("The request was cancelled."));
    m_pSocket = &socket;
    m_bTimedOut = false;
  }
  // Must come before the watch starts, which would otherwise find the time point of an earlier
  // request, or none, and time out at once.
  ArmDeadline(std::chrono::milliseconds(m_nDeadline));
  std::thread watch;
  // Declared after the watch, so it runs first on the way out: the socket is
  // forgotten and the watch ends before either goes.
  struct CForget {
    CHTTPRequest& self;
    std::thread& watch;
    // The pointer is cleared before the notify, since that is what ends the watch's loop. The lock
    // is released before the join, because the watch needs it to wake up. The thread is not
    // joinable when it could not be started.
    ~CForget() {
      {
        std::lock_guard lock(self.m_lock);
        self.m_pSocket = nullptr;
      }
      self.m_ended.notify_all();
      if (watch.joinable()) watch.join();
    }
  } forget{*this, watch};
  try {
    watch = std::thread([this] { WatchDeadline(); });
  } catch (const std::system_error&) {
    // A request without its deadline could wait for ever: none is sent.
    return Fail(_T("The request cannot be sent: the system gives no more threads."));
  }

  const SOCKET connected = SocketConnect(NativeText(m_Info.m_strServer).c_str(), m_Info.m_nPort, m_nTimeout);
  if (connected == INVALID_SOCKET) {
    KString text;
    text.Format(_T("Cannot connect to %s:%d."), static_cast<const TCHAR*>(m_Info.m_strServer), m_Info.m_nPort);
    return Fail(text);
  }
  socket.Attach(connected);
  socket.SetTimeouts(m_nTimeout);
  socket.SetNoDelay(1);
  // Until Attach the published socket holds no connection, so a cancel or deadline during
  // connecting leaves only its flag, which is picked up here. One flag is set, so the empty text
  // is never shown.
  if (IsCancelled() || IsTimedOut()) return FailWhy(_T(""));
  socket.SetKeyPassword(m_strKeyPassword);
  if (!socket.SetSSLServerMode(keyFile, certificateFile))
    return FailWhy(KString(_T("No encrypted connection: ")) + CNetworkSocket::GetSSLErrorText());
  m_strFingerprint = socket.GetPeerCertificateFingerprint();
  if (m_strFingerprint.IsEmpty()) return Fail(_T("The computer presented no certificate; nothing was sent."));
  // The check may ask the administrator, who takes the time it takes; the
  // deadline starts anew for the request and its reply.
  ArmDeadline(std::chrono::hours(24));
  // With no check set the answer is no: the request is refused, not sent unjudged.
  if (!m_PeerCheck || !m_PeerCheck(m_strFingerprint))
    return Fail(KString(_T("The computer presented a certificate that is not trusted (")) + m_strFingerprint +
                _T("); nothing was sent."));
  // Whole seconds only: a body of 1,000,000 bytes adds 1000000 / 16384 = 61 seconds to the default
  // 300, and one under 16384 bytes adds none.
  ArmDeadline(std::chrono::milliseconds(m_nDeadline) +
              std::chrono::seconds(static_cast<uint64_t>(bodyLength) / MIN_BODY_RATE));
  if (!SendRequest(socket, request, bodyLength)) return FailWhy(_T("The request could not be sent."));
  if (!ReceiveHTTPReply(socket, reply, MAX_REPLY_BODY)) return FailWhy(_T("No reply arrived."));
  return 1;
}

int CHTTPRequest::SendRequest(CNetworkSocket& socket, const std::string& request, int64_t bodyLength) {
  // Empty text counts as sent without a call; a partial send counts as a failure.
  auto send = [&socket](const std::string& bytes) {
    return bytes.empty() || socket.Send(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  };
  std::string pending;
  size_t at = 0;
  while (at < request.size()) {
    const size_t marker = request.find("$(", at);
    if (marker == std::string::npos) {
      pending.append(request, at, std::string::npos);
      break;
    }
    pending.append(request, at, marker - at);
    const size_t end = request.find(')', marker);
    // Without a closing bracket the name stays empty, matches no marker and ends in the last
    // branch.
    const std::string name = end == std::string::npos ? std::string() : request.substr(marker + 2, end - marker - 2);
    std::string value;
    if (name == "URL") {
      // An IPv6 address goes in brackets, before its port.
      const std::string server = NativeText(m_Info.m_strServer);
      value = (server.find(':') != std::string::npos ? "[" + server + "]" : server) + ":" + std::to_string(m_Info.m_nPort);
    } else if (name == "PASS") {
      value = NativeText(CURLEncoder::EncodeVariable(m_Info.m_strPassword));
    } else if (name == "Proxy") {
      value = NativeText(m_Info.m_strProxyAuthorization);
    } else if (name == "ContentLen") {
      value = std::to_string(bodyLength);
    } else if (name == "UPLOAD") {
      // The text gathered so far must leave before the file, which goes straight to the socket.
      if (!send(pending)) return 0;
      pending.clear();
      if (!m_strBodyFile.IsEmpty() && !socket.SendFile(m_strBodyFile)) return 0;
    } else {
      // Not a marker: the text stays as it is.
      pending += "$(";
      // Only the "$(" is passed over, so "$(x$(URL)" still gets its inner marker filled in.
      at = marker + 2;
      continue;
    }
    pending += value;
    at = end + 1;
  }
  return send(pending) ? 1 : 0;
}

int ReceiveHTTPReply(CNetworkSocket& socket, CHTTPRecvData& reply, size_t maxBody) {
  if (!ReceiveHTTPHeaderLines(socket, reply) || !reply.ParseHTTPReply()) return 0;
  const int64_t length = reply.GetContentLength();
  std::string& body = reply.GetBody();
  body.clear();
  char buffer[16384];
  while (length < 0 || static_cast<int64_t>(body.size()) < length) {
    // Never asks beyond the announced length: of 20000 bytes, a full first read takes 16384 and
    // the next asks for 3616.
    const size_t want = length < 0 ? sizeof buffer : std::min<size_t>(sizeof buffer, static_cast<size_t>(length) - body.size());
    const int got = socket.Recv(buffer, static_cast<int>(want));
    if (got < 0) return 0;
    // The peer's close ends a body without an announced length; with one it means that the body
    // was cut short.
    if (got == 0) return length < 0 ? 1 : 0;
    body.append(buffer, static_cast<size_t>(got));
    if (body.size() > maxBody) return 0;
  }
  return 1;
}
