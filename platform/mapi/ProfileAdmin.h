#pragma once
// Profiles: records in the user's registry, one key per profile, one subkey
// per message service (named by the service's UID in hexadecimal), each
// property a value named by its type and identifier in hexadecimal:
//
//   HKCU "Software\Microsoft\Windows NT\CurrentVersion\Windows Messaging
//         Subsystem\Profiles\<profile>\<service UID>"
//     "001e3d09"  PR_SERVICE_NAME_A ("MSEMS")
//     "01023d0c"  PR_SERVICE_UID
//     "001e3001"  PR_DISPLAY_NAME_A
//     "001e6607"  PR_PROFILE_UNRESOLVED_NAME (the mailbox)
//     "001e6608"  PR_PROFILE_UNRESOLVED_SERVER (the server, MailServer.h)
//
// The one service there is, "MSEMS", reaches a mail server of MailServer.h.

#include <string>
#include <vector>

#include "platform/mapi/PropertyList.h"
#include "platform/mapi/UnknownImpl.h"

#define MAPI_PROFILES_KEY "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"

class CProfAdmin : public CUnknownImpl<IProfAdmin> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetProfileTable(ULONG flags, IMAPITable** table) override;
  HRESULT CreateProfile(const char* name, const char* password, ULONG_PTR uiParam, ULONG flags) override;
  HRESULT DeleteProfile(const char* name, ULONG flags) override;
  HRESULT AdminServices(const char* name, const char* password, ULONG_PTR uiParam, ULONG flags,
                        IMsgServiceAdmin** admin) override;

  // The services of a profile, each its properties; MAPI_E_NOT_FOUND when the
  // profile does not exist.
  static HRESULT ReadServices(const std::string& profile, std::vector<CPropertyList>& services);
};

class CMsgServiceAdmin : public CUnknownImpl<IMsgServiceAdmin> {
 public:
  explicit CMsgServiceAdmin(std::string profile) : m_profile(std::move(profile)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetMsgServiceTable(ULONG flags, IMAPITable** table) override;
  HRESULT CreateMsgService(const char* service, const char* displayName, ULONG_PTR uiParam, ULONG flags) override;
  HRESULT DeleteMsgService(const MAPIUID* uid) override;
  HRESULT ConfigureMsgService(const MAPIUID* uid, ULONG_PTR uiParam, ULONG flags, ULONG count,
                              SPropValue* values) override;

 private:
  std::string m_profile;
};

// A profile name that can be a registry key: not empty, no backslash.
bool IsValidProfileName(const char* name);
