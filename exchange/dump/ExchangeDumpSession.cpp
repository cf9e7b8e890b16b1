// CExchangeDumpAPI: MAPI start-up, profiles, the home server, stores and the
// status table.

#include <cstring>
#include <string>

#include "exchange/dump/ExchangeDumpAPI.h"
#include "util/CaseTables.h"
#include "util/LockSemaphore.h"
#include "util/NetworkSocket.h"
#include "util/RegUtil.h"
#include "util/SystemUtil.h"

namespace {

constexpr char kMailClientsKey[] = "SOFTWARE\\Clients\\Mail";
// Where "PreFirstRun" waits while MAPI starts, so that a crash between its
// removal and its return loses nothing: the next start puts it back.
constexpr char kSavedValuesKey[] = "SOFTWARE\\Vorlish\\OVShell\\SavedMailClientValues";
constexpr char kPreFirstRun[] = "PreFirstRun";

// Holds a registry value as its type and bytes, exactly as stored. A REG_EXPAND_SZ value therefore
// goes back with its type and its variables unexpanded, and the terminating zero counts as part of
// the bytes if it was stored.
struct CRawValue {
  DWORD type = 0;
  std::string bytes;
};

// Asks for the size first, then for the bytes. The type is set only on success; after a failed
// second query the bytes are meaningless, so callers must look at the result before they use the
// value.
bool ReadRaw(HKEY key, const char* name, CRawValue& value) {
  DWORD size = 0, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  // A value that grows between the two queries no longer fits this buffer. The second query then
  // fails and the value counts as unreadable, rather than being kept cut short.
  value.bytes.assign(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.bytes.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  // The second query sets the size to what it really delivered, which may be less than the first
  // one announced.
  value.bytes.resize(size);
  value.type = type;
  return true;
}

bool WriteRaw(HKEY key, const char* name, const CRawValue& value) {
  return RegSetValueExA(key, name, 0, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                        static_cast<DWORD>(value.bytes.size())) == ERROR_SUCCESS;
}

// Puts a value saved by an earlier start back when it is missing, then drops
// the saved copy once the value is in place.
void RestoreSavedValue(HKEY clients) {
  HKEY saved = nullptr;
  if (!ruOpenKey(HKEY_LOCAL_MACHINE, kSavedValuesKey, &saved, 2, KEY_ALL_ACCESS)) return;
  CRawValue value, present;
  if (ReadRaw(saved, kPreFirstRun, value)) {
    // A value already present wins over the saved copy, since WriteRaw runs only when ReadRaw
    // finds nothing. If the write fails too, the copy stays for a later start.
    bool inPlace = ReadRaw(clients, kPreFirstRun, present) || WriteRaw(clients, kPreFirstRun, value);
    if (inPlace) RegDeleteValueA(saved, kPreFirstRun);
  }
  RegCloseKey(saved);
}

KString Number(unsigned number) {
  KString text;
  text.Format("%u", number);
  return text;
}

// A code without a text of its own gives an empty string and never null, because the result goes
// straight into a "%s".
const char* StatusText(ULONG code) {
  switch (code) {
    case 1: return "operational";
    case 2: return "only local data or services are available";
    case 4: return "experiencing a problem";
    case 0x10000: return "able to receive inbound messages";
    case 0x20000: return "receiving an inbound message";
    case 0x40000: return "downloading messages from the inbound queue";
    case 0x100000: return "able to handle outbound messages";
    case 0x200000: return "receiving an outbound message";
    case 0x400000: return "uploading messages from its outbound queue";
    case 0x800000: return "support remote access";
    default: return "";
  }
}

const char* ResourceTypeText(ULONG type) {
  switch (type) {
    case 33: return "Message store provider";
    case 34: return "Address book";
    case 35: return "Address book provider";
    case 36: return "Transport provider";
    case 37: return "Message spooler";
    case 38: return "Profile provider";
    case 39: return "Internal MAPI subsystem";
    case 40: return "Spooler hook provider";
    default: return "";
  }
}

// The whole tag is compared, type included: a column that came back as PT_ERROR counts as absent
// and gives "". The text belongs to the row and ends with FreeProws.
const char* RowString(const SRow& row, ULONG tag) {
  const SPropValue* value = PpropFindProp(row.lpProps, row.cValues, tag);
  return value && value->ulPropTag == tag ? value->Value.lpszA : "";
}

// An absent number reads as 0, which StatusText and ResourceTypeText both turn into an empty text.
ULONG RowNumber(const SRow& row, ULONG tag) {
  const SPropValue* value = PpropFindProp(row.lpProps, row.cValues, tag);
  return value && value->ulPropTag == tag ? value->Value.ul : 0;
}

}  // namespace

// Starts MAPI with "PreFirstRun" out of the way. The value goes through three states: in place,
// copied and removed, back in place with the copy dropped. At every point between them it exists
// under at least one of the two keys. Registry trouble does not stop the start: the result is that
// of MAPIInitialize alone.
HRESULT CExchangeDumpAPI::MAPIInit() {
  // One process at a time moves the value out and back.
  static CLockSemaphore lock("OvindoMAPIInit", 1);
  // Held until the method returns, so the removal, the start and the return of the value form one
  // step for others that take the same lock.
  CLockGuard<CLockSemaphore> guard(lock);
  HKEY clients = nullptr;
  CRawValue value;
  bool moved = false;
  if (ruOpenKey(HKEY_LOCAL_MACHINE, kMailClientsKey, &clients, 2, KEY_ALL_ACCESS)) {
    // Must come before the value is read below. After a crash the value exists only as the saved
    // copy, so reading first would find nothing to move, and MAPI would start with the old copy
    // still waiting.
    RestoreSavedValue(clients);
    HKEY saved = nullptr;
    // Removed only once a copy is safe elsewhere.
    if (ReadRaw(clients, kPreFirstRun, value) && ruOpenKey(HKEY_LOCAL_MACHINE, kSavedValuesKey, &saved, 1, KEY_ALL_ACCESS)) {
      // The order matters: the value is deleted only after its copy is written. If the deletion
      // fails, the value is still in place and moved stays false; the leftover copy is dropped by
      // the next RestoreSavedValue, which finds the value present.
      moved = WriteRaw(saved, kPreFirstRun, value) && RegDeleteValueA(clients, kPreFirstRun) == ERROR_SUCCESS;
      RegCloseKey(saved);
    }
  }
  HRESULT hr = MAPIInitialize(nullptr);
  if (moved) {
    // Written from memory first. RestoreSavedValue then finds the value present and deletes the
    // copy; if this write failed, it tries again from the copy and keeps that copy should the
    // second attempt fail as well.
    WriteRaw(clients, kPreFirstRun, value);
    RestoreSavedValue(clients);
  }
  if (clients) RegCloseKey(clients);
  return hr;
}

// A failed logon leaves MAPI initialised, so the caller still has to balance it with
// MAPIUninitialize, or with LogoffSession and a null session. When MAPIInit itself fails, there is
// nothing to balance.
HRESULT CExchangeDumpAPI::LogonToProfile(const char* profile, IMAPISession** session) {
  HRESULT hr = MAPIInit();
  if (FAILED(hr)) return hr;
  return MAPILogonEx(0, profile, nullptr, MAPI_NEW_SESSION, session);
}

// The session goes first, because its interface must not be used once MAPI is shut down. A null
// session is accepted and still undoes one initialisation.
void CExchangeDumpAPI::LogoffSession(IMAPISession* session) {
  if (session) session->Release();
  MAPIUninitialize();
}

// Needs MAPI to be initialised already. Each step runs only if the one before it succeeded, so hr
// keeps the first failure and the clean-up below serves every way out. Names are appended; what
// the array already holds stays.
HRESULT CExchangeDumpAPI::GetMAPIProfiles(KStringArray& profiles) {
  IProfAdmin* admin = nullptr;
  IMAPITable* table = nullptr;
  SRowSet* rows = nullptr;
  HRESULT hr = MAPIAdminProfiles(0, &admin);
  if (SUCCEEDED(hr)) hr = admin->GetProfileTable(0, &table);
  if (SUCCEEDED(hr)) hr = HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows);
  // No columns are chosen, so the name is taken from the first column the table delivers. A row
  // whose first column is not an 8-bit string is left out.
  if (SUCCEEDED(hr))
    for (ULONG i = 0; i < rows->cRows; ++i)
      if (rows->aRow[i].cValues && PROP_TYPE(rows->aRow[i].lpProps[0].ulPropTag) == PT_STRING8)
        profiles.Add(rows->aRow[i].lpProps[0].Value.lpszA);
  FreeProws(rows);
  if (table) table->Release();
  if (admin) admin->Release();
  return hr;
}

// Creates the profile, adds the "MSEMS" service and tells it the mailbox and the server. A null
// server means this host and a null mailbox the current user. The names are stored unresolved.
// Creating a profile that already exists fails at CreateProfile, before any service is touched.
HRESULT CExchangeDumpAPI::CreateExchangeProfile(const char* profile, const char* server, const char* mailbox) {
  // These two strings must live until ConfigureMsgService returns, since the property values below
  // point into them.
  KString host = server ? KString(server) : GetHostName();
  KString user = mailbox ? KString(mailbox) : GetUserNameW();
  IProfAdmin* admin = nullptr;
  IMsgServiceAdmin* services = nullptr;
  IMAPITable* table = nullptr;
  SRowSet* rows = nullptr;
  HRESULT hr = MAPIAdminProfiles(0, &admin);
  if (SUCCEEDED(hr)) hr = admin->CreateProfile(profile, nullptr, 0, 0);
  if (SUCCEEDED(hr)) hr = admin->AdminServices(profile, nullptr, 0, 0, &services);
  if (SUCCEEDED(hr)) hr = services->CreateMsgService("MSEMS", nullptr, 0, 0);
  // CreateMsgService does not hand back the identifier of the new service, yet ConfigureMsgService
  // needs it. It is therefore looked up by name in the service table.
  if (SUCCEEDED(hr)) hr = services->GetMsgServiceTable(0, &table);
  if (SUCCEEDED(hr)) {
    SizedSPropTagArray<2> columns{2, {PR_SERVICE_NAME_A, PR_SERVICE_UID}};
    SPropValue name{};
    name.ulPropTag = PR_SERVICE_NAME_A;
    name.Value.lpszA = const_cast<char*>("MSEMS");
    SRestriction restriction{};
    restriction.rt = RES_CONTENT;
    restriction.res.resContent = SContentRestriction{FL_FULLSTRING, PR_SERVICE_NAME_A, &name};
    hr = HrQueryAllRows(table, columns, &restriction, nullptr, 0, &rows);
  }
  // A query that matches nothing still succeeds. Without this line aRow[0] would be read from an
  // empty row set.
  if (SUCCEEDED(hr) && rows->cRows == 0) hr = MAPI_E_NOT_FOUND;
  if (SUCCEEDED(hr)) {
    const SPropValue* uid = PpropFindProp(rows->aRow[0].lpProps, rows->aRow[0].cValues, PR_SERVICE_UID);
    // The bytes are about to be used as a MAPIUID, so any other length is refused.
    if (!uid || uid->Value.bin.cb != sizeof(MAPIUID)) {
      hr = MAPI_E_NOT_FOUND;
    } else {
      SPropValue values[2] = {};
      values[0].ulPropTag = PR_PROFILE_UNRESOLVED_NAME;
      values[0].Value.lpszA = const_cast<char*>(user.operator const char*());
      values[1].ulPropTag = PR_PROFILE_UNRESOLVED_SERVER;
      values[1].Value.lpszA = const_cast<char*>(host.operator const char*());
      hr = services->ConfigureMsgService(reinterpret_cast<const MAPIUID*>(uid->Value.bin.lpb), 0, 0, 2, values);
    }
  }
  // Freed only now because uid points into these rows while the service is being configured.
  FreeProws(rows);
  if (table) table->Release();
  if (services) services->Release();
  if (admin) admin->Release();
  return hr;
}

HRESULT CExchangeDumpAPI::DeleteMAPIProfile(const char* profile) {
  IProfAdmin* admin = nullptr;
  HRESULT hr = MAPIAdminProfiles(0, &admin);
  if (SUCCEEDED(hr)) hr = admin->DeleteProfile(profile, 0);
  if (admin) admin->Release();
  return hr;
}

// Finds the server of the logged-on user: the session's own identity is an address book entry, and
// GetHomeServerDN reads the server from it.
HRESULT CExchangeDumpAPI::GetServerDN(KString& dn) {
  ULONG size = 0;
  ENTRYID* identity = nullptr;
  HRESULT hr = m_pSession->QueryIdentity(&size, &identity);
  if (FAILED(hr)) {
    Report(hr, "GetServerDN::QueryIdentity", "");
    return hr;
  }
  // Only borrows the identity buffer, which therefore must not be freed before GetHomeServerDN has
  // returned.
  SBinary entry{size, reinterpret_cast<BYTE*>(identity)};
  hr = GetHomeServerDN(entry, dn);
  MAPIFreeBuffer(identity);
  return hr;
}

// Derives the server from the entry's home MTA by cutting off its last part:
// ".../cn=MAILSRV/cn=Microsoft MTA" becomes ".../cn=MAILSRV". dn is written only on success. A
// missing property ends as MAPI_E_NOT_FOUND, a name whose last part is not "/cn=" as
// MAPI_E_CORRUPT_DATA.
HRESULT CExchangeDumpAPI::GetHomeServerDN(const SBinary& entryId, KString& dn) {
  ULONG type = 0;
  IUnknown* object = nullptr;
  // With MAPI_DEFERRED_ERRORS the open may succeed although the entry cannot be reached; the
  // failure then shows in GetProps.
  HRESULT hr = m_pSession->OpenEntry(entryId.cb, reinterpret_cast<ENTRYID*>(entryId.lpb), &IID_IMAPIProp,
                                     MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &type, &object);
  if (FAILED(hr)) Report(hr, "GetServerDN::OpenEntry", "");
  ULONG count = 0;
  SPropValue* values = nullptr;
  if (SUCCEEDED(hr)) {
    SizedSPropTagArray<1> tags{1, {PR_EMS_AB_HOME_MTA_A}};
    hr = static_cast<IMAPIProp*>(object)->GetProps(tags, 0, &count, &values);
    if (FAILED(hr)) Report(hr, "GetServerDN::GetProps", "");
    object->Release();
  }
  // GetProps also succeeds, with a warning, when the property is missing, and then delivers an
  // error value in its place. Comparing the full tag keeps that error from being read as a string
  // pointer.
  const char* mta = count == 1 && values && values[0].ulPropTag == PR_EMS_AB_HOME_MTA_A ? values[0].Value.lpszA : nullptr;
  const char* last = mta ? strrchr(mta, '/') : nullptr;
  // For "/o=Ovindo/ou=Site" the last slash starts "/ou=Site", so the comparison of four characters
  // fails and no server is taken from it.
  if (hr == S_OK && last && CompareStringsNoCaseLen(last, "/cn=", 4) == 0) {
    dn.AssignCopy(static_cast<int>(last - mta), mta);
    MAPIFreeBuffer(values);
    return S_OK;
  }
  KString text;
  // The text has to be built before values is freed, because mta points into that buffer.
  text.Format("%u, %p, %s", count, static_cast<void*>(values), mta ? mta : "NUL");
  Report(hr, "GetServerDN::strrchr", text);
  MAPIFreeBuffer(values);
  // A home MTA without a "/cn=" part names no server: that is no success.
  if (SUCCEEDED(hr)) hr = mta ? MAPI_E_CORRUPT_DATA : MAPI_E_NOT_FOUND;
  return hr;
}

// dn is meaningful only together with a success code, as the suffix is added either way.
HRESULT CExchangeDumpAPI::GetPrivateMDBDN(KString& dn) {
  HRESULT hr = GetServerDN(dn);
  dn += "/cn=Microsoft Private MDB";
  return hr;
}

// Opens the first store whose provider identifier equals the 16 bytes at provider. No such store
// gives DUMP_E_NOT_FOUND and every other failure E_FAIL; the original code goes to Report only.
HRESULT CExchangeDumpAPI::OpenStoreFromGuid(IMAPISession* session, const BYTE* provider, IMsgStore** store) {
  *store = nullptr;
  IMAPITable* table = nullptr;
  HRESULT hr = session->GetMsgStoresTable(0, &table);
  if (FAILED(hr)) {
    Report(hr, "OpenStoreFromGuid::GetMsgStoresTable", "");
    return E_FAIL;
  }
  SizedSPropTagArray<1> columns{1, {PR_ENTRYID}};
  SPropValue value{};
  value.ulPropTag = PR_MDB_PROVIDER;
  value.Value.bin = SBinary{16, const_cast<BYTE*>(provider)};
  SRestriction restriction{};
  restriction.rt = RES_PROPERTY;
  restriction.res.resProperty = SPropertyRestriction{RELOP_EQ, PR_MDB_PROVIDER, &value};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table, columns, &restriction, nullptr, 0, &rows);
  HRESULT result;
  if (SUCCEEDED(hr) && rows->cRows > 0) {
    const SRow& row = rows->aRow[0];
    // A store without an entry identifier delivers an error value under another tag, so the tag is
    // checked before the bytes are used.
    if (row.cValues == 1 && row.lpProps[0].ulPropTag == PR_ENTRYID) {
      hr = session->OpenMsgStore(0, row.lpProps[0].Value.bin.cb, reinterpret_cast<ENTRYID*>(row.lpProps[0].Value.bin.lpb),
                                 nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS, store);
      if (FAILED(hr)) Report(hr, "OpenStoreFromGuid::OpenMsgStore", "");
      result = FAILED(hr) ? E_FAIL : S_OK;
    } else {
      KString text;
      text.Format("check: %u, %u\n", row.cValues, row.cValues ? row.lpProps[0].ulPropTag : 0u);
      Report(E_FAIL, "OpenStoreFromGuid::HrQueryAllRows", text);
      result = E_FAIL;
    }
  } else {
    Report(FAILED(hr) ? hr : MAPI_E_NOT_FOUND, "OpenStoreFromGuid::HrQueryAllRows", "");
    // A successful query gets here only with no rows, which means not found just as
    // MAPI_E_NOT_FOUND does.
    result = hr == MAPI_E_NOT_FOUND || SUCCEEDED(hr) ? DUMP_E_NOT_FOUND : E_FAIL;
  }
  FreeProws(rows);
  table->Release();
  return result;
}

// Reports each status row in up to three lines: the raw numbers, the same in words after ">", and
// after "=" the home server of the row's identity, if it has one.
HRESULT CExchangeDumpAPI::LogStatusTable() {
  ULONG identitySize = 0;
  ENTRYID* identity = nullptr;
  // A failure here does not end the method. It only means that no row can be marked as the primary
  // entry.
  HRESULT identityResult = m_pSession->QueryIdentity(&identitySize, &identity);
  Report(identityResult, "LogStatusTable::QueryIdentity", Number(identitySize));
  IMAPITable* table = nullptr;
  HRESULT hr = m_pSession->GetStatusTable(0, &table);
  Report(hr, "LogStatusTable::GetStatusTable", "");
  SRowSet* rows = nullptr;
  if (SUCCEEDED(hr)) {
    hr = HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows);
    Report(hr, "LogStatusTable::HrQueryAllRows", Number(SUCCEEDED(hr) ? rows->cRows : 0));
  }
  HRESULT last = 0;
  if (SUCCEEDED(hr)) {
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      const SPropValue* id = PpropFindProp(row.lpProps, row.cValues, PR_IDENTITY_ENTRYID);
      if (id && id->ulPropTag != PR_IDENTITY_ENTRYID) id = nullptr;
      KString text;
      text.Format("%s (%s): %u, %u, %X, %u, %p", RowString(row, PR_DISPLAY_NAME_A), RowString(row, PR_PROVIDER_DISPLAY_A),
                  RowNumber(row, PR_STATUS_CODE), RowNumber(row, PR_RESOURCE_METHODS), RowNumber(row, PR_RESOURCE_FLAGS),
                  RowNumber(row, PR_RESOURCE_TYPE), id ? static_cast<const void*>(&id->Value) : nullptr);
      Report(0, "LogStatusTable::STATUS", text);
      // The sizes are compared before the bytes, so memcmp stays inside both buffers, and a failed
      // QueryIdentity never leads to a comparison.
      bool primary = id && SUCCEEDED(identityResult) && id->Value.bin.cb == identitySize &&
                     memcmp(id->Value.bin.lpb, identity, identitySize) == 0;
      text.Format("> %s, %s, %s", ResourceTypeText(RowNumber(row, PR_RESOURCE_TYPE)),
                  StatusText(RowNumber(row, PR_STATUS_CODE)), primary ? "PRIMARY ENTRY" : "");
      Report(0, "LogStatusTable::STATUS", text);
      if (id) {
        KString dn;
        // Each row with an identity replaces the result of the one before. A failed row does not
        // stop the loop, and the method returns the outcome of the last such row.
        last = GetHomeServerDN(id->Value.bin, dn);
        if (SUCCEEDED(last)) {
          text.Format("= %s: %s", RowString(row, PR_DISPLAY_NAME_A), dn.operator const char*());
          Report(0, "LogStatusTable::STATUS", text);
        } else {
          Report(last, "LogStatusTable::GetObjectDN", "");
        }
      }
    }
  }
  FreeProws(rows);
  if (table) table->Release();
  MAPIFreeBuffer(identity);
  return FAILED(hr) ? hr : last;
}

// Opens another mailbox through a store that is already open: the stock store builds an entry
// identifier from the two names, and the session opens it. A null or empty mailbox name selects
// the public store. On failure *store is null.
HRESULT OpenMailboxStore(IMAPISession* session, IMsgStore* stockStore, const char* serverDN, const char* mailboxDN,
                         IMsgStore** store) {
  if (!store) return E_INVALIDARG;
  *store = nullptr;
  if (!session || !stockStore || !serverDN) return E_INVALIDARG;
  IExchangeManageStore* manage = nullptr;
  if (FAILED(stockStore->QueryInterface(IID_IExchangeManageStore, reinterpret_cast<void**>(&manage)))) return E_FAIL;
  ULONG flags = OPENSTORE_USE_ADMIN_PRIVILEGE | OPENSTORE_TAKE_OWNERSHIP;
  if (!mailboxDN || !*mailboxDN) flags |= OPENSTORE_PUBLIC;
  ULONG size = 0;
  ENTRYID* entryId = nullptr;
  HRESULT hr = manage->CreateStoreEntryID(serverDN, mailboxDN, flags, &size, &entryId);
  // The entry identifier is a MAPI buffer of its own, so the interface can go before the result is
  // looked at.
  manage->Release();
  if (FAILED(hr)) return E_FAIL;
  hr = session->OpenMsgStore(0, size, entryId, nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL,
                             store);
  MAPIFreeBuffer(entryId);
  if (FAILED(hr)) return hr == MAPI_E_NOT_FOUND ? DUMP_E_NOT_FOUND : E_FAIL;
  // A store opened only with warnings is given up, so that a caller never holds a store together
  // with E_FAIL.
  if (hr == MAPI_W_ERRORS_RETURNED) {
    (*store)->Release();
    *store = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// Releases the store and clears the caller's pointer only if the logoff succeeds; after a failure
// the caller still owns the store. No store at all counts as success.
HRESULT LogoffStore(IMsgStore** store) {
  if (!store || !*store) return 0;
  ULONG flags = LOGOFF_NO_WAIT;
  HRESULT hr = (*store)->StoreLogoff(&flags);
  if (SUCCEEDED(hr)) {
    (*store)->Release();
    *store = nullptr;
  }
  return hr;
}
