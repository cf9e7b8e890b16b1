#pragma once
// CHTTPRequest: the requesting side of one HTTP/1.0 exchange over TLS, in
// the roles of network administration: the requester connects and then
// takes the TLS server's part with its own certificate and key, while the
// computer it connects to takes the client's part and presents a
// certificate of its own.
//
// The request is a template file of 8-bit text whose markers are filled in
// as it is sent: "$(URL)" the server and port, "$(PASS)" the password
// (URL-encoded: it stands as a query value), "$(Proxy)" the proxy
// authorisation, "$(ContentLen)" the body's length and "$(UPLOAD)" the body
// file's bytes. Markers are filled in one pass over the template, never
// inside what was put in.
//
// Nothing of the request leaves before the peer's certificate was judged:
// the peer check gets the SHA-256 fingerprint the computer presented and
// says whether to go on; a computer that presents none gets nothing.
//
// Besides the time-out of each receive and send, the exchange has a
// deadline: connecting and TLS must be done within the deadline given
// (DEFAULT_DEADLINE), and so must the request and its reply, with one
// second more for every MIN_BODY_RATE bytes of the body; the peer check in
// between (which may wait for a person) does not count. A computer that
// answers a byte at a time, each within the time-out, is cut off at the
// deadline all the same.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/http/HTTPRecvData.h"
#include "util/NetworkSocket.h"

class CHTTPRequestInfo {
 public:
  KString m_strServer;
  KString m_strPassword;
  int m_nPort = 0;
  KString m_strProxyAuthorization;
};

class CHTTPRequest {
 public:
  static constexpr size_t MAX_TEMPLATE_SIZE = 1 << 20;
  static constexpr size_t MAX_REPLY_BODY = 1 << 20;
  static constexpr DWORD DEFAULT_TIMEOUT = 120000;   // ms, connecting and each receive or send
  static constexpr DWORD DEFAULT_DEADLINE = 300000;  // ms, the whole exchange but the body
  static constexpr uint64_t MIN_BODY_RATE = 16384;   // bytes a second the body may take

  // True: go on with the request to the peer that presented this
  // certificate. Called on the requesting thread.
  typedef std::function<bool(const KString& fingerprint)> PeerCheck;

  CHTTPRequest() = default;
  CHTTPRequest(const CHTTPRequest&) = delete;
  CHTTPRequest& operator=(const CHTTPRequest&) = delete;

  void SetRequestInfo(const CHTTPRequestInfo& info) { m_Info = info; }
  // The file whose bytes stand for "$(UPLOAD)" (none: an empty body).
  void SetBodyFile(const TCHAR* file) { m_strBodyFile = file ? file : _T(""); }
  void SetPeerCheck(PeerCheck check) { m_PeerCheck = std::move(check); }
  void SetTimeout(DWORD milliseconds) { m_nTimeout = milliseconds; }
  // The deadline of the exchange without its body (ms).
  void SetDeadline(DWORD milliseconds) { m_nDeadline = milliseconds; }
  // The pass phrase of an enciphered key file (empty: the key has none).
  void SetKeyPassword(const KString& password) { m_strKeyPassword = password; }

  // Sends the template's request and receives the reply into `reply`.
  // Nonzero when a reply arrived (whatever its status); 0 with
  // GetErrorText otherwise.
  int RequestFile(const TCHAR* templateFile, CHTTPRecvData& reply, const TCHAR* certificateFile,
                  const TCHAR* keyFile);
  // Ends the request under way (from any thread) and every later one.
  void Cancel();
  BOOL IsCancelled();

  KString GetErrorText() const { return m_strError; }
  // What the peer presented (empty before the handshake).
  KString GetPeerFingerprint() const { return m_strFingerprint; }

 private:
  int Fail(const KString& text);
  // Why the exchange broke off: the cancel, the deadline, or `text`.
  int FailWhy(const KString& text);
  bool IsTimedOut();
  int SendRequest(CNetworkSocket& socket, const std::string& request, int64_t bodyLength);
  // The deadline, `left` from now on.
  void ArmDeadline(std::chrono::milliseconds left);
  // Closes the connection under way when the deadline passes first.
  void WatchDeadline();

  CHTTPRequestInfo m_Info;
  KString m_strBodyFile;
  PeerCheck m_PeerCheck;
  DWORD m_nTimeout = DEFAULT_TIMEOUT;
  DWORD m_nDeadline = DEFAULT_DEADLINE;
  KString m_strKeyPassword;
  KString m_strError;
  KString m_strFingerprint;

  std::mutex m_lock;  // the five below
  std::condition_variable m_ended;
  CNetworkSocket* m_pSocket = nullptr;
  bool m_bCancelled = false;
  bool m_bTimedOut = false;
  std::chrono::steady_clock::time_point m_Deadline;
};

// Receives a reply (status line, header, body of at most `maxBody` bytes:
// the announced length, or up to the peer's close when none is announced)
// into `reply`. Nonzero when a whole reply arrived within its bounds.
int ReceiveHTTPReply(CNetworkSocket& socket, CHTTPRecvData& reply, size_t maxBody);
