#include "engine/storages/FTPclient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/ReserveConfDB.h"
#include "util/CaseTables.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"
#include "util/WorkFile.h"

namespace {

// The advanced settings of FTP transfers: a folder on every server below
// which the relative paths lie, and the pace of uploads (KB a second).
KString CustomRootFolder() {
  KString root = CReserveConfDB().GetValue(_T("CustomRootFTPFolder"));
  root.TrimLeft();
  root.TrimRight();
  while (root.GetLength() > 1 && root[root.GetLength() - 1] == '/') root = root.Left(root.GetLength() - 1);
  return root == KString(_T("/")) ? KString() : root;
}

// The folder all transfers go to instead of the servers; empty when the
// setting is missing or names no absolute path.
KString RedirectFolder() {
  KString folder = CReserveConfDB().GetValue(_T("RedirectFTPTransfersToDiskFolder"));
  folder.TrimLeft();
  folder.TrimRight();
  while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == '/') folder = folder.Left(folder.GetLength() - 1);
  return !folder.IsEmpty() && folder[0] == '/' ? folder : KString();
}

unsigned UploadBytesPerSecond() {
  const int kilobytes = CReserveConfDB().GetIntValue(_T("FTPBackupArchiveBandwidthLimit"), 0);
  return kilobytes > 0 ? static_cast<unsigned>(std::min(kilobytes, 4 * 1024 * 1024)) * 1024u : 0u;
}


struct CFormSuffix {
  const TCHAR* Text;
  CFTPclient::CLogonInfo::ETLS Mode;
};
constexpr CFormSuffix kForms[] = {{_T("(ctrl)"), CFTPclient::CLogonInfo::TLS_CONTROL},
                                  {_T("(both)"), CFTPclient::CLogonInfo::TLS_BOTH},
                                  {_T("(ssl)"), CFTPclient::CLogonInfo::TLS_IMPLICIT}};

KString Trimmed(KString text) {
  text.TrimLeft();
  text.TrimRight();
  return text;
}

bool EndsWithNoCase(const KString& text, const TCHAR* suffix) {
  const int n = KStrLen(suffix);
  return text.GetLength() >= n && CompareStringsNoCase(text.Right(n), suffix) == 0;
}

// Percent-encodes a path for the address, segment by segment.
std::string EncodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The number written by `count` digits of `text` at `first` (checked).
int DigitsAt(std::string_view text, size_t first, size_t count) {
  int value = 0;
  for (size_t i = first; i < first + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

int64_t ParseTimestamp(std::string_view text) {
  // "YYYYMMDDhhmmss[.sss]", UTC.
  if (text.size() < 14 || !std::all_of(text.begin(), text.begin() + 14, [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  // The files of one folder mostly share their times: the last one is kept.
  thread_local char last[14] = {};
  thread_local int64_t lastValue = 0;
  if (memcmp(last, text.data(), 14) == 0) return lastValue;
  struct tm parts {};
  parts.tm_year = DigitsAt(text, 0, 4) - 1900;
  parts.tm_mon = DigitsAt(text, 4, 2) - 1;
  parts.tm_mday = DigitsAt(text, 6, 2);
  parts.tm_hour = DigitsAt(text, 8, 2);
  parts.tm_min = DigitsAt(text, 10, 2);
  parts.tm_sec = DigitsAt(text, 12, 2);
  lastValue = static_cast<int64_t>(timegm(&parts));
  memcpy(last, text.data(), 14);
  return lastValue;
}

}  // namespace

// --- The logon record ---

BOOL CFTPclient::CLogonInfo::IsHasAllFields() const {
  return !GetHostName().IsEmpty() && !m_strUser.IsEmpty() && m_nPort > 0 && m_nPort < 65536;
}

int CFTPclient::CLogonInfo::Compare(const CLogonInfo& other) const {
  if (const int byServer = CompareStringsNoCase(m_strServer, other.m_strServer)) return byServer < 0 ? -1 : 1;
  if (m_nPort != other.m_nPort) return m_nPort < other.m_nPort ? -1 : 1;
  if (m_strUser == other.m_strUser) return 0;
  // Exact order of the code units: user names are case-sensitive on a server.
  const KString& a = m_strUser;
  const KString& b = other.m_strUser;
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
}

CFTPclient::CLogonInfo::ETLS CFTPclient::CLogonInfo::GetTLSMode() const {
  const KString server = Trimmed(m_strServer);
  for (const CFormSuffix& form : kForms)
    if (EndsWithNoCase(server, form.Text)) return form.Mode;
  return TLS_NONE;
}

KString CFTPclient::CLogonInfo::GetHostName() const {
  KString server = Trimmed(m_strServer);
  for (const CFormSuffix& form : kForms)
    if (EndsWithNoCase(server, form.Text)) server = Trimmed(server.Left(server.GetLength() - KStrLen(form.Text)));
  return server;
}

void CFTPclient::CLogonInfo::SaveFields(CFieldRecord& record, const TCHAR* prefix) const {
  record.Set(KString(prefix) + _T("Server"), m_strServer);
  record.SetInt(KString(prefix) + _T("Port"), m_nPort);
  record.Set(KString(prefix) + _T("User"), m_strUser);
  record.Set(KString(prefix) + _T("Password"), m_strPassword);
  record.Set(KString(prefix) + _T("ServerCertificate"), m_strServerCertificate);
}

void CFTPclient::CLogonInfo::LoadFields(const CFieldRecord& record, const TCHAR* prefix) {
  m_strServer = record.Get(KString(prefix) + _T("Server"));
  m_nPort = static_cast<int>(record.GetInt(KString(prefix) + _T("Port"), 21));
  m_strUser = record.Get(KString(prefix) + _T("User"));
  m_strPassword = record.Get(KString(prefix) + _T("Password"));
  m_strServerCertificate = record.Get(KString(prefix) + _T("ServerCertificate"));
}

// --- Listings ---

// A listing may hold a million lines: each is read in place, and only the
// name is copied out.
bool CFTPclient::ParseMachineListing(std::string_view line, CEntry& entry) {
  // "fact=value;fact=value; name"
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 >= line.size()) return false;
  entry = CEntry();
  auto lower = [](std::string_view text, std::string_view expected) {
    if (text.size() != expected.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (tolower(static_cast<unsigned char>(text[i])) != expected[i]) return false;
    return true;
  };
  std::string_view type;
  const std::string_view facts = line.substr(0, blank);
  size_t start = 0;
  while (start < facts.size()) {
    size_t end = facts.find(';', start);
    if (end == std::string_view::npos) end = facts.size();
    const std::string_view fact = facts.substr(start, end - start);
    const size_t eq = fact.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = fact.substr(0, eq);
      const std::string_view value = fact.substr(eq + 1);
      if (lower(name, "type")) {
        type = value;
      } else if (lower(name, "size")) {
        uint64_t size = 0;
        for (size_t i = 0; i < value.size() && isdigit(static_cast<unsigned char>(value[i])); ++i)
          size = size * 10 + static_cast<uint64_t>(value[i] - '0');
        entry.Size = size;
      } else if (lower(name, "modify")) {
        entry.ModificationTime = ParseTimestamp(value);
      }
    }
    start = end + 1;
  }
  std::string_view name = line.substr(blank + 1);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.remove_suffix(1);
  if (name.empty() || lower(type, "cdir") || lower(type, "pdir") || name == "." || name == "..") return false;
  entry.IsFolder = lower(type, "dir");
  entry.Name = FromNativeText(name);
  return true;
}

bool CFTPclient::ParseUnixListing(std::string_view line, CEntry& entry) {
  // "drwxr-xr-x 2 owner group 4096 Mar 12 14:05 name" (or a year for the time)
  entry = CEntry();
  if (line.size() < 10 || (line[0] != '-' && line[0] != 'd')) return false;
  size_t pos = 0;
  std::string fields[8];
  for (int i = 0; i < 8; ++i) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t end = line.find(' ', pos);
    if (end == std::string::npos) return false;
    fields[i] = line.substr(pos, end - pos);
    pos = end;
  }
  if (pos < line.size()) ++pos;
  std::string_view name = line.substr(pos);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.remove_suffix(1);
  if (name.empty() || name == "." || name == "..") return false;
  entry.IsFolder = line[0] == 'd';
  entry.Size = strtoull(fields[4].c_str(), nullptr, 10);
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm parts {};
  parts.tm_mon = -1;
  for (int m = 0; m < 12; ++m)
    if (fields[5] == months[m]) parts.tm_mon = m;
  parts.tm_mday = atoi(fields[6].c_str());
  if (parts.tm_mon >= 0 && parts.tm_mday > 0) {
    const time_t now = time(nullptr);
    struct tm today {};
    gmtime_r(&now, &today);
    if (fields[7].find(':') != std::string::npos) {
      parts.tm_year = today.tm_year;
      parts.tm_hour = atoi(fields[7].c_str());
      parts.tm_min = atoi(fields[7].c_str() + fields[7].find(':') + 1);
      // A date without a year lies within the last half year.
      if (timegm(&parts) > now + 86400) --parts.tm_year;
    } else {
      parts.tm_year = atoi(fields[7].c_str()) - 1900;
    }
    entry.ModificationTime = static_cast<int64_t>(timegm(&parts));
  }
  entry.Name = FromNativeText(name);
  return true;
}

// --- Transfers ---

struct CFTPclient::CState {
  CURL* Curl = nullptr;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  std::string Body;  // a listing
  CMoveFileInfo* Progress = nullptr;

  // The running command's bounds (CLimits) and which one ended it.
  // TOO_MUCH: more than the server said the file holds; OVER_BOUND: more
  // than the download may bring (CFTPclient::DownloadBound).
  enum EBreach { NO_BREACH, LISTING_BYTES, LISTING_ENTRIES, LISTING_LINE, TOO_SLOW, TOO_LONG, TOO_MUCH, OVER_BOUND };
  CLimits Limits;
  std::chrono::steady_clock::time_point Started;
  uint64_t Carries = 0;
  size_t LineLength = 0, Lines = 0;
  EBreach Breach = NO_BREACH;
  // Read by the socket close callback: the control port, and whether the
  // transfer was cut off by us (its data connection then closes at once).
  int ControlPort = 21;
  bool CutOff = false;
  // The server's last reply on the control connection ("452 Insufficient
  // storage space."), made safe to show: what it refused a command with
  // says why in its own words, where libcurl keeps only the number.
  std::string LastReply;

  void Begin(const CLimits& limits, uint64_t carries, int controlPort) {
    Limits = limits;
    Started = std::chrono::steady_clock::now();
    Carries = carries;
    LineLength = Lines = 0;
    Breach = NO_BREACH;
    ControlPort = controlPort;
    CutOff = false;
    Progress = nullptr;
    LastReply.clear();
  }
  size_t Refuse(EBreach breach) {
    Breach = breach;
    CutOff = true;
    return 0;  // libcurl ends the transfer
  }
};

namespace {

// Appends a piece of a listing within its bounds.
size_t CollectBody(char* data, size_t size, size_t count, void* context) {
  auto* state = static_cast<CFTPclient::CState*>(context);
  const size_t n = size * count;
  if (state->Body.size() + n > state->Limits.ListingBytes) return state->Refuse(CFTPclient::CState::LISTING_BYTES);
  for (const char *at = data, *end = data + n; at < end;) {
    const char* feed = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
    const size_t run = static_cast<size_t>((feed ? feed : end) - at);
    if ((state->LineLength += run) > state->Limits.ListingLine) return state->Refuse(CFTPclient::CState::LISTING_LINE);
    if (!feed) break;
    state->LineLength = 0;
    if (++state->Lines > state->Limits.ListingEntries) return state->Refuse(CFTPclient::CState::LISTING_ENTRIES);
    at = feed + 1;
  }
  state->Body.append(data, n);
  return n;
}

// Called about once a second during every command and transfer: the time
// bounds, the size a download was announced with, the upload's progress.
int WatchTransfer(void* context, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
  auto* state = static_cast<CFTPclient::CState*>(context);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - state->Started).count();
  const double rate = std::max(1u, state->Limits.MinBytesPerSecond);
  const double base = state->Limits.BaseSeconds;
  const double moved = static_cast<double>(downNow + upNow);
  // What the command carries: as the caller knows it, else the size the
  // server gave for its file.
  const double expected = state->Carries == CFTPclient::UNKNOWN_SIZE
                              ? static_cast<double>(std::max<curl_off_t>(downTotal, 0))
                              : std::max<double>(static_cast<double>(state->Carries), static_cast<double>(downTotal));
  if (downTotal > 0 && downNow > downTotal) return static_cast<int>(!state->Refuse(CFTPclient::CState::TOO_MUCH));
  if (elapsed > base + expected / rate && (state->Carries != CFTPclient::UNKNOWN_SIZE || downTotal > 0))
    return static_cast<int>(!state->Refuse(CFTPclient::CState::TOO_LONG));
  if (elapsed > base + moved / rate) return static_cast<int>(!state->Refuse(CFTPclient::CState::TOO_SLOW));
  CFTPclient::CMoveFileInfo* progress = state->Progress;
  if (progress && progress->Progress &&
      !progress->Progress(_T(""), _T(""), static_cast<uint64_t>(upTotal), static_cast<uint64_t>(upNow)))
    return 1;
  return 0;
}

// Calls `line` for each line of a listing, read in place (line feeds cut).
template <typename Line>
void ForEachLine(std::string_view body, const Line& line) {
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    line(body.substr(start, end - start));
    start = end + 1;
  }
}

size_t DropBody(char*, size_t size, size_t count, void*) { return size * count; }

// Keeps each reply line of the server ("nnn text" or the "nnn-text" lines
// of a longer reply; libcurl passes other header-like lines too), cut to a
// length a message can show and with its control characters blanked: the
// text comes from the network.
size_t KeepReply(char* data, size_t size, size_t count, void* context) {
  auto* state = static_cast<CFTPclient::CState*>(context);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (line.size() < 4 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) || (line[3] != ' ' && line[3] != '-'))
    return n;
  constexpr size_t kShown = 200;
  std::string reply(line.substr(0, kShown));
  for (char& c : reply)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  // A cut in the middle of a character would leave a stray byte.
  if (line.size() > kShown) {
    while (!reply.empty() && (static_cast<unsigned char>(reply.back()) & 0xC0) == 0x80) reply.pop_back();
    if (!reply.empty() && static_cast<unsigned char>(reply.back()) >= 0xC0) reply.pop_back();
    reply += "...";
  }
  reply[3] = ' ';
  state->LastReply = std::move(reply);
  return n;
}

// A download's local file, and the most it may bring.
struct CDownload {
  int Fd;
  uint64_t Written;
  uint64_t Announced;  // UNKNOWN_SIZE: the server gave no size
  uint64_t Bound;      // UNKNOWN_SIZE: none
  CFTPclient::CState* State;
};

size_t WriteToFd(char* data, size_t size, size_t count, void* context) {
  auto* download = static_cast<CDownload*>(context);
  const int fd = download->Fd;
  size_t left = size * count;
  const uint64_t after = download->Written + left;
  if (download->Announced != CFTPclient::UNKNOWN_SIZE && after > download->Announced)
    return download->State->Refuse(CFTPclient::CState::TOO_MUCH);
  if (download->Bound != CFTPclient::UNKNOWN_SIZE && after > download->Bound)
    return download->State->Refuse(CFTPclient::CState::OVER_BOUND);
  download->Written += left;
  while (left > 0) {
    const ssize_t put = write(fd, data, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 0;
    data += put;
    left -= static_cast<size_t>(put);
  }
  return size * count;
}

size_t ReadFromFd(char* data, size_t size, size_t count, void* state) {
  const int fd = *static_cast<int*>(state);
  for (;;) {
    const ssize_t got = read(fd, data, size * count);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
  }
}

// A data connection is closed only after its server has closed its side.
// Closing a socket while bytes of the server are unread in it, or arrive
// after it (the session tickets a TLS 1.3 server sends after the
// handshake, which an upload never reads), resets the connection, and the
// reset throws away whatever of the upload the server has not read yet: a
// busy server then answers 426 for a file that was sent whole. So the end
// is announced and what the server still sends is read and dropped until
// it closes, for at most half a minute. A connection the server never
// spoke on (one opened for a command it refused) is closed at once, as is
// the control connection, whose server closes only after QUIT.
int CloseSocketAfterServer(void* context, curl_socket_t socket) {
  const auto* state = static_cast<const CFTPclient::CState*>(context);
  const int controlPort = state->ControlPort;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  int peerPort = controlPort;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    if (peer.ss_family == AF_INET) peerPort = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6) peerPort = ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
  }
  tcp_info info{};
  socklen_t infoLength = sizeof info;
  const bool spoken = getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0 &&
                      infoLength >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received &&
                      info.tcpi_bytes_received > 0;
  // A transfer we cut off (a server that sent too much or too slowly) has
  // nothing of ours left to protect: its connection closes at once.
  const bool wait = peerPort != controlPort && spoken && !state->CutOff;
  if (wait) shutdown(socket, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // What the server may still send is bounded too: one that never stops
  // gets its connection closed.
  size_t dropped = 0;
  char discard[16384];
  while (dropped < (size_t(4) << 20) && std::chrono::steady_clock::now() < until) {
    const ssize_t got = recv(socket, discard, sizeof discard, MSG_DONTWAIT);
    if (got > 0) {
      dropped += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || !wait || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{socket, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
  }
  return close(socket);
}

int SeekFd(void* state, curl_off_t offset, int origin) {
  const int fd = *static_cast<int*>(state);
  return lseek(fd, static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

}  // namespace

CFTPclient::CFTPclient() {
  InitCurlOnce();
  m_pState = new CState;
  m_pState->Curl = curl_easy_init();
}

CFTPclient::~CFTPclient() {
  LogOffServer();
  if (m_pState->Curl) curl_easy_cleanup(m_pState->Curl);
  delete m_pState;
}

void CFTPclient::SetRetries(int count, int seconds) {
  m_nRetryCount = count < 0 ? 0 : count;
  m_nRetrySeconds = seconds < 0 ? 0 : seconds;
}

std::string CFTPclient::MakeUrl(const KString& path, bool folder) const {
  const bool implicit = m_Logon.GetTLSMode() == CLogonInfo::TLS_IMPLICIT;
  std::string host = NativeText(m_Logon.GetHostName());
  if (host.find(':') != std::string::npos && host[0] != '[') host = "[" + host + "]";  // an IPv6 address
  std::string url = (implicit ? "ftps://" : "ftp://") + host + ":" + std::to_string(m_Logon.m_nPort) + "/";
  // A path below the logon folder unless it begins with '/' (%2F: the
  // server's root).
  KString full = path;
  if (!full.IsEmpty() && full[0] != '/' && !m_strFolder.IsEmpty()) full = m_strFolder + _T("/") + full;
  if (full.IsEmpty()) full = m_strFolder;
  std::string text = NativeText(full);
  if (!text.empty() && text[0] == '/') {
    url += "%2F";
    text.erase(0, 1);
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  url += EncodePath(text);
  if (folder && !text.empty()) url += "/";
  return url;
}

bool CFTPclient::Prepare(const KString& path, bool folder, uint64_t carries) {
  CURL* curl = m_pState->Curl;
  if (!curl) {
    m_strError = _T("The FTP library cannot be used.");
    return false;
  }
  curl_easy_reset(curl);
  m_pState->Begin(m_Limits, carries, m_Logon.m_nPort);
  m_pState->ErrorBuffer[0] = 0;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_pState->ErrorBuffer);
  const std::string url = MakeUrl(path, folder);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The credentials never go into the address, which errors may show.
  const std::string user = NativeText(m_Logon.m_strUser);
  const std::string password = NativeText(m_Logon.m_strPassword);
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocketAfterServer);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, m_pState);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops answering, or answers a byte at a time, ends the
  // command instead of holding it for ever (CLimits): an overall bound by
  // what the command carries, watched with the average rate about once a
  // second (WatchTransfer); a download's size comes only as it starts.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT, 60L);
  if (carries != UNKNOWN_SIZE) {
    const uint64_t seconds = static_cast<uint64_t>(m_Limits.BaseSeconds) +
                             carries / std::max(1u, m_Limits.MinBytesPerSecond) + 1;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(std::min<uint64_t>(seconds, LONG_MAX / 1000)));
  }
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WatchTransfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_pState);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &KeepReply);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, m_pState);
  if (!m_bPassive) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
  switch (m_Logon.GetTLSMode()) {
    case CLogonInfo::TLS_CONTROL:
      curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_CONTROL));
      break;
    case CLogonInfo::TLS_BOTH:
    case CLogonInfo::TLS_IMPLICIT:
      curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      break;
    case CLogonInfo::TLS_NONE:
      break;
  }
  // The server's certificate is never taken unchecked.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!m_Logon.m_strServerCertificate.IsEmpty()) {
    const std::string pinned = NativeText(m_Logon.m_strServerCertificate);
    curl_easy_setopt(curl, CURLOPT_CAINFO, pinned.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
  return true;
}

KString CFTPclient::LimitText(const KString& what) const {
  KString text;
  switch (m_pState->Breach) {
    case CState::NO_BREACH:
      return text;
    case CState::LISTING_BYTES:
      text.Format(_T("%s: the server's listing is larger than %I64u bytes; it was not read."),
                  static_cast<const TCHAR*>(what), static_cast<uint64_t>(m_Limits.ListingBytes));
      return text;
    case CState::LISTING_ENTRIES:
      text.Format(_T("%s: the server's listing holds more than %I64u entries; it was not read."),
                  static_cast<const TCHAR*>(what), static_cast<uint64_t>(m_Limits.ListingEntries));
      return text;
    case CState::LISTING_LINE:
      text.Format(_T("%s: the server's listing has a line longer than %I64u bytes; it was not read."),
                  static_cast<const TCHAR*>(what), static_cast<uint64_t>(m_Limits.ListingLine));
      return text;
    case CState::TOO_SLOW:
      text.Format(_T("%s: the server is too slow (less than %u bytes a second after %d seconds); stopped."),
                  static_cast<const TCHAR*>(what), m_Limits.MinBytesPerSecond, m_Limits.BaseSeconds);
      return text;
    case CState::TOO_LONG:
      text.Format(_T("%s: the server took longer than it may for what it carries; stopped."),
                  static_cast<const TCHAR*>(what));
      return text;
    case CState::TOO_MUCH:
      text.Format(_T("%s: the server sent more than the size it gave; stopped."), static_cast<const TCHAR*>(what));
      return text;
    case CState::OVER_BOUND:
      text.Format(m_bBoundIsRoom ? _T("%s: the server sent more than the %I64u bytes free in the folder it goes to; stopped.")
                                 : _T("%s: the server sent more than the %I64u bytes the file may hold; stopped."),
                  static_cast<const TCHAR*>(what), m_nDownloadBound);
      return text;
  }
  return text;
}

bool CFTPclient::Perform(const KString& what) {
  const CURLcode code = curl_easy_perform(m_pState->Curl);
  if (code == CURLE_OK) return true;
  m_strError = LimitText(what);
  if (!m_strError.IsEmpty()) return false;
  std::string detail = m_pState->ErrorBuffer[0] ? m_pState->ErrorBuffer : curl_easy_strerror(code);
  long response = 0;
  curl_easy_getinfo(m_pState->Curl, CURLINFO_RESPONSE_CODE, &response);
  // A refusal in the server's own words, when its reply is the one that
  // ended the command.
  const std::string& reply = m_pState->LastReply;
  if (response >= 400 && response <= 999 && reply.compare(0, 3, std::to_string(response)) == 0) {
    m_strError = what + _T(": the server answered \"") + FromNativeText(reply) + _T("\"");
    return false;
  }
  m_strError = what + _T(": ") + FromNativeText(detail);
  if (response >= 400) {
    KString number;
    number.Format(_T(" (server reply %ld)"), response);
    m_strError += number;
  }
  return false;
}

bool CFTPclient::Wait(int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (m_Stop && m_Stop()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !(m_Stop && m_Stop());
}

BOOL CFTPclient::LogOnToServer(const CLogonInfo& logon, const TCHAR* folder) {
  LogOffServer();
  m_Logon = logon;
  m_strFolder = folder ? folder : _T("");
  while (!m_strFolder.IsEmpty() && m_strFolder[m_strFolder.GetLength() - 1] == '/' && m_strFolder.GetLength() > 1)
    m_strFolder = m_strFolder.Left(m_strFolder.GetLength() - 1);
  // A folder that is not absolute lies below the settings' root folder,
  // when one is set, and so every path of this logon.
  const KString root = CustomRootFolder();
  if (!root.IsEmpty() && (m_strFolder.IsEmpty() || m_strFolder[0] != '/'))
    m_strFolder = m_strFolder.IsEmpty() ? root : root + _T("/") + m_strFolder;
  if (!logon.IsHasAllFields()) {
    m_strError = _T("The FTP logon is not complete (server, user and port).");
    return FALSE;
  }
  m_strDiskFolder = RedirectFolder();
  if (!m_strDiskFolder.IsEmpty()) {
    // The folder stands in for the server: the logon folder is made there.
    const std::string folderOnDisk = DiskPath(KString());
    std::error_code error;
    if (folderOnDisk.empty()) return FALSE;
    if (!std::filesystem::create_directories(folderOnDisk, error) && !std::filesystem::is_directory(folderOnDisk)) {
      m_strError = FromNativeText(folderOnDisk) + _T(": ") + FromNativeText(error.message());
      return FALSE;
    }
    m_bLoggedOn = true;
    return TRUE;
  }
  for (int attempt = 0;; ++attempt) {
    if (!Prepare(KString(), true)) return FALSE;
    // Changing into the folder (made when missing) proves the logon.
    curl_easy_setopt(m_pState->Curl, CURLOPT_NOBODY, 1L);
    if (Perform(KString(_T("Logon to ")) + m_Logon.GetHostName())) break;
    if (attempt >= m_nRetryCount || !Wait(m_nRetrySeconds)) return FALSE;
  }
  m_bLoggedOn = true;
  return TRUE;
}

void CFTPclient::LogOffServer() {
  m_pFactsChosen = nullptr;
  if (!m_bLoggedOn) return;
  m_bLoggedOn = false;
  // A fresh handle drops the connection (and with it the session).
  if (m_pState->Curl) curl_easy_cleanup(m_pState->Curl);
  m_pState->Curl = curl_easy_init();
}

namespace {

std::string BareName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BOOL CFTPclient::UploadOnce(const KString& localFile, const KString& partPath, bool resume, CMoveFileInfo* progress) {
  const int fd = open(NativeText(localFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    m_strError = localFile + _T(": ") + FromNativeText(strerror(errno));
    return FALSE;
  }
  struct stat status {};
  fstat(fd, &status);
  int handle = fd;
  // The settings' pace for uploads: the bound on the upload's time allows
  // for it (half the pace is still a live transfer).
  const unsigned pace = UploadBytesPerSecond();
  const CLimits limits = m_Limits;
  if (pace && m_Limits.MinBytesPerSecond > pace / 2) m_Limits.MinBytesPerSecond = std::max(1u, pace / 2);
  Prepare(partPath, false, static_cast<uint64_t>(status.st_size));
  m_Limits = limits;
  m_pState->Progress = progress;
  CURL* curl = m_pState->Curl;
  curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(pace));
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadFromFd);
  curl_easy_setopt(curl, CURLOPT_READDATA, &handle);
  curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &SeekFd);
  curl_easy_setopt(curl, CURLOPT_SEEKDATA, &handle);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(status.st_size));
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  // -1: libcurl asks the server how much of the part file it has and sends
  // the rest.
  curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resume ? -1 : 0));
  const bool done = Perform(KString(_T("Upload of ")) + localFile);
  close(fd);
  return done;
}

std::string CFTPclient::DiskPath(const KString& path) {
  // As MakeUrl resolves a path on the server.
  KString full = path;
  if (!full.IsEmpty() && full[0] != '/' && !m_strFolder.IsEmpty()) full = m_strFolder + _T("/") + full;
  if (full.IsEmpty()) full = m_strFolder;
  const std::filesystem::path root(NativeText(m_strDiskFolder));
  const std::filesystem::path inside = std::filesystem::path(NativeText(full)).relative_path().lexically_normal();
  // A name with ".." in it leads out of the folder standing in for the
  // server: no server would take it above its root either.
  if (!inside.empty() && *inside.begin() == "..") {
    m_strError = full + _T(": the path leads out of the folder the FTP transfers go to.");
    return std::string();
  }
  std::string text = (root / inside).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

BOOL CFTPclient::CopyOnDisk(const std::string& from, const std::string& to, CMoveFileInfo* progress) {
  const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    m_strError = FromNativeText(from) + _T(": ") + FromNativeText(strerror(errno));
    return FALSE;
  }
  struct stat status {};
  fstat(fd, &status);
  const uint64_t total = static_cast<uint64_t>(status.st_size);
  CSafeFileWriter writer;
  const KString target = FromNativeText(to);
  bool written = writer.Open(target) != FALSE;
  std::vector<char> buffer(1 << 20);
  uint64_t done = 0;
  while (written) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      m_strError = FromNativeText(from) + _T(": ") + FromNativeText(strerror(errno));
      written = false;
      break;
    }
    if (got == 0) break;
    if (!writer.Write(buffer.data(), static_cast<size_t>(got))) {
      m_strError = target + _T(": the file cannot be written");
      written = false;
      break;
    }
    done += static_cast<uint64_t>(got);
    if ((m_Stop && m_Stop()) || (progress && progress->Progress && !progress->Progress(_T(""), _T(""), total, done))) {
      m_strError = _T("The transfer was stopped.");
      written = false;
    }
  }
  close(fd);
  if (written && !writer.Commit()) {
    m_strError = target + _T(": the file cannot be written");
    written = false;
  }
  // A file of the storage is its owner's alone, as on a server that keeps modes.
  if (written) chmod(to.c_str(), 0600);
  return written ? TRUE : FALSE;
}

BOOL CFTPclient::ListOnDisk(const TCHAR* folder, std::vector<CEntry>& entries, BOOL missingIsEmpty, bool filesOnly) {
  entries.clear();
  const std::string path = DiskPath(folder ? folder : _T(""));
  if (path.empty()) return FALSE;
  std::error_code error;
  std::filesystem::directory_iterator it(path, error);
  if (error) {
    if (missingIsEmpty && !std::filesystem::exists(path)) return TRUE;
    m_strError = KString(_T("Listing of ")) + (folder ? folder : _T("")) + _T(": ") + FromNativeText(error.message());
    return FALSE;
  }
  for (const std::filesystem::directory_entry& item : it) {
    CEntry entry;
    entry.Name = FromNativeText(item.path().filename().string());
    struct stat status {};
    if (stat(item.path().c_str(), &status) != 0) continue;
    entry.IsFolder = S_ISDIR(status.st_mode);
    if (!entry.IsFolder) entry.Size = static_cast<uint64_t>(status.st_size);
    entry.ModificationTime = static_cast<int64_t>(status.st_mtime);
    if (filesOnly) entry = CEntry{entry.Name};
    entries.push_back(std::move(entry));
  }
  return TRUE;
}

BOOL CFTPclient::Upload(const TCHAR* localFile, const TCHAR* remotePath, CMoveFileInfo* progress) {
  if (!m_strDiskFolder.IsEmpty()) {
    const std::string target = DiskPath(remotePath);
    return !target.empty() && CopyOnDisk(NativeText(localFile), target, progress);
  }
  const KString target = remotePath;
  const KString part = target + _T(".part");
  bool sent = false;
  for (int attempt = 0; !sent; ++attempt) {
    if (m_Stop && m_Stop()) {
      m_strError = _T("The upload was stopped.");
      return FALSE;
    }
    sent = UploadOnce(localFile, part, attempt > 0, progress);
    if (!sent && (attempt >= m_nRetryCount || !Wait(m_nRetrySeconds))) return FALSE;
  }
  // The complete part file takes the final name.
  const std::string partName = BareName(NativeText(part));
  const std::string finalName = BareName(NativeText(target));
  const int slash = target.ReverseFind(TCHAR('/'));
  const KString folder = slash >= 0 ? target.Left(slash) : KString();
  for (int attempt = 0;; ++attempt) {
    Prepare(folder, true);
    curl_slist* commands = curl_slist_append(nullptr, ("RNFR " + partName).c_str());
    commands = curl_slist_append(commands, ("RNTO " + finalName).c_str());
    // The file is its owner's alone where the server keeps modes; a server
    // that cannot set them ('*': its refusal is no error) keeps its own.
    commands = curl_slist_append(commands, ("*SITE CHMOD 600 " + finalName).c_str());
    curl_easy_setopt(m_pState->Curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_pState->Curl, CURLOPT_POSTQUOTE, commands);
    const bool renamed = Perform(KString(_T("Renaming the uploaded file ")) + target);
    curl_slist_free_all(commands);
    if (renamed) return TRUE;
    if (attempt >= m_nRetryCount || !Wait(m_nRetrySeconds)) return FALSE;
  }
}

uint64_t CFTPclient::DownloadBound(const std::string& target, uint64_t most) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  struct statvfs room {};
  uint64_t free = UNKNOWN_SIZE;
  if (statvfs(folder.c_str(), &room) == 0) free = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
  m_bBoundIsRoom = free < most;
  m_nDownloadBound = std::min(free, most);
  return m_nDownloadBound;
}

bool CFTPclient::FitsDownloadBound(const KString& what, uint64_t size, uint64_t bound) {
  if (size == UNKNOWN_SIZE || bound == UNKNOWN_SIZE || size <= bound) return true;
  m_strError.Format(m_bBoundIsRoom ? _T("%s: the server gives %I64u bytes for the file, more than the %I64u bytes free in the folder it goes to; not fetched.")
                                   : _T("%s: the server gives %I64u bytes for the file, more than the %I64u bytes it may hold; not fetched."),
                    static_cast<const TCHAR*>(what), size, bound);
  return false;
}

BOOL CFTPclient::Download(const TCHAR* remotePath, const TCHAR* localFile, uint64_t most) {
  const KString what = KString(_T("Download of ")) + remotePath;
  const std::string target = NativeText(localFile);
  if (!m_strDiskFolder.IsEmpty()) {
    const std::string source = DiskPath(remotePath);
    if (source.empty()) return FALSE;
    struct stat status {};
    if (stat(source.c_str(), &status) == 0 &&
        !FitsDownloadBound(what, static_cast<uint64_t>(status.st_size), DownloadBound(target, most)))
      return FALSE;
    return CopyOnDisk(source, target, nullptr);
  }
  const std::string temporary = target + ".ovpart";
  for (int attempt = 0;; ++attempt) {
    int fd = CreateWorkFile(temporary, O_WRONLY);
    if (fd < 0) {
      m_strError = KString(localFile) + _T(": ") + FromNativeText(strerror(errno));
      return FALSE;
    }
    // The size the server gives for the file (SIZE) bounds the download, in
    // bytes and in time; a server that gives none is held to the rate. What
    // the caller expects and the room the folder has bound it whatever the
    // server says.
    const uint64_t bound = DownloadBound(target, most);
    uint64_t size = UNKNOWN_SIZE;
    Prepare(remotePath, false);
    curl_easy_setopt(m_pState->Curl, CURLOPT_NOBODY, 1L);
    // The size comes as a header line too, which nobody reads.
    curl_easy_setopt(m_pState->Curl, CURLOPT_WRITEFUNCTION, &DropBody);
    curl_off_t announced = -1;
    if (curl_easy_perform(m_pState->Curl) == CURLE_OK &&
        curl_easy_getinfo(m_pState->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
      size = static_cast<uint64_t>(announced);
    // A file larger than it may be is not fetched, now or later. (A 550 to
    // SIZE may only refuse the command: the transfer tells whether the
    // file is there.)
    bool final = false;
    bool done = false;
    if (!FitsDownloadBound(what, size, bound)) {
      final = true;
    } else {
      Prepare(remotePath, false, size);
      CDownload download{fd, 0, size, bound, m_pState};
      curl_easy_setopt(m_pState->Curl, CURLOPT_WRITEFUNCTION, &WriteToFd);
      curl_easy_setopt(m_pState->Curl, CURLOPT_WRITEDATA, &download);
      done = Perform(what);
      final = !done && (m_pState->Breach == CState::TOO_MUCH || m_pState->Breach == CState::OVER_BOUND);
      // "550 No such file": asking again brings the same.
      long response = 0;
      if (!done && curl_easy_getinfo(m_pState->Curl, CURLINFO_RESPONSE_CODE, &response) == CURLE_OK && response == 550)
        final = true;
    }
    const bool ours = NamesWorkFile(fd, temporary);
    const bool closed = close(fd) == 0;
    if (done && closed && ours && rename(temporary.c_str(), target.c_str()) == 0) return TRUE;
    unlink(temporary.c_str());
    if (done && !closed) m_strError = KString(localFile) + _T(": the file cannot be written");
    else if (done && !ours) m_strError = KString(localFile) + _T(": something else took the download's work file");
    if (final || attempt >= m_nRetryCount || !Wait(m_nRetrySeconds)) return FALSE;
  }
}

KString CFTPclient::ListingError(int code, const TCHAR* folder, bool& final) const {
  const KString what = KString(_T("Listing of ")) + (folder ? folder : _T(""));
  const CState::EBreach breach = m_pState->Breach;
  final = breach == CState::LISTING_BYTES || breach == CState::LISTING_ENTRIES || breach == CState::LISTING_LINE;
  if (breach != CState::NO_BREACH) return LimitText(what);
  return what + _T(": ") +
         FromNativeText(m_pState->ErrorBuffer[0] ? m_pState->ErrorBuffer : curl_easy_strerror(static_cast<CURLcode>(code)));
}

BOOL CFTPclient::List(const TCHAR* folder, std::vector<CEntry>& entries, BOOL missingIsEmpty, BOOL namesOnly) {
  if (!m_strDiskFolder.IsEmpty()) return ListOnDisk(folder, entries, missingIsEmpty, false);
  entries.clear();
  for (int attempt = 0;; ++attempt) {
    for (const char* command : {"MLSD", "LIST"}) {
      Prepare(folder ? folder : _T(""), true, m_Limits.ListingBytes);
      m_pState->Body.clear();
      curl_easy_setopt(m_pState->Curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
      curl_easy_setopt(m_pState->Curl, CURLOPT_CUSTOMREQUEST, command);
      curl_easy_setopt(m_pState->Curl, CURLOPT_WRITEFUNCTION, &CollectBody);
      curl_easy_setopt(m_pState->Curl, CURLOPT_WRITEDATA, m_pState);
      // Only the facts the entries are made of: the server has less to
      // find out and to send for each file. Asked again only when the
      // choice changes ('*': a server that refuses keeps its own choice,
      // which is read as well).
      static constexpr char kNames[] = "*OPTS MLST type;";
      static constexpr char kDetails[] = "*OPTS MLST type;size;modify;";
      const char* wanted = namesOnly ? kNames : kDetails;
      curl_slist* facts = nullptr;
      if (m_pFactsChosen != wanted && strcmp(command, "MLSD") == 0) {
        facts = curl_slist_append(nullptr, wanted);
        curl_easy_setopt(m_pState->Curl, CURLOPT_QUOTE, facts);
      }
      const CURLcode code = curl_easy_perform(m_pState->Curl);
      if (facts) m_pFactsChosen = wanted;
      curl_slist_free_all(facts);
      if (code == CURLE_OK) {
        const bool machine = strcmp(command, "MLSD") == 0;
        CEntry entry;
        ForEachLine(m_pState->Body, [&](std::string_view line) {
          if (machine ? ParseMachineListing(line, entry) : ParseUnixListing(line, entry))
            entries.push_back(std::move(entry));
        });
        return TRUE;
      }
      // The folder is not there (the server refused to change into it).
      if (code == CURLE_REMOTE_ACCESS_DENIED && missingIsEmpty) return TRUE;
      bool final = false;
      m_strError = ListingError(code, folder, final);
      if (final) return FALSE;
      // MLSD unknown to the server: the plain listing instead.
      if (code != CURLE_FTP_COULDNT_RETR_FILE && code != CURLE_QUOTE_ERROR && code != CURLE_FTP_WEIRD_SERVER_REPLY)
        break;
    }
    if (attempt >= m_nRetryCount || !Wait(m_nRetrySeconds)) return FALSE;
  }
}

BOOL CFTPclient::ListNames(const TCHAR* folder, std::vector<CEntry>& entries, BOOL missingIsEmpty) {
  if (!m_strDiskFolder.IsEmpty()) return ListOnDisk(folder, entries, missingIsEmpty, true);
  entries.clear();
  for (int attempt = 0;; ++attempt) {
    Prepare(folder ? folder : _T(""), true, m_Limits.ListingBytes);
    m_pState->Body.clear();
    curl_easy_setopt(m_pState->Curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    curl_easy_setopt(m_pState->Curl, CURLOPT_CUSTOMREQUEST, "NLST");
    curl_easy_setopt(m_pState->Curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(m_pState->Curl, CURLOPT_WRITEDATA, m_pState);
    const CURLcode code = curl_easy_perform(m_pState->Curl);
    if (code == CURLE_OK) {
      ForEachLine(m_pState->Body, [&](std::string_view name) {
        while (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        // Some servers name the entries with the folder in front.
        if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
        if (name.empty() || name == "." || name == "..") return;
        CEntry entry;
        entry.Name = FromNativeText(name);
        entries.push_back(std::move(entry));
      });
      return TRUE;
    }
    if (code == CURLE_REMOTE_ACCESS_DENIED && missingIsEmpty) return TRUE;
    bool final = false;
    m_strError = ListingError(code, folder, final);
    if (final || attempt >= m_nRetryCount || !Wait(m_nRetrySeconds)) return FALSE;
  }
}

BOOL CFTPclient::Delete(const TCHAR* remotePath, BOOL removeEmptyFolder) {
  if (!m_strDiskFolder.IsEmpty()) {
    const std::string file = DiskPath(remotePath);
    std::error_code error;
    if (file.empty()) return FALSE;
    if (!std::filesystem::remove(file, error)) {
      m_strError = KString(_T("Deleting ")) + remotePath + _T(": ") +
                   FromNativeText(error ? error.message() : std::string("no such file"));
      return FALSE;
    }
    // Only when empty, and never the logon folder itself.
    const KString path = remotePath;
    if (removeEmptyFolder && path.ReverseFind(TCHAR('/')) > 0)
      std::filesystem::remove(std::filesystem::path(file).parent_path(), error);
    return TRUE;
  }
  const KString path = remotePath;
  const int slash = path.ReverseFind(TCHAR('/'));
  const KString folder = slash >= 0 ? path.Left(slash) : KString();
  const std::string name = BareName(NativeText(path));
  Prepare(folder, true);
  curl_easy_setopt(m_pState->Curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
  curl_slist* commands = curl_slist_append(nullptr, ("DELE " + name).c_str());
  curl_easy_setopt(m_pState->Curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(m_pState->Curl, CURLOPT_POSTQUOTE, commands);
  const bool deleted = Perform(KString(_T("Deleting ")) + path);
  curl_slist_free_all(commands);
  if (!deleted) return FALSE;
  if (removeEmptyFolder && slash > 0) {
    const int up = folder.ReverseFind(TCHAR('/'));
    Prepare(up >= 0 ? folder.Left(up) : KString(), true);
    // '*': a folder that still holds files stays, and that is no error.
    curl_slist* remove = curl_slist_append(nullptr, ("*RMD " + BareName(NativeText(folder))).c_str());
    curl_easy_setopt(m_pState->Curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_pState->Curl, CURLOPT_POSTQUOTE, remove);
    curl_easy_perform(m_pState->Curl);
    curl_slist_free_all(remove);
  }
  return TRUE;
}

BOOL CFTPclient::MakeFolder(const TCHAR* folder) {
  if (!m_strDiskFolder.IsEmpty()) {
    const std::string path = DiskPath(folder);
    std::error_code error;
    if (path.empty()) return FALSE;
    if (std::filesystem::create_directories(path, error) || std::filesystem::is_directory(path)) return TRUE;
    m_strError = KString(_T("Making the folder ")) + folder + _T(": ") + FromNativeText(error.message());
    return FALSE;
  }
  Prepare(folder, true);
  curl_easy_setopt(m_pState->Curl, CURLOPT_NOBODY, 1L);
  return Perform(KString(_T("Making the folder ")) + folder);
}
