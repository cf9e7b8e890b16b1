#pragma once
// CNetworkSocket: a blocking TCP socket (IPv4 and IPv6) with line-oriented
// text helpers and optional TLS, the transport of the agent, the network
// administration and the network storages.
//
// TLS comes from OpenSSL 3, bound at run time: where it is missing, plain
// sockets work and every TLS call fails with a text that says why
// (GetSSLErrorText). TLS is 1.2 or later. Either side of a TCP connection
// may take either TLS role. A side that is given the peer's certificate
// accepts the connection only when the peer presents exactly that
// certificate (pinning); IsPeerVerified tells whether that check was made.
// A connection whose peer was not checked must never carry a secret.
//
// Threads: one thread uses a socket at a time, except Close, which any
// thread may call to end a blocked receive, send or accept on another.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Socket.h"
#include "util/KString.h"

class CDynamicMemoryBlock;
struct timeval;

// The forms of the computer's name.
enum COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS,
  ComputerNameDnsHostname,
  ComputerNameDnsDomain,
  ComputerNameDnsFullyQualified,
  ComputerNamePhysicalNetBIOS,
  ComputerNamePhysicalDnsHostname,
  ComputerNamePhysicalDnsDomain,
  ComputerNamePhysicalDnsFullyQualified,
  ComputerNameMax
};

// Prepares sockets and binds the TLS library: `sslPath` names the SSL
// library file to load (null, or a file that cannot be loaded: the
// system's libssl.so.3). Nonzero when sockets can be used.
int InitNetworkLibrary(const TCHAR* sslPath);
// The last socket error of this thread (a WSAE... code or a Win32 code).
int GetSocketError();
KString GetHostName();
KString GetLocalComputerName(COMPUTER_NAME_FORMAT format);
// Receive and send time-outs of a descriptor; nonzero when both were set.
int SetSocketTimeouts(SOCKET socket, DWORD milliseconds = 300000);

class CNetworkSocket {
 public:
  static constexpr DWORD DEFAULT_TIMEOUT = 300000;  // ms, receive, send and connect
  static constexpr int MAX_LINE_LENGTH = 9999;       // characters (UTF-16 units) of one RecvLine
  static constexpr int ADDRESS_LENGTH = 46;          // bytes GetAddress writes at most

  CNetworkSocket();
  explicit CNetworkSocket(SOCKET socket);
  CNetworkSocket(const CNetworkSocket&) = delete;
  CNetworkSocket& operator=(const CNetworkSocket&) = delete;
  virtual ~CNetworkSocket();

  // Nonzero when TLS connections can be made.
  static int IsSSLEnabled();
  // Why the last TLS call of this thread failed ("" when none failed).
  static KString GetSSLErrorText();

  // Takes a connected descriptor (closing the one held before).
  void Attach(SOCKET socket);
  // Hands the descriptor over and forgets it (INVALID_SOCKET when closed).
  SOCKET Detach();
  SOCKET GetSocket() const;
  int IsOpen() const { return GetSocket() != INVALID_SOCKET; }
  // Shuts down and closes; TLS is ended (with a close notice when no other
  // thread is inside a TLS call). Any thread; closing twice is harmless.
  void Close();

  // `host` is a numeric address or a name; "name(ssl)" connects to "name"
  // and makes this side the TLS client. Nonzero on success.
  int Connect(const TCHAR* host, int port);
  // Listens on `port` (0: a free one, see GetAddress) of every address, or
  // of `address` only. Nonzero on success; on failure the socket is closed.
  int Listen(int port, int backlog, const TCHAR* address = nullptr);
  // Waits for a connection up to `timeoutMs` (-1: until one comes or Close
  // is called) and returns it, INVALID_SOCKET when none came.
  SOCKET Accept(SOCKADDR_STORAGE* peer, int timeoutMs);
  // Waits up to `timeout` (null: no limit) for the states asked for; 0 for
  // a closed socket or a failed wait.
  int Select(timeval* timeout, int* readable, int* writable, int* failed);
  // Numeric address (IPv4 dotted or IPv6, at most ADDRESS_LENGTH bytes with
  // the terminator) and port of the peer (peer nonzero) or the local end.
  int GetAddress(char* address, int* port, int peer);
  int GetAddress(KString& address, int* port, int peer);
  // Receive and send time-outs of this connection (0: none).
  int SetTimeouts(DWORD milliseconds);
  // Nonzero `on`: every send leaves at once instead of its small tail
  // waiting until the peer acknowledges what went before. For request and
  // reply traffic, whose peer waits for that tail before it acknowledges
  // anything: a TLS reply goes out as many records, and each record after
  // the first would wait. Nonzero on success.
  int SetNoDelay(int on);

  // Bytes received ahead first, else one receive: the count, 0 when the
  // peer closed, -1 on an error or a closed socket.
  int Recv(char* buffer, int size);
  // Appends exactly `n` bytes, or with n = 0xFFFFFFFF everything until the
  // peer closes. 1 when done or the peer closed (compare the block's size),
  // 0 on an error.
  int RecvBlock(CDynamicMemoryBlock& block, unsigned n);
  // One line without its "\r\n" (ANSI code page). 1 with the line; 1 with
  // what came when the peer closed without a line end (then "" on the next
  // call); 0 on a receive error, and 0 with WSAEMSGSIZE for a line longer
  // than MAX_LINE_LENGTH, whose rest is skipped up to its line end.
  int RecvLine(KString& line);

  // Sends all bytes: `size`, or -1 on an error or a closed socket.
  int Send(const unsigned char* data, int size);
  int SendString(const KString& text);
  int SendLine(const TCHAR* text);
  // Sends the rest of the stream or the whole file; nonzero when all of it
  // was sent.
  int SendStream(FILE* stream);
  int SendFile(const TCHAR* path);

  // TLS client handshake on the connected or accepted socket. With
  // `peerCertificateFile` (PEM) the peer must present that certificate;
  // `keyFile` and `certificateFile` (PEM) present one of ours when the peer
  // asks for it. Nonzero on success; on failure the connection is unusable.
  int SetSSLClientMode(const TCHAR* peerCertificateFile = nullptr, const TCHAR* keyFile = nullptr,
                       const TCHAR* certificateFile = nullptr);
  // TLS server handshake with our key and certificate (PEM files). With
  // `peerCertificateFile` the peer must present exactly that certificate.
  int SetSSLServerMode(const TCHAR* keyFile, const TCHAR* certificateFile,
                       const TCHAR* peerCertificateFile = nullptr);
  // The pass phrase of the key file of later handshakes (PEM enciphered
  // with a password); empty: a key file that needs one is refused. Kept
  // in memory only, wiped when changed or when the socket goes.
  void SetKeyPassword(const KString& password);
  // Nonzero when a TLS session runs.
  int IsSSL() const;
  // Nonzero when the TLS peer presented the certificate it was pinned to.
  int IsPeerVerified() const;
  // The SHA-256 fingerprint of the certificate the TLS peer presented, as
  // colon-separated upper-case hex pairs ("AB:CD:..."); empty when it
  // presented none. A server asks every client for its certificate (without
  // judging it), so that a caller can pin it by this fingerprint.
  KString GetPeerCertificateFingerprint() const;
  // The same fingerprint of the first certificate in a PEM file; empty when
  // the file holds none or TLS is not available.
  static KString GetCertificateFingerprint(const TCHAR* certificateFile);

 private:
  struct CTLSState;

  int Enter(SOCKET sockets[2]);
  void Leave();
  int Handshake(bool client, const TCHAR* keyFile, const TCHAR* certificateFile, const TCHAR* peerCertificateFile);
  int SSLRead(char* buffer, int size);
  int SSLWrite(const char* data, int size);
  int ReceiveMore();
  size_t Pending() const { return m_received.size() - m_nReceivedPos; }
  void Consume(size_t count);

  // Guards the descriptors and the count of calls that use them: a
  // descriptor closed while a call waits on it is only shut down (which
  // wakes the call) and closed when the last call leaves, so its number
  // cannot be reused under the call.
  mutable std::mutex m_lock;
  SOCKET m_hSocket = INVALID_SOCKET;
  SOCKET m_hSocket2 = INVALID_SOCKET;
  int m_nInUse = 0;
  std::vector<SOCKET> m_closeWhenIdle;

  // Bytes received but not handed out yet, from m_nReceivedPos on.
  std::string m_received;
  size_t m_nReceivedPos = 0;
  bool m_bSkippingLine = false;  // the rest of an over-long line is being dropped

  std::unique_ptr<CTLSState> m_pTLS;
  std::string m_keyPassword;
};

template <class... A>
int SendFormattedLine(CNetworkSocket& socket, int addLineEnd, const TCHAR* format, const A&... args) {
  KString text;
  text.Format(format, args...);
  if (addLineEnd) text += _T("\r\n");
  return socket.SendString(text);
}
