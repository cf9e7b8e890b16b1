#pragma once
// CServiceManager: the few service operations the system needs, over the
// service control manager of this computer (see platform/win32/Service.h for
// how services run here). ConnectServiceManager would reach another
// computer's manager; that is not possible here and fails with
// RPC_S_SERVER_UNAVAILABLE.

#include "platform/win32/Service.h"
#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CServiceManager {
 public:
  // How long StopService waits for a service to leave SERVICE_STOP_PENDING.
  static constexpr DWORD DEFAULT_STOP_TIMEOUT = 30000;

  // The local manager with `access` and the rights to read and enumerate.
  explicit CServiceManager(DWORD access);
  // Takes over a manager handle (closed by the destructor).
  explicit CServiceManager(SC_HANDLE manager);
  CServiceManager(const CServiceManager&) = delete;
  CServiceManager& operator=(const CServiceManager&) = delete;
  virtual ~CServiceManager();

  int IsOpen() const { return m_hManager != nullptr; }
  // The caller closes the handle (CloseServiceHandle); null on failure.
  SC_HANDLE OpenServiceW(const TCHAR* name, DWORD access);

  // Creates the service "program arguments" (the program quoted when it
  // needs it); an existing service counts as installed and is left as it
  // is. The password is only passed on; it is never stored or shown.
  int InstallDriver(const TCHAR* name, const TCHAR* program, const TCHAR* arguments, DWORD startType,
                    DWORD serviceType, const TCHAR* account, const TCHAR* password);
  int InstallAndStartDriver(const TCHAR* name, const TCHAR* program, DWORD startType, DWORD serviceType);
  int ChangeServiceConfig(const TCHAR* name, DWORD serviceType, DWORD startType, DWORD errorControl,
                          const TCHAR* binaryPath, const TCHAR* loadOrderGroup, LPDWORD tagId,
                          const TCHAR* dependencies, const TCHAR* account, const TCHAR* password,
                          const TCHAR* displayName);
  int EnumServicesStatusW(DWORD serviceType, DWORD serviceState, LPENUM_SERVICE_STATUSW buffer, DWORD size,
                          DWORD& needed, DWORD& returned, LPDWORD resume);

  int IsServiceInstalled(const TCHAR* name);
  // Running or start-pending.
  int IsServiceRunning(const TCHAR* name);
  // Nonzero on success and when the service runs already.
  int StartService(const TCHAR* name, int argc, const TCHAR** argv);
  // Asks the service to stop and waits, looking every 250 ms, while it is
  // stop-pending, but no longer than `timeoutMs` (ERROR_SERVICE_REQUEST_TIMEOUT
  // then). Nonzero when the service could be opened and, unless it did not
  // stop in time, is not stop-pending any more.
  int StopService(const TCHAR* name, DWORD timeoutMs = DEFAULT_STOP_TIMEOUT);
  int DeleteService(const TCHAR* name);
  // StopService, then DeleteService's result.
  int RemoveDriver(const TCHAR* name);

 private:
  SC_HANDLE m_hManager = nullptr;
};

// Another computer's manager, first directly, then through an
// authenticated connection. Always null here with RPC_S_SERVER_UNAVAILABLE
// (and *error 0: no network connection was made), except for this
// computer's own name, which opens the local manager.
SC_HANDLE ConnectServiceManager(const TCHAR* computer, const TCHAR* user, const TCHAR* password, DWORD access,
                                int tryDirect, int* error);
