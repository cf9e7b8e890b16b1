#include "util/NetworkSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "platform/win32/CodePage.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/OpenSsl.h"
#include "util/DynamicMemoryBlock.h"
#include "util/NativeText.h"

namespace {
constexpr char kLineEnd[] = "\r\n";

// The least room RecvBlock makes when it reads to the end, and the reads of
// SendFile; large, so that a bulk transfer needs few calls.
constexpr int kReceiveStep = 1024 * 1024;
constexpr size_t kLineReadAhead = 16 * 1024;
// The most one receive asks for: a count a single call can report.
constexpr int kLargestReceive = INT_MAX;

thread_local std::string t_sslError;


// Bytes in the ANSI code page to text; zero bytes cannot be part of a text
// and are left out.
KString FromAnsiBytes(const char* data, size_t size) {
  std::string bytes(data, size);
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
#ifdef UNICODE
  return KString(Utf8ToUtf16(bytes).c_str());
#else
  return KString(bytes.c_str());
#endif
}

// Characters (UTF-16 units) that the bytes make, the same in both builds:
// the line limit is one of text, not of its encoding.
size_t TextLength(const char* data, size_t size) {
  return Utf8ToUtf16(std::string_view(data, size)).size() -
         static_cast<size_t>(std::count(data, data + size, '\0'));
}

std::string OpenSslErrors(const OpenSslTlsFunctions* f) {
  std::string text;
  char buffer[256];
  while (unsigned long error = f->ERR_get_error()) {
    f->ERR_error_string_n(error, buffer, sizeof(buffer));
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

// The chain is not judged by authorities: a pinned certificate is compared
// as a whole after the handshake.
int AcceptPresentedChain(int, X509_STORE_CTX*) { return 1; }

// A key file protected by a pass phrase is refused instead of asking for one
// on a terminal that a service does not have.
int NoPassPhrase(char*, int, int, void*) { return 0; }

// The pass phrase the caller gave (its user data), never asked for.
int GivePassPhrase(char* buffer, int size, int, void* user) {
  const std::string* password = static_cast<const std::string*>(user);
  if (!password || password->empty() || size <= 0 || password->size() > static_cast<size_t>(size)) return 0;
  memcpy(buffer, password->data(), password->size());
  return static_cast<int>(password->size());
}

// Where the pass phrase callback finds the password: bound apart from the
// TLS table, so that a library without it still carries connections with
// keys that need none.
struct OpenSslPassPhraseFunctions {
  decltype(&::SSL_CTX_set_default_passwd_cb_userdata) SSL_CTX_set_default_passwd_cb_userdata;
};

const OpenSslPassPhraseFunctions* OpenSslPassPhrase() {
  static const OpenSslPassPhraseFunctions* bound = [] {
    static OpenSslPassPhraseFunctions table{};
    const OpenSslFunction functions[] = {OPENSSL_FUNCTION(table, SSL_CTX_set_default_passwd_cb_userdata)};
    DWORD saved = GetLastError();
    BOOL ok = OpenSslBind(OpenSslLibrary::Ssl, functions, sizeof(functions) / sizeof(functions[0]));
    SetLastError(saved);
    return ok ? &table : nullptr;
  }();
  return bound;
}

void Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

X509* ReadCertificate(const OpenSslTlsFunctions* f, const std::string& path) {
  BIO* file = f->BIO_new_file(path.c_str(), "r");
  if (!file) return nullptr;
  X509* certificate = f->PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
  f->BIO_free(file);
  return certificate;
}

// The digest of a certificate, bound apart from the TLS table.
struct OpenSslFingerprintFunctions {
  decltype(&::X509_digest) X509_digest;
  decltype(&::EVP_sha256) EVP_sha256;
};

const OpenSslFingerprintFunctions* OpenSslFingerprint() {
  static const OpenSslFingerprintFunctions* bound = [] {
    static OpenSslFingerprintFunctions table{};
    const OpenSslFunction functions[] = {OPENSSL_FUNCTION(table, X509_digest), OPENSSL_FUNCTION(table, EVP_sha256)};
    DWORD saved = GetLastError();
    BOOL ok = OpenSslBind(OpenSslLibrary::Ssl, functions, sizeof(functions) / sizeof(functions[0]));
    SetLastError(saved);
    return ok ? &table : nullptr;
  }();
  return bound;
}

// "AB:CD:..." of the certificate's SHA-256; empty without one.
std::string Fingerprint(const X509* certificate) {
  const OpenSslFingerprintFunctions* f = OpenSslFingerprint();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (!certificate || !f || f->X509_digest(certificate, f->EVP_sha256(), digest, &length) != 1) return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    if (i) text += ':';
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

// The result of a TLS read or write that moved nothing: 0 when the peer
// ended the session, else -1 with the socket error set.
int TlsCallResult(const OpenSslTlsFunctions* f, SSL* connection, int result) {
  switch (f->SSL_get_error(connection, result)) {
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: WSASetLastError(WSAETIMEDOUT); return -1;
    case SSL_ERROR_SYSCALL: WSASetLastError(errno ? WSAErrorFromErrno(errno) : WSAECONNRESET); return -1;
    default:
      t_sslError = OpenSslErrors(f);
      WSASetLastError(WSAECONNABORTED);
      return -1;
  }
}

// Tuning calls that only make bulk transfers faster: bound apart from the
// TLS table, so that a library lacking them still carries connections.
struct OpenSslTuningFunctions {
  decltype(&::SSL_CTX_set_default_read_buffer_len) SSL_CTX_set_default_read_buffer_len;
  decltype(&::SSL_CTX_set_ciphersuites) SSL_CTX_set_ciphersuites;
};

const OpenSslTuningFunctions* OpenSslTuning() {
  static const OpenSslTuningFunctions* bound = [] {
    static OpenSslTuningFunctions table{};
    const OpenSslFunction functions[] = {
        OPENSSL_FUNCTION(table, SSL_CTX_set_default_read_buffer_len),
        OPENSSL_FUNCTION(table, SSL_CTX_set_ciphersuites),
    };
    DWORD saved = GetLastError();
    BOOL ok = OpenSslBind(OpenSslLibrary::Ssl, functions, sizeof(functions) / sizeof(functions[0]));
    SetLastError(saved);
    return ok ? &table : nullptr;
  }();
  return bound;
}

// With read-ahead, one receive fills this buffer with as many whole records
// as the socket holds, instead of one record (16 KiB) per system call.
constexpr size_t kTlsReadBuffer = 256 * 1024;
// TLS 1.3 suites, AES-GCM first and its 128-bit form before the 256-bit one:
// both are AES-GCM, and the shorter key schedule encrypts a fifth faster.
constexpr const char* kTlsSuites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

int FailTls(const std::string& why, int error) {
  t_sslError = why;
  WSASetLastError(error);
  return 0;
}

}  // namespace

struct CNetworkSocket::CTLSState {
  std::mutex lock;  // every TLS call on the socket
  SSL_CTX* context = nullptr;
  SSL* connection = nullptr;
  std::atomic<bool> active{false};
  std::atomic<bool> verified{false};
  std::string peerFingerprint;  // guarded by the lock

  // Caller holds the lock.
  void Free(const OpenSslTlsFunctions* f) {
    if (connection) f->SSL_free(connection);
    if (context) f->SSL_CTX_free(context);
    connection = nullptr;
    context = nullptr;
    active = false;
    verified = false;
    peerFingerprint.clear();
  }
};

int InitNetworkLibrary(const TCHAR* sslPath) {
  static std::mutex lock;
  static bool bound = false;
  std::lock_guard guard(lock);
  SocketStartup();
  if (!bound) {
    bound = true;
    DWORD saved = GetLastError();
    if (sslPath && *sslPath) {
      OpenSslUseLibraryFiles(NativeText(sslPath).c_str(), nullptr);
      if (!OpenSslLoad(OpenSslLibrary::Ssl)) OpenSslUseLibraryFiles(OPENSSL_SSL_LIBRARY_FILE, nullptr);
    }
    OpenSslTls();
    SetLastError(saved);
  }
  return 1;
}

int GetSocketError() { return WSAGetLastError(); }

KString GetHostName() {
  std::string name = SocketHostName(FALSE);
  return FromAnsiBytes(name.data(), name.size());
}

KString GetLocalComputerName(COMPUTER_NAME_FORMAT format) {
  std::string full = SocketHostName(TRUE);
  std::string host = SocketHostName(FALSE);
  host = host.substr(0, host.find('.'));
  std::string name;
  switch (format) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS:
      name = host.substr(0, 15);
      std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      });
      break;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
      name = full.find('.') == std::string::npos ? std::string() : full.substr(full.find('.') + 1);
      break;
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified: name = full; break;
    default: name = host; break;
  }
  return FromAnsiBytes(name.data(), name.size());
}

int SetSocketTimeouts(SOCKET socket, DWORD milliseconds) { return SocketSetTimeouts(socket, milliseconds); }

CNetworkSocket::CNetworkSocket() : m_pTLS(std::make_unique<CTLSState>()) { InitNetworkLibrary(nullptr); }

CNetworkSocket::CNetworkSocket(SOCKET socket) : CNetworkSocket() { m_hSocket = socket; }

CNetworkSocket::~CNetworkSocket() {
  Close();
  Wipe(m_keyPassword);
}

void CNetworkSocket::SetKeyPassword(const KString& password) {
  Wipe(m_keyPassword);
  m_keyPassword = NativeText(password);
}

int CNetworkSocket::IsSSLEnabled() { return InitNetworkLibrary(nullptr) && OpenSslTls() != nullptr; }

KString CNetworkSocket::GetSSLErrorText() { return FromAnsiBytes(t_sslError.data(), t_sslError.size()); }

int CNetworkSocket::Enter(SOCKET sockets[2]) {
  std::lock_guard lock(m_lock);
  sockets[0] = m_hSocket;
  sockets[1] = m_hSocket2;
  if (m_hSocket == INVALID_SOCKET && m_hSocket2 == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return 0;
  }
  ++m_nInUse;
  return 1;
}

void CNetworkSocket::Leave() {
  std::lock_guard lock(m_lock);
  if (--m_nInUse > 0) return;
  for (SOCKET socket : m_closeWhenIdle) closesocket(socket);
  m_closeWhenIdle.clear();
}

void CNetworkSocket::Attach(SOCKET socket) {
  Close();
  m_received.clear();
  m_nReceivedPos = 0;
  m_bSkippingLine = false;
  std::lock_guard lock(m_lock);
  m_hSocket = socket;
}

SOCKET CNetworkSocket::Detach() {
  SOCKET socket;
  {
    std::lock_guard lock(m_lock);
    socket = m_hSocket;
    m_hSocket = INVALID_SOCKET;
  }
  if (m_pTLS->active) {
    std::lock_guard tls(m_pTLS->lock);
    if (const OpenSslTlsFunctions* f = OpenSslTls()) m_pTLS->Free(f);
  }
  return socket;
}

SOCKET CNetworkSocket::GetSocket() const {
  std::lock_guard lock(m_lock);
  return m_hSocket;
}

void CNetworkSocket::Close() {
  SOCKET sockets[2];
  {
    std::lock_guard lock(m_lock);
    sockets[0] = m_hSocket;
    sockets[1] = m_hSocket2;
    m_hSocket = m_hSocket2 = INVALID_SOCKET;
  }
  const OpenSslTlsFunctions* f = m_pTLS->active ? OpenSslTls() : nullptr;
  if (f && sockets[0] != INVALID_SOCKET) {
    // The close notice tells the peer that nothing was cut off; it is sent
    // only when no other thread is inside a TLS call, and without waiting,
    // so that Close never blocks on a peer that does not read.
    std::unique_lock tls(m_pTLS->lock, std::try_to_lock);
    if (tls.owns_lock() && m_pTLS->connection && SocketSetBlocking(sockets[0], FALSE)) {
      f->SSL_shutdown(m_pTLS->connection);
      f->ERR_clear_error();
    }
  }
  for (SOCKET socket : sockets) SocketShutdown(socket);
  {
    std::lock_guard lock(m_lock);
    for (SOCKET socket : sockets) {
      if (socket == INVALID_SOCKET) continue;
      if (m_nInUse > 0) {
        m_closeWhenIdle.push_back(socket);
      } else {
        closesocket(socket);
      }
    }
  }
  if (f) {
    // A TLS call woken by the shutdown returns and lets the lock go.
    std::lock_guard tls(m_pTLS->lock);
    m_pTLS->Free(f);
  }
}

int CNetworkSocket::Connect(const TCHAR* host, int port) {
  if (!host) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return 0;
  }
  KString name(host);
  int mark = name.Find(_T("(ssl)"));
  bool tls = mark >= 0;
  if (tls) name = name.Left(mark);
  if (!InitNetworkLibrary(nullptr)) return 0;
  SOCKET socket = SocketConnect(NativeText(name).c_str(), port, DEFAULT_TIMEOUT);
  if (socket == INVALID_SOCKET) {
    Close();
    return 0;
  }
  Attach(socket);
  return tls ? SetSSLClientMode() : 1;
}

int CNetworkSocket::Listen(int port, int backlog, const TCHAR* address) {
  Close();
  SOCKET sockets[2];
  std::string where = NativeText(address);
  if (!SocketListen(where.c_str(), port, backlog, sockets)) return 0;
  std::lock_guard lock(m_lock);
  m_hSocket = sockets[0];
  m_hSocket2 = sockets[1];
  return 1;
}

SOCKET CNetworkSocket::Accept(SOCKADDR_STORAGE* peer, int timeoutMs) {
  SOCKET sockets[2];
  if (!Enter(sockets)) return INVALID_SOCKET;
  SOCKET accepted = SocketAccept(sockets, 2, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), peer);
  Leave();
  return accepted;
}

int CNetworkSocket::Select(timeval* timeout, int* readable, int* writable, int* failed) {
  DWORD milliseconds = INFINITE;
  if (timeout) {
    long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    milliseconds = ms < 0 ? 0 : ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
  }
  SOCKET sockets[2];
  if (!Enter(sockets)) return 0;
  BOOL ok = SocketWait(sockets[0] != INVALID_SOCKET ? sockets[0] : sockets[1], milliseconds, readable, writable,
                       failed);
  Leave();
  return ok ? 1 : 0;
}

int CNetworkSocket::GetAddress(char* address, int* port, int peer) {
  KString text;
  std::string bytes;
  SOCKET sockets[2];
  if (!address || !Enter(sockets)) return 0;
  int number = 0;
  BOOL ok = SocketGetAddress(sockets[0] != INVALID_SOCKET ? sockets[0] : sockets[1], peer, bytes, number);
  Leave();
  if (!ok) return 0;
  size_t size = std::min(bytes.size(), static_cast<size_t>(ADDRESS_LENGTH - 1));
  std::memcpy(address, bytes.data(), size);
  address[size] = '\0';
  if (port) *port = number;
  return 1;
}

int CNetworkSocket::GetAddress(KString& address, int* port, int peer) {
  char text[ADDRESS_LENGTH];
  if (!GetAddress(text, port, peer)) return 0;
  address = FromAnsiBytes(text, std::strlen(text));
  return 1;
}

int CNetworkSocket::SetTimeouts(DWORD milliseconds) {
  SOCKET sockets[2];
  if (!Enter(sockets)) return 0;
  BOOL ok = SocketSetTimeouts(sockets[0], milliseconds);
  Leave();
  return ok;
}

int CNetworkSocket::SetNoDelay(int on) {
  SOCKET sockets[2];
  if (!Enter(sockets)) return 0;
  int value = on ? 1 : 0;
  int ok = ::setsockopt(static_cast<int>(sockets[0]), IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) == 0;
  if (!ok) WSASetLastError(WSAErrorFromErrno(errno));
  Leave();
  return ok;
}

// ---- Receiving ---------------------------------------------------------------

int CNetworkSocket::SSLRead(char* buffer, int size) {
  if (!m_pTLS->active) return -2;
  const OpenSslTlsFunctions* f = OpenSslTls();
  std::lock_guard tls(m_pTLS->lock);
  if (!f || !m_pTLS->connection) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  f->ERR_clear_error();
  errno = 0;
  int n = f->SSL_read(m_pTLS->connection, buffer, size);
  return n > 0 ? n : TlsCallResult(f, m_pTLS->connection, n);
}

int CNetworkSocket::Recv(char* buffer, int size) {
  if (size <= 0 || !buffer) return 0;
  if (size_t pending = Pending()) {
    size_t count = std::min(pending, static_cast<size_t>(size));
    std::memcpy(buffer, m_received.data() + m_nReceivedPos, count);
    Consume(count);
    return static_cast<int>(count);
  }
  SOCKET sockets[2];
  if (!Enter(sockets)) return -1;
  int n = SSLRead(buffer, size);
  if (n == -2) n = SocketRecv(sockets[0], buffer, size);
  Leave();
  return n;
}

void CNetworkSocket::Consume(size_t count) {
  m_nReceivedPos += count;
  if (m_nReceivedPos >= m_received.size()) {
    m_received.clear();
    m_nReceivedPos = 0;
  }
}

// Appends one receive to the bytes received ahead: its count, 0 when the
// peer closed, -1 on an error.
int CNetworkSocket::ReceiveMore() {
  if (m_nReceivedPos > 0) {
    m_received.erase(0, m_nReceivedPos);
    m_nReceivedPos = 0;
  }
  size_t old = m_received.size();
  m_received.resize(old + kLineReadAhead);
  SOCKET sockets[2];
  int n = -1;
  if (Enter(sockets)) {
    n = SSLRead(&m_received[old], static_cast<int>(kLineReadAhead));
    if (n == -2) n = SocketRecv(sockets[0], &m_received[old], static_cast<int>(kLineReadAhead));
    Leave();
  }
  m_received.resize(old + static_cast<size_t>(std::max(n, 0)));
  return n;
}

int CNetworkSocket::RecvBlock(CDynamicMemoryBlock& block, unsigned n) {
  if (n == 0) return 1;
  const bool all = n == 0xFFFFFFFFu;
  unsigned left = n;
  if (!all && block.GetAllocatedSize() - block.GetSize() < n) {
    // One allocation for the whole block: growing step by step would copy
    // it over and over.
    if (block.GetSize() > 0xFFFFFFFFu - n || !block.Realloc(block.GetSize() + n)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
  }
  while (all || left > 0) {
    unsigned used = block.GetSize();
    if (all && block.GetAllocatedSize() - used < static_cast<unsigned>(kReceiveStep)) {
      unsigned step = kReceiveStep;
      unsigned grown = used > 0x7FFFFFFFu ? 0xFFFFFFFFu - step : std::max(used * 2, used + step);
      if (used > 0xFFFFFFFFu - step || !block.Realloc(grown)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
      }
    }
    // Each receive offers all the room the block has (the whole rest of a
    // known count, which was allocated above): the kernel then hands over
    // everything that is queued in one call, where fixed small steps cost a
    // call and a wake-up per step and halve the rate over loopback.
    unsigned room = all ? block.GetAllocatedSize() - used : left;
    unsigned step = std::min<unsigned>(room, static_cast<unsigned>(kLargestReceive));
    int received = Recv(reinterpret_cast<char*>(block.GetData() + used), static_cast<int>(step));
    if (received < 0) return 0;
    if (received == 0) return 1;
    block.SetSize(used + static_cast<unsigned>(received));
    if (!all) left -= static_cast<unsigned>(received);
  }
  return 1;
}

int CNetworkSocket::RecvLine(KString& line) {
  line.Empty();
  while (m_bSkippingLine) {
    const char* begin = m_received.data() + m_nReceivedPos;
    const char* end = m_received.data() + m_received.size();
    const char* found = std::search(begin, end, kLineEnd, kLineEnd + 2);
    if (found != end) {
      Consume(static_cast<size_t>(found - begin) + 2);
      m_bSkippingLine = false;
      break;
    }
    // A '\r' at the end may begin the line end that the next bytes finish.
    bool keepReturn = begin != end && end[-1] == '\r';
    Consume(Pending() - (keepReturn ? 1 : 0));
    int n = ReceiveMore();
    if (n < 0) return 0;
    if (n == 0) {
      m_bSkippingLine = false;
      Consume(Pending());
      return 1;
    }
  }
  size_t scanned = 0;  // pending bytes known to hold no line end
  for (;;) {
    const char* begin = m_received.data() + m_nReceivedPos;
    const char* end = m_received.data() + m_received.size();
    const char* from = begin + (scanned > 0 ? scanned - 1 : 0);
    const char* found = std::search(from, end, kLineEnd, kLineEnd + 2);
    if (found != end) {
      size_t size = static_cast<size_t>(found - begin);
      bool tooLong = size > static_cast<size_t>(MAX_LINE_LENGTH) &&
                     TextLength(begin, size) > static_cast<size_t>(MAX_LINE_LENGTH);
      if (!tooLong) line = FromAnsiBytes(begin, size);
      Consume(size + 2);
      if (tooLong) {
        WSASetLastError(WSAEMSGSIZE);
        return 0;
      }
      return 1;
    }
    scanned = Pending();
    // Every character takes at most three bytes (four for two UTF-16
    // units), so only a long run of bytes needs counting.
    if (scanned > static_cast<size_t>(MAX_LINE_LENGTH) &&
        (scanned > 3u * MAX_LINE_LENGTH || TextLength(begin, scanned) > static_cast<size_t>(MAX_LINE_LENGTH))) {
      bool keepReturn = end[-1] == '\r';
      Consume(scanned - (keepReturn ? 1 : 0));
      m_bSkippingLine = true;
      WSASetLastError(WSAEMSGSIZE);
      return 0;
    }
    int n = ReceiveMore();
    if (n < 0) return 0;
    if (n == 0) {
      line = FromAnsiBytes(m_received.data() + m_nReceivedPos, Pending());
      Consume(Pending());
      return 1;
    }
  }
}

// ---- Sending -----------------------------------------------------------------

int CNetworkSocket::SSLWrite(const char* data, int size) {
  if (!m_pTLS->active) return -2;
  const OpenSslTlsFunctions* f = OpenSslTls();
  std::lock_guard tls(m_pTLS->lock);
  if (!f || !m_pTLS->connection) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  f->ERR_clear_error();
  errno = 0;
  int n = f->SSL_write(m_pTLS->connection, data, size);
  return n > 0 ? n : TlsCallResult(f, m_pTLS->connection, n);
}

int CNetworkSocket::Send(const unsigned char* data, int size) {
  SOCKET sockets[2];
  if (!Enter(sockets)) return -1;
  if (size <= 0 || !data) {
    Leave();
    return 0;
  }
  const char* bytes = reinterpret_cast<const char*>(data);
  int sent = SSLWrite(bytes, size);
  if (sent == -2) sent = SocketSend(sockets[0], bytes, size);
  Leave();
  return sent;
}

int CNetworkSocket::SendString(const KString& text) {
  std::string bytes = NativeText(text);
  return Send(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

int CNetworkSocket::SendLine(const TCHAR* text) {
  KString line(text);
  line += _T("\r\n");
  return SendString(line);
}

int CNetworkSocket::SendStream(FILE* stream) {
  if (!stream) return 0;
  std::vector<unsigned char> buffer(kReceiveStep);
  for (;;) {
    size_t n = fread(buffer.data(), 1, buffer.size(), stream);
    if (n > 0 && Send(buffer.data(), static_cast<int>(n)) != static_cast<int>(n)) return 0;
    if (n < buffer.size()) return ferror(stream) ? 0 : 1;
  }
}

int CNetworkSocket::SendFile(const TCHAR* path) {
  int file = -1;
  DWORD error = OpenFileDescriptor(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, 0, &file);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  int ok = 1;
  if (!m_pTLS->active) {
    // Without TLS the kernel moves the file to the socket itself.
    SOCKET sockets[2];
    if (Enter(sockets)) {
      ok = SocketSendFile(sockets[0], file, LLONG_MAX) >= 0;
      Leave();
    } else {
      ok = 0;
    }
  } else {
    std::vector<unsigned char> buffer(kReceiveStep);
    for (;;) {
      int n = _read(file, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n < 0) ok = 0;
      if (n <= 0) break;
      if (Send(buffer.data(), n) != n) {
        ok = 0;
        break;
      }
    }
  }
  _close(file);
  return ok;
}

// ---- TLS -----------------------------------------------------------------------

int CNetworkSocket::SetSSLClientMode(const TCHAR* peerCertificateFile, const TCHAR* keyFile,
                                     const TCHAR* certificateFile) {
  return Handshake(true, keyFile, certificateFile, peerCertificateFile);
}

int CNetworkSocket::SetSSLServerMode(const TCHAR* keyFile, const TCHAR* certificateFile,
                                     const TCHAR* peerCertificateFile) {
  return Handshake(false, keyFile, certificateFile, peerCertificateFile);
}

int CNetworkSocket::IsSSL() const { return m_pTLS->active; }

int CNetworkSocket::IsPeerVerified() const { return m_pTLS->active && m_pTLS->verified; }

KString CNetworkSocket::GetPeerCertificateFingerprint() const {
  std::lock_guard tls(m_pTLS->lock);
  return KString::GetStringFromANSI(m_pTLS->peerFingerprint.c_str(), CP_UTF8);
}

KString CNetworkSocket::GetCertificateFingerprint(const TCHAR* certificateFile) {
  const OpenSslTlsFunctions* f = OpenSslTls();
  if (!f || !certificateFile) return KString();
  X509* certificate = ReadCertificate(f, NativeText(certificateFile));
  const std::string text = Fingerprint(certificate);
  if (certificate) f->X509_free(certificate);
  return KString::GetStringFromANSI(text.c_str(), CP_UTF8);
}

int CNetworkSocket::Handshake(bool client, const TCHAR* keyFile, const TCHAR* certificateFile,
                              const TCHAR* peerCertificateFile) {
  t_sslError.clear();
  const OpenSslTlsFunctions* f = OpenSslTls();
  if (!f) return FailTls(OpenSslLoadError(), static_cast<int>(GetLastError()));
  SOCKET sockets[2];
  if (!Enter(sockets)) return FailTls("The connection is closed.", WSAENOTSOCK);
  std::string key = NativeText(keyFile), certificate = NativeText(certificateFile), pin = NativeText(peerCertificateFile);
  std::lock_guard tls(m_pTLS->lock);
  if (m_pTLS->connection) {
    Leave();
    return FailTls("A TLS session runs on this connection already.", WSAEISCONN);
  }
  f->ERR_clear_error();
  X509* pinned = nullptr;
  SSL_CTX* context = nullptr;
  SSL* connection = nullptr;
  auto fail = [&](const std::string& why, int error) {
    if (connection) f->SSL_free(connection);
    if (context) f->SSL_CTX_free(context);
    if (pinned) f->X509_free(pinned);
    std::string details = OpenSslErrors(f);
    Leave();
    return FailTls(details.empty() ? why : why + " (" + details + ")", error);
  };
  if (!pin.empty() && !(pinned = ReadCertificate(f, pin)))
    return fail("Cannot read the peer's certificate file " + pin + ".", static_cast<int>(ERROR_FILE_NOT_FOUND));
  context = f->SSL_CTX_new(client ? f->TLS_client_method() : f->TLS_server_method());
  if (!context) return fail("Cannot make a TLS context.", WSAENOBUFS);
  f->SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  if (m_keyPassword.empty() || key.empty()) {
    f->SSL_CTX_set_default_passwd_cb(context, NoPassPhrase);
  } else {
    const OpenSslPassPhraseFunctions* phrase = OpenSslPassPhrase();
    if (!phrase) return fail("The TLS library cannot take the key's password.", static_cast<int>(ERROR_INVALID_FUNCTION));
    f->SSL_CTX_set_default_passwd_cb(context, GivePassPhrase);
    phrase->SSL_CTX_set_default_passwd_cb_userdata(context, &m_keyPassword);
  }
  // Whole socket buffers per read instead of one record header and body at
  // a time. Bytes read ahead stay inside the TLS session, so nothing is lost.
  f->SSL_CTX_ctrl(context, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
  if (const OpenSslTuningFunctions* tuning = OpenSslTuning()) {
    tuning->SSL_CTX_set_default_read_buffer_len(context, kTlsReadBuffer);
    tuning->SSL_CTX_set_ciphersuites(context, kTlsSuites);
  }
  // A server always asks for the client's certificate (a client without one
  // still connects unless one is pinned), so that its fingerprint is known.
  if (pinned || !client)
    f->SSL_CTX_set_verify(context, SSL_VERIFY_PEER | (pinned && !client ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                          AcceptPresentedChain);
  connection = f->SSL_new(context);
  if (!connection || !f->SSL_set_fd(connection, static_cast<int>(sockets[0])))
    return fail("Cannot make a TLS connection.", WSAENOBUFS);
  if (!key.empty() && !certificate.empty()) {
    if (f->SSL_use_certificate_file(connection, certificate.c_str(), SSL_FILETYPE_PEM) <= 0 ||
        f->SSL_use_PrivateKey_file(connection, key.c_str(), SSL_FILETYPE_PEM) <= 0 ||
        !f->SSL_check_private_key(connection))
      return fail("Cannot use the certificate " + certificate + " with the key " + key + ".",
                  static_cast<int>(ERROR_INVALID_DATA));
  }
  errno = 0;
  int rc = client ? f->SSL_connect(connection) : f->SSL_accept(connection);
  if (rc <= 0) {
    int error = f->SSL_get_error(connection, rc) == SSL_ERROR_SYSCALL && errno ? WSAErrorFromErrno(errno)
                                                                              : WSAECONNABORTED;
    return fail("The TLS handshake failed.", error);
  }
  const bool pinning = pinned != nullptr;
  X509* presented = f->SSL_get1_peer_certificate(connection);
  const std::string fingerprint = Fingerprint(presented);
  if (pinning) {
    bool same = presented && f->X509_cmp(presented, pinned) == 0;
    if (!same) {
      const bool none = presented == nullptr;
      if (presented) f->X509_free(presented);
      return fail(!none ? "The peer presented another certificate than the one it is trusted with."
                        : "The peer presented no certificate.",
                  static_cast<int>(ERROR_ACCESS_DENIED));
    }
    f->X509_free(pinned);
  }
  if (presented) f->X509_free(presented);
  m_pTLS->peerFingerprint = fingerprint;
  m_pTLS->context = context;
  m_pTLS->connection = connection;
  m_pTLS->verified = pinning;
  m_pTLS->active = true;
  Leave();
  return 1;
}
