/*
 * Links each accepted socket to its server through one process-wide map. AcceptFilter adds an
 * entry once Admit agrees, ServeAdmitted looks it up to reach Serve, and Forget removes it and
 * calls Release. Where both locks are needed, m_lock is taken first and the map's lock second.
 */
#include "util/AdmittingServer.h"

#include <cstdint>
#include <map>

namespace {

// Which server admitted an accepted socket. One record serves every server:
// a descriptor is open in one place at a time.
std::mutex& AdmittedSocketsLock() {
  static std::mutex lock;
  return lock;
}
std::map<SOCKET, CAdmittingServer*>& AdmittedSockets() {
  static std::map<SOCKET, CAdmittingServer*> sockets;
  return sockets;
}

}  // namespace

CAdmittingServer::CAdmittingServer() {
  m_Listener.m_pAcceptFilter = AcceptFilter;
  m_Listener.m_pDropProc = DropProc;
  m_Listener.m_pUserValue = this;
}

CAdmittingServer::~CAdmittingServer() {
  // Nothing may find this server once it is gone.
  std::lock_guard admitted(AdmittedSocketsLock());
  std::erase_if(AdmittedSockets(), [this](const auto& entry) { return entry.second == this; });
}

void CAdmittingServer::ServeAdmitted(LPVOID argument) {
  const SOCKET socket = static_cast<SOCKET>(reinterpret_cast<uintptr_t>(argument));
  CAdmittingServer* server = nullptr;
  {
    // Held for the lookup only: Serve ends by forgetting the socket, and Forget takes this same
    // non-recursive lock.
    std::lock_guard admitted(AdmittedSocketsLock());
    auto found = AdmittedSockets().find(socket);
    if (found != AdmittedSockets().end()) server = found->second;
  }
  if (server)
    server->Serve(socket);
  else
    closesocket(socket);
}

BOOL CAdmittingServer::Listen(LPTHREAD_START_ROUTINE procedure, unsigned port,
                              KString (*makeCertificate)(KString& error)) {
  m_strError.Empty();
  if (m_strCertificate.IsEmpty()) {
    m_strCertificate = makeCertificate(m_strError);
    if (m_strCertificate.IsEmpty()) return FALSE;
  }
  {
    // Cleared before Start, since AcceptFilter refuses every socket while the flag is set.
    std::lock_guard lock(m_lock);
    m_bStopping = false;
  }
  if (!m_Listener.Start(procedure, port)) {
    m_strError = m_Listener.GetErrorText();
    return FALSE;
  }
  return TRUE;
}

void CAdmittingServer::StopListening() {
  {
    // AcceptFilter reads the flag under this lock, so once the block ends no further socket is
    // admitted, even before the listener stops.
    std::lock_guard lock(m_lock);
    m_bStopping = true;
  }
  m_changed.notify_all();
  m_Listener.Stop();
}

int CAdmittingServer::AcceptFilter(void* self, SOCKET socket) {
  CAdmittingServer& server = *static_cast<CAdmittingServer*>(self);
  std::lock_guard lock(server.m_lock);
  if (server.m_bStopping || !server.Admit(socket)) return 0;
  std::lock_guard admitted(AdmittedSocketsLock());
  AdmittedSockets()[socket] = &server;
  return 1;
}

void CAdmittingServer::DropProc(void* self, SOCKET socket) { static_cast<CAdmittingServer*>(self)->Forget(socket); }

void CAdmittingServer::Forget(SOCKET socket) {
  // Told under the lock: once it is released, the derived server's stop
  // may return and the server go.
  std::lock_guard lock(m_lock);
  {
    std::lock_guard admitted(AdmittedSocketsLock());
    auto found = AdmittedSockets().find(socket);
    // A repeated Forget, or one for a socket recorded for another server, ends here, so Release
    // runs once per recorded admission.
    if (found == AdmittedSockets().end() || found->second != this) return;
    AdmittedSockets().erase(found);
  }
  Release(socket);
  m_changed.notify_all();
}
