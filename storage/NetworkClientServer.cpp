#include "storage/NetworkClientServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/keys/CertificateGenerator.h"
#include "platform/win32/Socket.h"
#include "platform/win32/KnownFolders.h"
#include "storage/NetworkAdminHTTPServ.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/NetworkSocket.h"

const TCHAR* const CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE = _T("NetAdminConsoleCertificate");
const TCHAR* const CNetworkClientServer::PASSWORD_VALUE = _T("NetworkClientPassword");
const TCHAR* const CNetworkClientServer::ADDRESS_VALUE = _T("NetworkClientAddress");

DWORD NetworkClientConnectionProc(LPVOID argument) {
  CAdmittingServer::ServeAdmitted(argument);
  return 1;
}

CNetworkClientServer::CNetworkClientServer() = default;

CNetworkClientServer::~CNetworkClientServer() { Stop(); }

KString CNetworkClientServer::GetCertificateFile(KString& error) {
  const KString file = EnsureServerCertificate(_T("netclient"), _T("client.pem"), _T("Ovindo managed computer"), error);
  if (file.IsEmpty()) error = KString(_T("The certificate of this computer cannot be made: ")) + error;
  return file;
}

KString CNetworkClientServer::GetServicePasswordFile(const KString& service) {
  KString name(service);
  name.Replace(_T("/"), _T("_"));
  return FromNativeText(OvindoMachineFolder()) + _T("/services/") + name + _T(".password");
}

BOOL CNetworkClientServer::SaveServicePassword(const KString& service, const KString& account,
                                               const KString& password, KString& error) {
  const std::string file = NativeText(GetServicePasswordFile(service));
  const std::string folder = file.substr(0, file.rfind('/'));
  // The folder is the administrator's; only the file is the account's.
  if (!MakeDirectory(FromNativeText(folder)) || chmod(folder.c_str(), 0755) != 0) {
    error = FromNativeText(folder + ": " + std::strerror(errno));
    return FALSE;
  }
  std::string user = NativeText(account);
  if (const size_t slash = user.rfind('\\'); slash != std::string::npos) user = user.substr(slash + 1);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (user.empty() || getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    error = KString(_T("There is no account ")) + account + _T(".");
    return FALSE;
  }
  const std::string temporary = file + ".new";
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  const std::string bytes = NativeText(password);
  bool ok = fd >= 0 && (found->pw_uid == geteuid() || fchown(fd, found->pw_uid, found->pw_gid) == 0) &&
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  const int saved = errno;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    error = FromNativeText(file + ": " + std::strerror(saved ? saved : errno));
    unlink(temporary.c_str());
  }
  return ok ? TRUE : FALSE;
}

BOOL CNetworkClientServer::ReadServicePassword(const KString& service, KString& password) {
  const int fd = open(NativeText(GetServicePasswordFile(service)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return FALSE;
  struct stat info;
  // A file that others may read was not made by the set-up: it is no secret.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) || info.st_uid != geteuid() ||
      info.st_size > 4096) {
    close(fd);
    return FALSE;
  }
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  const bool ok = read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!ok) return FALSE;
  password = FromNativeText(bytes);
  return TRUE;
}

BOOL CNetworkClientServer::Start(unsigned port) {
  Stop();
  {
    std::lock_guard lock(m_lock);
    m_bStopWatch = false;
  }
  m_Watch = std::thread([this] { WatchLogons(); });
  if (Listen(NetworkClientConnectionProc, port, GetCertificateFile)) return TRUE;
  Stop();
  return FALSE;
}

void CNetworkClientServer::Stop() {
  StopListening();
  std::unique_lock lock(m_lock);
  // Strangers are let go at once; commands under way are finished.
  for (CSession& session : m_Sessions)
    if (!session.Proved) Close(session);
  m_bStopWatch = true;
  m_changed.notify_all();
  lock.unlock();
  if (m_Watch.joinable()) m_Watch.join();
  lock.lock();
  // A connection's thread touches this object until it has left the list.
  m_changed.wait(lock, [this] { return m_Sessions.empty(); });
  lock.unlock();
  m_Log.FlushRefusals();
}

int CNetworkClientServer::GetConnectionCount() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(m_Sessions.size());
}

int CNetworkClientServer::GetCommandCount() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(std::count_if(m_Sessions.begin(), m_Sessions.end(),
                                        [](const CSession& session) { return session.Proved && !session.Closing; }));
}

CNetworkClientServer::CSession* CNetworkClientServer::FindSession(SOCKET socket) {
  for (CSession& session : m_Sessions)
    if (session.Socket == socket) return &session;
  return nullptr;
}

void CNetworkClientServer::Close(CSession& session) {
  session.Closing = true;
  // Shut down, not closed: whatever the connection's thread waits for ends,
  // and the descriptor stays open (so its number cannot come back with a
  // new connection) until that thread has let the session go.
  shutdown(session.Socket, SHUT_RDWR);
}

bool CNetworkClientServer::Displace(const std::string* key, std::chrono::steady_clock::time_point now) {
  for (CSession& session : m_Sessions)
    if (!session.Closing && !session.Proved && !session.Console && (!key || session.AddressKey == *key)) {
      Close(session);
      if (m_Displaced.size() >= MAX_DISPLACED_ADDRESSES && !m_Displaced.count(session.AddressKey)) {
        auto oldest = std::min_element(m_Displaced.begin(), m_Displaced.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        m_Displaced.erase(oldest);
      }
      m_Displaced[session.AddressKey] = now;
      return true;
    }
  return false;
}

bool CNetworkClientServer::WasDisplacedLately(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::erase_if(m_Displaced, [&](const auto& entry) { return entry.second + m_LogonDeadline <= now; });
  return m_Displaced.count(key) != 0;
}

bool CNetworkClientServer::Admit(SOCKET socket) {
  std::string address;
  int port = 0;
  const std::string key = SocketGetAddress(socket, TRUE, address, port) ? CAgentlessLogonGuard::AddressKey(address) : "";
  const auto now = std::chrono::steady_clock::now();
  int open = 0, fromAddress = 0;
  for (const CSession& session : m_Sessions) {
    if (session.Closing) continue;
    ++open;
    if (session.AddressKey == key) ++fromAddress;
  }
  // An address that lost a connection lately takes only a free slot: one
  // that comes back at once must not pass its loss on.
  const bool mayDisplace = !WasDisplacedLately(key, now);
  // One address gives way to itself first, so that a flood from one
  // place never displaces anyone else.
  if (fromAddress >= MAX_PER_ADDRESS) {
    if (!mayDisplace || !Displace(&key, now)) return false;
  } else if (open >= MAX_CONNECTIONS && (!mayDisplace || !Displace(nullptr, now))) {
    return false;
  }
  CSession session;
  session.Socket = socket;
  session.AddressKey = key;
  session.Start = now;
  m_Sessions.push_back(session);
  // The watch thread learns of the new deadline.
  m_changed.notify_all();
  return true;
}

void CNetworkClientServer::Release(SOCKET socket) {
  m_Sessions.remove_if([socket](const CSession& session) { return session.Socket == socket; });
}

bool CNetworkClientServer::MarkProved(SOCKET socket) {
  std::lock_guard lock(m_lock);
  CSession* session = FindSession(socket);
  if (!session || session->Closing) return false;
  session->Proved = true;
  return true;
}

void CNetworkClientServer::MarkConsole(SOCKET socket) {
  std::lock_guard lock(m_lock);
  if (CSession* session = FindSession(socket)) session->Console = true;
}

void CNetworkClientServer::WatchLogons() {
  std::unique_lock lock(m_lock);
  while (!m_bStopWatch) {
    const auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::minutes(1);
    for (CSession& session : m_Sessions) {
      if (session.Proved || session.Closing) continue;
      const auto end = session.Start + m_LogonDeadline;
      if (end <= now) Close(session);
      else next = std::min(next, end);
    }
    m_changed.wait_until(lock, next);
  }
}

void CNetworkClientServer::Serve(SOCKET descriptor) {
  {
    CNetworkSocket socket(descriptor);
    bool serve = false;
    {
      std::lock_guard lock(m_lock);
      // Displaced, or the server stopped, before this thread took it up.
      const CSession* session = FindSession(descriptor);
      serve = session && !session->Closing;
    }
    if (serve) {
      socket.SetTimeouts(IO_TIMEOUT);
      socket.SetNoDelay(1);
      {
        CNetworkAdminHTTPServ connection(socket, *this);
        connection.ProcessRequest();
      }
      // What the console still sends after an early answer (the body of a
      // refused request) is read and dropped: closing with it unread would
      // reset the connection, and the console would lose the answer. A
      // stranger's rest is still bounded by the logon deadline.
      shutdown(descriptor, SHUT_WR);
      char buffer[16384];
      uint64_t drained = 0;
      int got;
      while (drained < CNetworkAdminHTTPServ::MAX_BODY_SIZE + (1u << 20) &&
             (got = socket.Recv(buffer, sizeof buffer)) > 0)
        drained += static_cast<uint64_t>(got);
    }
    Forget(descriptor);
    socket.Close();
  }
}
