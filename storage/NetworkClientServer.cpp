#include "storage/NetworkClientServer.h"

#include <sys/socket.h>

#include <cstdint>

#include "engine/keys/CertificateGenerator.h"
#include "storage/NetworkAdminHTTPServ.h"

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

BOOL CNetworkClientServer::Start(unsigned port) {
  Stop();
  return Listen(NetworkClientConnectionProc, port, GetCertificateFile);
}

void CNetworkClientServer::Stop() {
  StopListening();
  // A connection ends within its time-outs; its thread touches this object
  // until it has left the count.
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return m_nConnections == 0; });
}

int CNetworkClientServer::GetConnectionCount() {
  std::lock_guard lock(m_lock);
  return m_nConnections;
}

bool CNetworkClientServer::Admit(SOCKET) {
  if (m_nConnections >= MAX_CONNECTIONS) return false;
  ++m_nConnections;
  return true;
}

void CNetworkClientServer::Release(SOCKET) { --m_nConnections; }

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
    Forget(descriptor);
    socket.Close();
  }
}
