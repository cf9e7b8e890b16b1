#pragma once
// CAdmittingServer: the part every TLS command server of ours shares: a
// listener (CNetworkServerInfo) whose accept filter asks the server whether
// to let a connection in, a record of which server admitted each accepted
// socket (a connection procedure gets only the socket), the certificate it
// presents, and the flag that refuses new connections while it stops.
//
// A derived server decides admission (Admit) and keeps its own count or list
// of connections (Release); both are called with m_lock held. It calls
// StopListening and then waits, under m_lock on m_changed, for its
// connections to end; Forget wakes it, still under the lock, so that once
// the waiter returns no connection thread touches the server again.
#include <condition_variable>
#include <mutex>

#include "util/KString.h"
#include "util/NetworkServerInfo.h"

class CAdmittingServer {
 public:
  CAdmittingServer(const CAdmittingServer&) = delete;
  CAdmittingServer& operator=(const CAdmittingServer&) = delete;
  // A derived server has stopped (and so forgotten its sockets) before.
  virtual ~CAdmittingServer();

  // Presents this PEM file (key and certificate) instead of the one made
  // on first use.
  void SetCertificateFile(const KString& file) { m_strCertificate = file; }
  const KString& GetCertificate() const { return m_strCertificate; }
  // Why the server cannot listen, after a failed start.
  KString GetErrorText() const { return m_strError; }
  unsigned GetPort() const { return m_Listener.GetPort(); }

  // Serves one accepted socket to its end, closes it and forgets it.
  virtual void Serve(SOCKET socket) = 0;

  // For a connection procedure: serves the accepted socket (its argument)
  // for the server that admitted it; one no server holds any more (dropped
  // in between) is only closed.
  static void ServeAdmitted(LPVOID argument);

 protected:
  CAdmittingServer();

  // Listens on `port` with `procedure` (which calls ServeAdmitted). Without
  // a certificate file, `makeCertificate` makes one first. FALSE with
  // GetErrorText when either fails. The caller has stopped the server.
  BOOL Listen(LPTHREAD_START_ROUTINE procedure, unsigned port, KString (*makeCertificate)(KString& error));
  // Refuses every new connection and stops the listener; the connections
  // under way go on until the derived server ends them.
  void StopListening();

  // m_lock held, not stopping: true lets `socket` in.
  virtual bool Admit(SOCKET socket) = 0;
  // m_lock held: an admitted socket's connection ended (or never got a
  // thread).
  virtual void Release(SOCKET socket) = 0;
  // Forgets an admitted socket while its descriptor is still open: once
  // closed, its number may come back with the next connection, which must
  // not be taken for this one.
  void Forget(SOCKET socket);

  CNetworkServerInfo m_Listener;
  KString m_strCertificate;
  KString m_strError;
  std::mutex m_lock;  // the derived server's connections and the flag below
  std::condition_variable m_changed;
  bool m_bStopping = false;

 private:
  static int AcceptFilter(void* self, SOCKET socket);
  static void DropProc(void* self, SOCKET socket);
};
