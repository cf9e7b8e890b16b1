#include "storage/NetworkClientServer.h"

#include <sys/socket.h>

#include <cstdint>
#include <map>

#include "engine/CertificateGenerator.h"
#include "storage/NetworkAdminHTTPServ.h"

const TCHAR* const CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE = _T("NetAdminConsoleCertificate");
const TCHAR* const CNetworkClientServer::PASSWORD_VALUE = _T("NetworkClientPassword");
const TCHAR* const CNetworkClientServer::ADDRESS_VALUE = _T("NetworkClientAddress");

namespace {

// Which server admitted an accepted socket, for NetworkClientConnectionProc.
std::mutex& ClientAdmittedLock() {
  static std::mutex lock;
  return lock;
}
std::map<SOCKET, CNetworkClientServer*>& ClientAdmitted() {
  static std::map<SOCKET, CNetworkClientServer*> sockets;
  return sockets;
}

}  // namespace

DWORD NetworkClientConnectionProc(LPVOID argument) {
  const SOCKET socket = static_cast<SOCKET>(reinterpret_cast<uintptr_t>(argument));
  CNetworkClientServer* server = nullptr;
  {
    std::lock_guard lock(ClientAdmittedLock());
    auto found = ClientAdmitted().find(socket);
    if (found != ClientAdmitted().end()) server = found->second;
  }
  if (server)
    server->Serve(socket);
  else
    closesocket(socket);
  return 1;
}

CNetworkClientServer::CNetworkClientServer() {
  m_Listener.m_pAcceptFilter = AcceptFilter;
  m_Listener.m_pDropProc = DropProc;
  m_Listener.m_pUserValue = this;
}

CNetworkClientServer::~CNetworkClientServer() { Stop(); }

KString CNetworkClientServer::GetCertificateFile(KString& error) {
  const KString file = EnsureServerCertificate(_T("netclient"), _T("client.pem"), _T("Ovindo managed computer"), error);
  if (file.IsEmpty()) error = KString(_T("The certificate of this computer cannot be made: ")) + error;
  return file;
}

BOOL CNetworkClientServer::Start(unsigned port) {
  Stop();
  m_strError.Empty();
  if (m_strCertificate.IsEmpty()) {
    m_strCertificate = GetCertificateFile(m_strError);
    if (m_strCertificate.IsEmpty()) return FALSE;
  }
  {
    std::lock_guard lock(m_lock);
    m_bStopping = false;
  }
  if (!m_Listener.Start(NetworkClientConnectionProc, port)) {
    m_strError = m_Listener.GetErrorText();
    return FALSE;
  }
  return TRUE;
}

void CNetworkClientServer::Stop() {
  {
    std::lock_guard lock(m_lock);
    m_bStopping = true;
  }
  m_Listener.Stop();
  // A connection ends within its time-outs; its thread touches this object
  // until it has left the count.
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return m_nConnections == 0; });
}

int CNetworkClientServer::GetConnectionCount() {
  std::lock_guard lock(m_lock);
  return m_nConnections;
}

int CNetworkClientServer::AcceptFilter(void* self, SOCKET socket) {
  CNetworkClientServer& server = *static_cast<CNetworkClientServer*>(self);
  std::lock_guard lock(server.m_lock);
  if (server.m_bStopping || server.m_nConnections >= MAX_CONNECTIONS) return 0;
  ++server.m_nConnections;
  std::lock_guard admitted(ClientAdmittedLock());
  ClientAdmitted()[socket] = &server;
  return 1;
}

void CNetworkClientServer::DropProc(void* self, SOCKET socket) { static_cast<CNetworkClientServer*>(self)->Forget(socket); }

void CNetworkClientServer::Forget(SOCKET socket) {
  // Told under the lock: once it is released, Stop may return and this
  // object go.
  std::lock_guard lock(m_lock);
  std::lock_guard admitted(ClientAdmittedLock());
  if (ClientAdmitted().erase(socket)) --m_nConnections;
  m_changed.notify_all();
}

void CNetworkClientServer::Serve(SOCKET descriptor) {
  {
    CNetworkSocket socket(descriptor);
    socket.SetTimeouts(IO_TIMEOUT);
    socket.SetNoDelay(1);
    {
      CNetworkAdminHTTPServ connection(socket, *this);
      connection.ProcessRequest();
    }
    // What the console still sends after an early answer (the body of a
    // refused request) is read and dropped: closing with it unread would
    // reset the connection, and the console would lose the answer.
    shutdown(descriptor, SHUT_WR);
    char buffer[16384];
    uint64_t drained = 0;
    int got;
    while (drained < CNetworkAdminHTTPServ::MAX_BODY_SIZE + (1u << 20) && (got = socket.Recv(buffer, sizeof buffer)) > 0)
      drained += static_cast<uint64_t>(got);
    // Forgotten while the descriptor is still open: once closed, its number
    // may come back with the next connection.
    Forget(descriptor);
    socket.Close();
  }
}
