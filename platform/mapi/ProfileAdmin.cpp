#include "platform/mapi/ProfileAdmin.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "platform/mapi/RowTable.h"
#include "platform/win32/Registry.h"

namespace {

constexpr char kExchangeService[] = "MSEMS";

// An open registry key that closes itself.
class CKey {
 public:
  CKey() = default;
  CKey(const CKey&) = delete;
  CKey& operator=(const CKey&) = delete;
  ~CKey() {
    if (m_key) RegCloseKey(m_key);
  }
  HKEY* Out() { return &m_key; }
  operator HKEY() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

std::string ProfilePath(const std::string& profile) { return std::string(MAPI_PROFILES_KEY) + "\\" + profile; }

std::string UidText(const BYTE* uid) {
  char text[33];
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", uid[i]);
  return std::string(text, 32);
}

bool ProfileExists(const std::string& profile) {
  CKey key;
  return RegOpenKeyExA(HKEY_CURRENT_USER, ProfilePath(profile).c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

// The values of a service key, by their tag names.
CPropertyList ReadService(HKEY key) {
  CPropertyList props;
  for (DWORD index = 0;; ++index) {
    char name[64];
    DWORD nameSize = sizeof name, type = 0, size = 0;
    if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    unsigned long tag = 0;
    char* end = nullptr;
    tag = strtoul(name, &end, 16);
    if (nameSize != 8 || !end || *end) continue;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
      continue;
    data.resize(size);
    // The name gives the type first, then the identifier.
    ULONG propTag = PROP_TAG(static_cast<ULONG>(tag >> 16), static_cast<ULONG>(tag & 0xFFFF));
    if (type == REG_SZ && PROP_TYPE(propTag) == PT_STRING8)
      props.SetString(propTag, std::string(data.c_str()));
    else if (type == REG_BINARY && PROP_TYPE(propTag) == PT_BINARY)
      props.SetBinary(propTag, data);
    else if (type == REG_DWORD && size == 4 && (PROP_TYPE(propTag) == PT_LONG || PROP_TYPE(propTag) == PT_BOOLEAN)) {
      DWORD value = 0;
      memcpy(&value, data.data(), 4);
      props.SetLong(propTag, static_cast<LONG>(value));
    }
  }
  return props;
}

HRESULT WriteValue(HKEY key, const SPropValue& value) {
  char name[9];
  snprintf(name, sizeof name, "%04x%04x", PROP_TYPE(value.ulPropTag), PROP_ID(value.ulPropTag));
  LSTATUS rc;
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8: {
      const char* text = value.Value.lpszA ? value.Value.lpszA : "";
      rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(strlen(text) + 1));
      break;
    }
    case PT_BINARY:
      rc = RegSetValueExA(key, name, 0, REG_BINARY, value.Value.bin.lpb, value.Value.bin.cb);
      break;
    case PT_LONG:
    case PT_BOOLEAN: {
      DWORD number = PROP_TYPE(value.ulPropTag) == PT_LONG ? static_cast<DWORD>(value.Value.l) : value.Value.b;
      rc = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
      break;
    }
    default: return MAPI_E_BAD_CHARWIDTH;
  }
  return rc == ERROR_SUCCESS ? S_OK : rc == ERROR_ACCESS_DENIED ? MAPI_E_NO_ACCESS : MAPI_E_CALL_FAILED;
}

}  // namespace

bool IsValidProfileName(const char* name) { return name && *name && !strchr(name, '\\'); }

HRESULT CProfAdmin::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown)) return HandOut<IProfAdmin>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CProfAdmin::GetProfileTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  std::vector<CPropertyList> rows;
  CKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, MAPI_PROFILES_KEY, 0, KEY_READ, key.Out()) == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      char name[1024];
      DWORD size = sizeof name;
      if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      CPropertyList row;
      row.SetString(PR_DISPLAY_NAME_A, std::string(name, size));
      row.SetLong(PR_DEFAULT_PROFILE, 0);
      rows.push_back(std::move(row));
    }
  }
  *table = new CRowTable(std::move(rows), {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE});
  return S_OK;
}

HRESULT CProfAdmin::CreateProfile(const char* name, const char*, ULONG_PTR, ULONG) {
  if (!IsValidProfileName(name)) return MAPI_E_INVALID_PARAMETER;
  if (ProfileExists(name)) return MAPI_E_NO_ACCESS;
  CKey key;
  DWORD disposition = 0;
  LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, ProfilePath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               key.Out(), &disposition);
  return rc == ERROR_SUCCESS ? S_OK : MAPI_E_NO_ACCESS;
}

HRESULT CProfAdmin::DeleteProfile(const char* name, ULONG) {
  if (!IsValidProfileName(name)) return MAPI_E_INVALID_PARAMETER;
  if (!ProfileExists(name)) return MAPI_E_NOT_FOUND;
  CKey root;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, MAPI_PROFILES_KEY, 0, KEY_ALL_ACCESS, root.Out()) != ERROR_SUCCESS)
    return MAPI_E_NOT_FOUND;
  return RegDeleteTreeA(root, name) == ERROR_SUCCESS ? S_OK : MAPI_E_NO_ACCESS;
}

HRESULT CProfAdmin::AdminServices(const char* name, const char*, ULONG_PTR, ULONG, IMsgServiceAdmin** admin) {
  if (!admin) return MAPI_E_INVALID_PARAMETER;
  *admin = nullptr;
  if (!IsValidProfileName(name)) return MAPI_E_INVALID_PARAMETER;
  if (!ProfileExists(name)) return MAPI_E_NOT_FOUND;
  *admin = new CMsgServiceAdmin(name);
  return S_OK;
}

HRESULT CProfAdmin::ReadServices(const std::string& profile, std::vector<CPropertyList>& services) {
  services.clear();
  if (!IsValidProfileName(profile.c_str())) return MAPI_E_NOT_FOUND;
  CKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfilePath(profile).c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
    return MAPI_E_NOT_FOUND;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    CKey service;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, service.Out()) == ERROR_SUCCESS) services.push_back(ReadService(service));
  }
  return S_OK;
}

HRESULT CMsgServiceAdmin::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown)) return HandOut<IMsgServiceAdmin>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMsgServiceAdmin::GetMsgServiceTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  std::vector<CPropertyList> services;
  HRESULT hr = CProfAdmin::ReadServices(m_profile, services);
  if (FAILED(hr)) return hr;
  *table = new CRowTable(std::move(services), {PR_SERVICE_NAME_A, PR_SERVICE_UID, PR_DISPLAY_NAME_A});
  return S_OK;
}

HRESULT CMsgServiceAdmin::CreateMsgService(const char* service, const char* displayName, ULONG_PTR, ULONG) {
  if (!service) return MAPI_E_INVALID_PARAMETER;
  if (strcmp(service, kExchangeService) != 0) return MAPI_E_NOT_FOUND;
  BYTE uid[16];
  std::random_device random;
  for (BYTE& b : uid) b = static_cast<BYTE>(random());
  CKey key;
  DWORD disposition = 0;
  std::string path = ProfilePath(m_profile) + "\\" + UidText(uid);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(),
                      &disposition) != ERROR_SUCCESS)
    return MAPI_E_NO_ACCESS;
  SPropValue values[3] = {};
  values[0].ulPropTag = PR_SERVICE_NAME_A;
  values[0].Value.lpszA = const_cast<char*>(kExchangeService);
  values[1].ulPropTag = PR_SERVICE_UID;
  values[1].Value.bin = SBinary{16, uid};
  values[2].ulPropTag = PR_DISPLAY_NAME_A;
  values[2].Value.lpszA = const_cast<char*>(displayName ? displayName : "Mail server");
  for (const SPropValue& value : values) {
    HRESULT hr = WriteValue(key, value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CMsgServiceAdmin::DeleteMsgService(const MAPIUID* uid) {
  if (!uid) return MAPI_E_INVALID_PARAMETER;
  CKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfilePath(m_profile).c_str(), 0, KEY_ALL_ACCESS, key.Out()) != ERROR_SUCCESS)
    return MAPI_E_NOT_FOUND;
  return RegDeleteTreeA(key, UidText(uid->ab).c_str()) == ERROR_SUCCESS ? S_OK : MAPI_E_NOT_FOUND;
}

HRESULT CMsgServiceAdmin::ConfigureMsgService(const MAPIUID* uid, ULONG_PTR, ULONG, ULONG count, SPropValue* values) {
  if (!uid || (count && !values)) return MAPI_E_INVALID_PARAMETER;
  CKey key;
  std::string path = ProfilePath(m_profile) + "\\" + UidText(uid->ab);
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.Out()) != ERROR_SUCCESS)
    return MAPI_E_NOT_FOUND;
  for (ULONG i = 0; i < count; ++i) {
    HRESULT hr = WriteValue(key, values[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
