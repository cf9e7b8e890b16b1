// The subsystem's start and end, logon and profile administration.

#include <mutex>

#include "platform/mapi/MAPIFunctions.h"
#include "platform/mapi/MAPISession.h"
#include "platform/mapi/ProfileAdmin.h"

namespace {

// A local static is built on first use, so the lock also works when another file's static
// constructor calls MAPIInitialize.
std::mutex& SubsystemLock() {
  static std::mutex lock;
  return lock;
}
// Number of MAPIInitialize calls not yet undone, guarded by SubsystemLock. After two starts and
// one end it is 1, and logon still works.
int g_nInitialized = 0;

bool IsInitialized() {
  std::lock_guard<std::mutex> guard(SubsystemLock());
  return g_nInitialized > 0;
}

}  // namespace

HRESULT MAPIInitialize(void*) {
  std::lock_guard<std::mutex> guard(SubsystemLock());
  ++g_nInitialized;
  return S_OK;
}

void MAPIUninitialize() {
  std::lock_guard<std::mutex> guard(SubsystemLock());
  // Surplus calls are ignored; a negative count would swallow a later MAPIInitialize.
  if (g_nInitialized > 0) --g_nInitialized;
}

HRESULT MAPIAdminProfiles(ULONG, IProfAdmin** admin) {
  if (!admin) return MAPI_E_INVALID_PARAMETER;
  *admin = nullptr;
  if (!IsInitialized()) return MAPI_E_NOT_INITIALIZED;
  *admin = new CProfAdmin;
  return S_OK;
}

HRESULT MAPILogonEx(ULONG_PTR, const char* profileName, const char*, ULONG, IMAPISession** session) {
  if (!session) return MAPI_E_INVALID_PARAMETER;
  *session = nullptr;
  if (!IsInitialized()) return MAPI_E_NOT_INITIALIZED;
  if (!profileName) return MAPI_E_LOGON_FAILED;
  std::vector<CPropertyList> services;
  if (FAILED(CProfAdmin::ReadServices(profileName, services))) return MAPI_E_LOGON_FAILED;
  // The first "MSEMS" service decides: if its server or mailbox can't be found, the logon fails
  // without trying later ones.
  for (const CPropertyList& service : services) {
    if (service.GetString(PR_SERVICE_NAME_A) != "MSEMS") continue;
    CMailServer server;
    CMailServer::CMailbox user;
    // Load must run first, because FindByName searches the mailbox root that it fills in. Both
    // failures give the same result as an unknown profile.
    if (!CMailServer::Load(service.GetString(PR_PROFILE_UNRESOLVED_SERVER), server) ||
        !server.FindByName(service.GetString(PR_PROFILE_UNRESOLVED_NAME), user))
      return MAPI_E_LOGON_FAILED;
    *session = new CMAPISession(profileName, std::move(server), std::move(user));
    return S_OK;
  }
  return MAPI_E_LOGON_FAILED;
}
