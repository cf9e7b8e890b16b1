/*
 * Implements a logon by turning entry IDs into objects and building the tables that hand those IDs
 * out. Store, folder and message IDs carry the server name in field 0 and the account in field 1,
 * and Locate turns that pair into a shared location that the opened object works from. Address IDs
 * skip Locate and are answered from the mail server's record. The session's server and user are
 * read but never changed after construction, and the tables are built anew on each call.
 */
#include "platform/mapi/MAPISession.h"

#include <cerrno>
#include <unistd.h>

#include "platform/mapi/EntryID.h"
#include "platform/mapi/MaildirStore.h"
#include "platform/mapi/PropertyObject.h"
#include "platform/mapi/RowTable.h"

CMAPISession::CMAPISession(std::string profile, CMailServer server, CMailServer::CMailbox user)
    : m_profile(std::move(profile)), m_server(std::move(server)), m_user(std::move(user)) {}

// IID_IUnknown is the only identifier answered; asking for the session interface by its own
// identifier gives E_NOINTERFACE.
HRESULT CMAPISession::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown)) return HandOut<IMAPISession>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

// Rows are made from the server record without touching the mail folders, so a listed store can
// still fail in OpenMsgStore when its folder is missing or unreadable.
HRESULT CMAPISession::GetMsgStoresTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  std::vector<CPropertyList> rows;
  CPropertyList mailbox;
  mailbox.SetBinary(PR_ENTRYID, CMaildirStore::EntryID(m_server.Name(), m_user.account));
  mailbox.SetString(PR_DISPLAY_NAME_A, "Mailbox - " + m_user.displayName);
  mailbox.SetBinary(PR_MDB_PROVIDER, pbExchangeProviderPrimaryUserGuid, 16);
  mailbox.SetLong(PR_DEFAULT_STORE, 1);
  mailbox.SetLong(PR_RESOURCE_FLAGS, STATUS_DEFAULT_STORE);
  rows.push_back(std::move(mailbox));
  if (m_server.HasPublicFolders()) {
    CPropertyList publicFolders;
    // The empty account marks the public folders; Locate reads it back the same way. A mailbox
    // can't have this ID, since FindByAccount refuses an empty account.
    publicFolders.SetBinary(PR_ENTRYID, CMaildirStore::EntryID(m_server.Name(), ""));
    publicFolders.SetString(PR_DISPLAY_NAME_A, "Public Folders");
    publicFolders.SetBinary(PR_MDB_PROVIDER, pbExchangeProviderPublicGuid, 16);
    publicFolders.SetLong(PR_DEFAULT_STORE, 0);
    publicFolders.SetLong(PR_RESOURCE_FLAGS, 0);
    rows.push_back(std::move(publicFolders));
  }
  *table = new CRowTable(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_MDB_PROVIDER, PR_DEFAULT_STORE});
  return S_OK;
}

// Leaves `location` as it was on failure, since it is assigned only after the last check. The
// server name is compared with case, unlike DNs and display names.
HRESULT CMAPISession::Locate(const std::string& server, const std::string& account,
                             std::shared_ptr<const CMaildirLocation>& location) const {
  if (server != m_server.Name()) return MAPI_E_NOT_FOUND;
  auto found = std::make_shared<CMaildirLocation>();
  // The location holds its own copy of the server record, so a store made from it does not depend
  // on the session's members.
  found->server = m_server;
  if (account.empty()) {
    if (!m_server.HasPublicFolders()) return MAPI_E_NOT_FOUND;
    found->mailbox = m_server.PublicFolders();
  } else if (!m_server.FindByAccount(account, found->mailbox)) {
    return MAPI_E_NOT_FOUND;
  }
  // Listing a folder needs read permission and reaching its entries needs search permission, hence
  // both bits. FindByAccount has already seen a mailbox's "cur" folder, so ENOENT arises mainly
  // for a public folder path that does not exist. Other errors, such as EACCES, become
  // MAPI_E_NO_ACCESS.
  if (access(found->mailbox.folder.c_str(), R_OK | X_OK) != 0)
    return errno == ENOENT ? MAPI_E_NOT_FOUND : MAPI_E_NO_ACCESS;
  location = std::move(found);
  return S_OK;
}

HRESULT CMAPISession::OpenMsgStore(ULONG_PTR, ULONG entryIdSize, ENTRYID* entryId, LPCIID, ULONG, IMsgStore** store) {
  if (!store) return MAPI_E_INVALID_PARAMETER;
  *store = nullptr;
  CEntryID id;
  // Folder and message IDs also name a server and an account, so the kind must be checked or they
  // would open their whole store.
  if (!id.Parse(entryId, entryIdSize) || id.GetKind() != CEntryID::STORE) return MAPI_E_INVALID_ENTRYID;
  std::shared_ptr<const CMaildirLocation> location;
  HRESULT hr = Locate(id.Field(0), id.Field(1), location);
  if (FAILED(hr)) return hr;
  *store = new CMaildirStore(std::move(location));
  return S_OK;
}

// Chooses by the kind of ID: an address gives a property object, a store goes through
// OpenMsgStore, and the rest goes to CMaildirStore::OpenEntry once the store is located.
// `objectType` may be null for the first two kinds.
HRESULT CMAPISession::OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                                IUnknown** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  *object = nullptr;
  CEntryID id;
  if (!id.Parse(entryId, entryIdSize)) return MAPI_E_INVALID_ENTRYID;
  if (id.GetKind() == CEntryID::ADDRESS) {
    CMailServer::CMailbox mailbox;
    if (id.Field(0) != m_server.Name() || !m_server.FindByAccount(id.Field(1), mailbox)) return MAPI_E_NOT_FOUND;
    CPropertyList props;
    // The caller's ID is stored as the entry's own, so the object can be opened again from its
    // PR_ENTRYID.
    props.SetBinary(PR_ENTRYID, id.Bytes());
    props.SetLong(PR_OBJECT_TYPE, MAPI_MAILUSER);
    props.SetString(PR_DISPLAY_NAME_A, mailbox.displayName);
    props.SetString(PR_EMAIL_ADDRESS_A, mailbox.dn);
    props.SetString(PR_ADDRTYPE_A, "EX");
    props.SetString(PR_EMS_AB_HOME_MTA_A, m_server.HomeMTA());
    *object = static_cast<IAttach*>(new CPropertyObject(std::move(props)));
    if (objectType) *objectType = MAPI_MAILUSER;
    return S_OK;
  }
  if (id.GetKind() == CEntryID::STORE) {
    // OpenMsgStore needs an IMsgStore pointer to write to, which can't be an IUnknown one; the
    // result is converted only on success, so `*object` stays null on failure.
    IMsgStore* store = nullptr;
    HRESULT hr = OpenMsgStore(0, entryIdSize, entryId, iid, flags, &store);
    if (SUCCEEDED(hr)) {
      *object = store;
      if (objectType) *objectType = MAPI_STORE;
    }
    return hr;
  }
  std::shared_ptr<const CMaildirLocation> location;
  HRESULT hr = Locate(id.Field(0), id.Field(1), location);
  if (FAILED(hr)) return hr;
  return CMaildirStore::OpenEntry(location, entryIdSize, entryId, iid, flags, objectType, object);
}

// Builds the same ID as the mailbox row's PR_IDENTITY_ENTRYID in GetStatusTable; the two must stay
// alike, as callers may use either to find the user.
HRESULT CMAPISession::QueryIdentity(ULONG* entryIdSize, ENTRYID** entryId) {
  return CEntryID(CEntryID::ADDRESS, {m_server.Name(), m_user.account}).ToBuffer(entryIdSize, entryId);
}

// STATUS_AVAILABLE is a constant here: no folder or registry key is checked, so the table does not
// show whether the store can be reached.
HRESULT CMAPISession::GetStatusTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  std::vector<CPropertyList> rows;
  CPropertyList subsystem;
  subsystem.SetString(PR_DISPLAY_NAME_A, "MAPI Subsystem");
  subsystem.SetString(PR_PROVIDER_DISPLAY_A, "");
  subsystem.SetLong(PR_RESOURCE_TYPE, MAPI_SUBSYSTEM);
  subsystem.SetLong(PR_STATUS_CODE, STATUS_AVAILABLE);
  subsystem.SetLong(PR_RESOURCE_METHODS, 0);
  subsystem.SetLong(PR_RESOURCE_FLAGS, 0);
  rows.push_back(std::move(subsystem));
  CPropertyList store;
  store.SetString(PR_DISPLAY_NAME_A, "Mailbox - " + m_user.displayName);
  store.SetString(PR_PROVIDER_DISPLAY_A, "Maildir message store");
  store.SetLong(PR_RESOURCE_TYPE, MAPI_STORE_PROVIDER);
  store.SetLong(PR_STATUS_CODE, STATUS_AVAILABLE);
  store.SetLong(PR_RESOURCE_METHODS, 0);
  store.SetLong(PR_RESOURCE_FLAGS, STATUS_DEFAULT_STORE | STATUS_PRIMARY_IDENTITY);
  // Only this row has an identity, which goes with its STATUS_PRIMARY_IDENTITY flag. The column is
  // listed for the whole table, so readers must expect the other two rows to lack it.
  store.SetBinary(PR_IDENTITY_ENTRYID, CEntryID(CEntryID::ADDRESS, {m_server.Name(), m_user.account}).Bytes());
  rows.push_back(std::move(store));
  CPropertyList book;
  book.SetString(PR_DISPLAY_NAME_A, "Address Book");
  book.SetString(PR_PROVIDER_DISPLAY_A, "Mail server directory");
  book.SetLong(PR_RESOURCE_TYPE, MAPI_AB);
  book.SetLong(PR_STATUS_CODE, STATUS_AVAILABLE);
  book.SetLong(PR_RESOURCE_METHODS, 0);
  book.SetLong(PR_RESOURCE_FLAGS, 0);
  rows.push_back(std::move(book));
  *table = new CRowTable(std::move(rows), {PR_DISPLAY_NAME_A, PR_PROVIDER_DISPLAY_A, PR_STATUS_CODE,
                                           PR_RESOURCE_METHODS, PR_RESOURCE_FLAGS, PR_RESOURCE_TYPE,
                                           PR_IDENTITY_ENTRYID});
  return S_OK;
}

// Nothing is closed here; the session lives until its last Release, and the caller still owes that
// call.
HRESULT CMAPISession::Logoff(ULONG_PTR, ULONG, ULONG) { return S_OK; }
